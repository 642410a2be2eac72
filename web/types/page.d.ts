// The page's additions to the window.

interface Window {
  /** The entry for tests (main.js). */
  tamselTest: import("../main.js").TamselTest;
}
