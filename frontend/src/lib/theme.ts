// The colour theme: "dark" (default) or "light", remembered under "theme" and shown through the root
// element's `data-theme` attribute, on which the style sheet keys its colours.

import { readStored, writeStored } from "./storage";

export type Theme = "dark" | "light";

/** The stored theme when it is a known one, else "dark". */
export function getTheme(): Theme {
  return readStored("theme") === "light" ? "light" : "dark";
}

/** Stores a theme and shows it at once. */
export function setTheme(theme: Theme): void {
  writeStored("theme", theme);
  document.documentElement.setAttribute("data-theme", theme);
}

/** Shows the stored theme without writing storage; run once before the first render. */
export function applyStoredTheme(): void {
  document.documentElement.setAttribute("data-theme", getTheme());
}

/** Rounds the window's content unless "roundedCorners" holds exactly "false"; run once at start. */
export function applyRoundedCorners(): void {
  document.documentElement.setAttribute("data-rounded", readStored("roundedCorners") === "false" ? "false" : "true");
}
