// The lint tools for eslint.config.js, imported from here so each resolves beside this package:
// typescript-eslint parses with TypeScript's script API, which the TypeScript 7 of the build's type
// check no longer has, so this package holds a TypeScript 6 of its own.
export { default as js } from "@eslint/js";
export { default as reactHooks } from "eslint-plugin-react-hooks";
export { default as tseslint } from "typescript-eslint";
