// Opening a listing file and saving the HEX file.

// The file's bytes; a test may slow File.prototype.arrayBuffer to see that a slow read does
// not overtake what happened after it.
export function readFile(file) {
  return file.arrayBuffer().then((buffer) => new Uint8Array(buffer));
}

// Whether two byte arrays hold the same bytes: a file's against what the box would convert,
// a run's against a new result.
export function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// The save name for a listing: NAME.hex for NAME.lst (or any other ending).
export function hexName(listingName) {
  if (!listingName) return "listing.hex";
  const dot = listingName.lastIndexOf(".");
  return (dot > 0 ? listingName.slice(0, dot) : listingName) + ".hex";
}

export function saveBytes(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
