// The layering rule of eslint.config.js, on imports written the ways a file could reach across.
import assert from "node:assert/strict";
import { dirname } from "node:path";
import { test } from "node:test";
import { ESLint } from "eslint";

const eslint = new ESLint({ cwd: dirname(import.meta.dirname) });

const cases = [
  // [file, import, refused]
  ["src/features/palette/PaletteView.tsx", "../editor/editorRules", true],
  ["src/features/palette/PaletteView.tsx", "../editor", true],
  ["src/features/palette/PaletteView.tsx", "../../features/editor/editorRules", true],
  ["src/features/palette/PaletteView.tsx", "../paletteExtras/x", true],
  ["src/features/palette/PaletteView.tsx", "./list", false],
  ["src/features/palette/PaletteView.tsx", "../palette/list", false],
  ["src/features/palette/PaletteView.tsx", "../../lib/bridge", false],
  ["src/features/sign-in/SignInModal.tsx", "../sign-in/signInRules", false],
  ["src/features/sign-in/SignInModal.tsx", "../use-prompt/x", true],
  ["src/lib/storage.ts", "../features/palette/list", true],
  ["src/lib/remote/appUpdate.ts", "../../features/updates/x", true],
  ["src/lib/remote/appUpdate.ts", "../bridge", false],
  ["src/App.tsx", "./features/palette/PaletteView", false],
];

for (const [file, from, refused] of cases) {
  test(`${file} importing ${from} is ${refused ? "refused" : "allowed"}`, async () => {
    for (const code of [`import { a } from "${from}";\nexport const b = a;\n`, `export { a } from "${from}";\n`]) {
      const [result] = await eslint.lintText(code, { filePath: file });
      const found = result.messages.filter((message) => message.ruleId === "no-restricted-imports");
      assert.equal(found.length, refused ? 1 : 0, `${code}: ${JSON.stringify(result.messages)}`);
    }
  });
}
