// The app's version for the tests, read from its one source: the project version in CMakeLists.txt
// (the shell is built with it and reports it as "app.version"). The page's tests run in frontend/.

// The few Node interfaces used here (the page's type set has no Node types).
const load = (name: string) => import(/* @vite-ignore */ name) as Promise<Record<string, unknown>>;
const { readFileSync } = (await load("node:fs")) as { readFileSync(path: string, encoding: "utf8"): string };
const { process } = globalThis as unknown as { process: { cwd(): string } };

const cmakeLists = readFileSync(`${process.cwd()}/../CMakeLists.txt`, "utf8");
const found = /^project\(\w+ VERSION (\d+\.\d+\.\d+)/m.exec(cmakeLists);
if (!found) throw new Error("CMakeLists.txt names no project version");

export const APP_VERSION = found[1];
