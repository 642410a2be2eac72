// The page's Intel HEX loader, for putting a converted file onto the simulated chip.
// A tamsel file holds two records for some addresses (an image word, then the listing's
// word): the later one is what a programmer leaves in flash, so here too the later wins.
import { hexByteValue } from "../ui/display.js";

export class HexError extends Error {
  constructor(line, text) {
    super(`HEX line ${line}: ${text}`);
    this.name = "HexError";
    this.line = line;
  }
}

function readHexPair(text, at) {
  const pair = text.substr(at, 2);
  return /^[0-9A-Fa-f]{2}$/.test(pair) ? parseInt(pair, 16) : -1;
}

// Reads `bytes` (the file as written) into an image of `size` bytes, erased (0xFF) where no
// record writes. Data at or past `size` is not stored: `outside` gives the first such byte
// in file order ({ address, line }), or is null. Throws HexError on a malformed file.
export function loadHex(bytes, size) {
  const image = new Uint8Array(size).fill(0xff);
  const text = typeof bytes === "string" ? bytes : new TextDecoder("latin1").decode(bytes);
  const lines = text.split("\n");
  let base = 0;
  let wrap = false;  // segment addresses wrap within their 64 KiB
  let outside = null;
  for (let i = 0; i < lines.length; i++) {
    const n = i + 1;
    const record = lines[i].replace(/\r$/, "");
    if (record.trim() === "") continue;
    if (record[0] !== ":") throw new HexError(n, 'a record starts with ":"');
    const digits = record.length - 1;
    if (digits % 2 !== 0 || digits < 10) {
      throw new HexError(n, `a record has an even number of hex digits, at least 10; this one has ${digits}`);
    }
    const fields = new Uint8Array(digits / 2);
    for (let k = 0; k < fields.length; k++) {
      const v = readHexPair(record, 1 + 2 * k);
      if (v < 0) throw new HexError(n, `"${record.substr(1 + 2 * k, 2)}" is not a hex byte`);
      fields[k] = v;
    }
    const length = fields[0];
    if (fields.length !== length + 5) {
      throw new HexError(n, `the record says ${length} data bytes but holds ${fields.length - 5}`);
    }
    let sum = 0;
    for (let k = 0; k < fields.length - 1; k++) sum += fields[k];
    const expected = (0x100 - (sum & 0xff)) & 0xff;
    const checksum = fields[fields.length - 1];
    if (checksum !== expected) {
      throw new HexError(n, `checksum ${hexByteValue(checksum)}, the record's bytes need ${hexByteValue(expected)}`);
    }
    const offset = (fields[1] << 8) | fields[2];
    const type = fields[3];
    const data = fields.subarray(4, 4 + length);
    if (type === 0x00) {
      for (let k = 0; k < length; k++) {
        const low = wrap ? (offset + k) & 0xffff : offset + k;
        const address = base + low;
        if (address < size) image[address] = data[k];
        else if (!outside) outside = { address, line: n };
      }
    } else if (type === 0x01) {
      if (length !== 0) throw new HexError(n, "an end-of-file record holds no data");
      return { image, outside };
    } else if (type === 0x02 || type === 0x04) {
      if (length !== 2) throw new HexError(n, `a type ${hexByteValue(type)} record holds 2 data bytes`);
      const value = (data[0] << 8) | data[1];
      base = type === 0x02 ? value * 16 : value * 0x10000;
      wrap = type === 0x02;
    } else if (type !== 0x03 && type !== 0x05) {
      // 03 and 05 give a start address, which an AVR does not take: it starts at 0.
      throw new HexError(n, `unknown record type ${hexByteValue(type)}`);
    }
  }
  throw new HexError(lines.length, "the file ends without an end-of-file record (:00000001FF)");
}
