// ESLint over the page's modules (tests/static/check.sh, CTest's web.eslint): the recommended
// rules and a few more that find faults rather than matters of style, with the globals of the
// scope each module runs in.
import js from "@eslint/js";
import globals from "globals";

// Globals of a window that a missing declaration of the same name would silently use.
const windowNames = ["blur", "close", "closed", "event", "find", "focus", "frames", "length",
  "name", "open", "opener", "origin", "parent", "print", "screen", "scroll", "self", "status",
  "stop", "top"];

// Patterns start with **/ as the build's copy of this file lies elsewhere (check.sh).
const worker = "**/convert/worker.js";
const config = "**/eslint.config.js";

export default [
  { ignores: ["**/node_modules/"] },
  js.configs.recommended,
  {
    files: ["**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module" },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "array-callback-return": "error",
      "no-constructor-return": "error",
      "no-self-compare": "error",
      "no-template-curly-in-string": "error",
      "no-unmodified-loop-condition": "error",
      "no-unreachable-loop": "error",
      "no-unused-expressions": "error",
      "no-sequences": "error",
      "no-use-before-define": ["error", { functions: false, classes: false, variables: false }],
    },
  },
  {
    files: ["**/*.js"],
    ignores: [worker, config],
    languageOptions: { globals: globals.browser },
    rules: { "no-restricted-globals": ["error", ...windowNames] },
  },
  { files: [worker], languageOptions: { globals: globals.worker } },
  { files: [config], languageOptions: { globals: globals.node } },
];
