// The page's elements by id.
/** @type {(id: string) => HTMLElement} */
export const $ = (id) => document.getElementById(id);
