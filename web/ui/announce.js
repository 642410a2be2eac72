// What a screen reader says: one polite live region, told only what a person needs to hear
// (a conversion's settled result, a run's start and stop), never every change on the page.
let region = null;
let last = "";

export function announce(text) {
  region = region || document.getElementById("announce");
  if (!region) return;
  // The same words again are still news: a trailing no-break space makes them a change.
  const said = text === last ? text + "\u00a0" : text;
  last = said;
  region.textContent = said;
}
