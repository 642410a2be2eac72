// The page's elements by id, and text made safe for its HTML.
/** @type {(id: string) => HTMLElement} */
export const $ = (id) => document.getElementById(id);

const escapes = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };

// Text as it stands in HTML, in an element or a quoted attribute.
/** @type {(s: unknown) => string} */
export const escapeHtml = (s) => String(s).replace(/[&<>"]/g, (c) => escapes[c]);
