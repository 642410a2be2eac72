// An instruction's format shown with its operand fields marked: the format's 0 and 1 as they
// are, each run of an operand letter marked as that field, and each field's value as the
// words hold it.

import { escapeHtml } from "./dom.js";

// { letter: value } of a format's fields, each value read from the words high bit first.
export function fieldValues(encoding, words) {
  const values = new Map();
  for (let i = 0; i < encoding.length; ++i) {
    const c = encoding[i];
    if (c === "0" || c === "1") continue;
    const bit = (words[i >> 4] >> (15 - (i & 15))) & 1;
    values.set(c, (values.get(c) || 0) * 2 + bit);
  }
  return values;
}

// The format in groups of four, fields marked (data-field), then "K = 0x55" for each field.
export function fieldsHtml(encoding, words) {
  let html = "";
  for (let i = 0; i < encoding.length;) {
    if (i > 0 && i % 4 === 0) html += " ";
    const c = encoding[i];
    let j = i + 1;
    while (j < encoding.length && encoding[j] === c && j % 4 !== 0) ++j;
    const run = encoding.slice(i, j);
    html += c === "0" || c === "1" ? run : `<b class="field" data-field="${escapeHtml(c)}">${escapeHtml(run)}</b>`;
    i = j;
  }
  const values = [...fieldValues(encoding, words)].map(([c, v]) =>
    `<span class="field-value" data-field="${escapeHtml(c)}" data-value="${v}">${escapeHtml(c)} = 0x${v.toString(16).toUpperCase()}</span>`);
  return `<span class="format">${html}</span>` + (values.length ? " " + values.join(", ") : "");
}
