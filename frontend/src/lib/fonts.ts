// The style sheet's font stacks (tokens.css) name the families of several systems. Every family the
// web view cannot find costs it a font lookup for each size and weight it draws: about 60 ms before
// the first screen. The shell says which of them this machine has; each stack keeps those and its
// generic family, so what is drawn is what the whole stack would draw.

import { invoke } from "./bridge";

const STACKS = ["--font-ui", "--font-code", "--font-result", "--font-snippet", "--font-code-field"] as const;

const GENERIC = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy", "math", "emoji", "fangsong",
  "system-ui", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded"]);

/** The family names of a stack, unquoted. */
export function familiesOf(stack: string): string[] {
  return stack
    .split(",")
    .map((name) => name.trim().replace(/^(["'])(.*)\1$/, "$2"))
    .filter((name) => name !== "");
}

function isGeneric(family: string): boolean {
  return GENERIC.has(family.toLowerCase());
}

/** The stack with only the installed families and the generic ones, or null when that leaves none. */
export function narrowedStack(families: readonly string[], installed: ReadonlySet<string>): string | null {
  const kept = families.filter((family) => isGeneric(family) || installed.has(family));
  if (kept.length === 0) return null;
  return kept.map((family) => (isGeneric(family) ? family : `"${family.replace(/["\\]/g, "\\$&")}"`)).join(", ");
}

// The page's scripts may run before its style sheet has loaded.
function sheetsLoaded(): Promise<unknown> {
  const pending = [...document.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')].filter((link) => !link.sheet);
  return Promise.all(
    pending.map(
      (link) =>
        new Promise((settled) => {
          link.addEventListener("load", settled, { once: true });
          link.addEventListener("error", settled, { once: true });
        }),
    ),
  );
}

/** Narrows the root's font stacks to this machine's families; a stack stays whole when the shell cannot say. */
export async function keepInstalledFonts(root: HTMLElement = document.documentElement): Promise<void> {
  await sheetsLoaded();
  const style = getComputedStyle(root);
  const stacks = STACKS.map((token) => ({ token, families: familiesOf(style.getPropertyValue(token)) }));
  const named = [...new Set(stacks.flatMap(({ families }) => families.filter((family) => !isGeneric(family))))];
  if (named.length === 0) return;
  const installed = new Set(await invoke<string[]>("app.font_families", { families: named }));
  for (const { token, families } of stacks) {
    const stack = narrowedStack(families, installed);
    if (stack !== null) root.style.setProperty(token, stack);
  }
}
