// ESLint over the page's modules (tests/static/check.sh, CTest's web.eslint): the recommended
// rules and a few more that find faults rather than matters of style, with the globals of the
// scope each module runs in.
import js from "@eslint/js";
import globals from "globals";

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
      "no-use-before-define": ["error", { functions: false, classes: false, variables: false }],
    },
  },
  { files: ["**/*.js"], ignores: [worker, config], languageOptions: { globals: globals.browser } },
  { files: [worker], languageOptions: { globals: globals.worker } },
  { files: [config], languageOptions: { globals: globals.node } },
];
