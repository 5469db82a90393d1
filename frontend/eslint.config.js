// The page's lint, and the one statement of its layering: each folder of src/features/ is one view and
// imports no other feature; src/lib/ is shared by them all and imports none. Only the controller
// (src/*.ts[x]) brings features together.
import { readdirSync } from "node:fs";
import { js, reactHooks, tseslint } from "quillora-lint";

const features = readdirSync(`${import.meta.dirname}/src/features`, { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const restrictedImports = (regex, message) => ["error", { patterns: [{ regex, message }] }];

export default tseslint.config(
  { ignores: ["dist/", "lint/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    rules: {
      // A leading underscore names what is there only to be skipped: a parameter before a used one, a
      // property left out of a rest copy.
      "@typescript-eslint/no-unused-vars": ["error", {
        argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_",
      }],
    },
  },
  {
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    files: ["src/lib/**"],
    rules: {
      "no-restricted-imports": restrictedImports("^(\\.\\./)+features(/|$)",
        "lib/ is shared by every feature and imports none of them"),
    },
  },
  ...features.map((name) => ({
    files: [`src/features/${name}/**`],
    rules: {
      // A sibling folder (../other) or the way round through src/ (../../features/other).
      "no-restricted-imports": restrictedImports(`^\\.\\./(?!\\.\\./|${name}(/|$))|^\\.\\./\\.\\./features/(?!${name}(/|$))`,
        "a feature imports no other feature: what two features share lives in lib/"),
    },
  })),
);
