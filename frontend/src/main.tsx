import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { AppProviders } from "./AppProviders";
import { preloadViews } from "./lazyViews";
import { getLanguage } from "./lib/i18n";
import { applyRoundedCorners, applyStoredTheme } from "./lib/theme";
import "./styles.css";

// The first screen already shows the stored theme, corners and language.
applyStoredTheme();
applyRoundedCorners();
getLanguage();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppProviders>
      <App />
    </AppProviders>
  </StrictMode>,
);

// The other views' code loads once the first screen is painted, so opening one never waits for it; a
// window started hidden paints no frames, so it loads a moment after start there.
const preload = () => void preloadViews().catch((error: unknown) => console.error("Failed to load the views:", error));
window.setTimeout(preload, 1000);
// Start-up benchmarks read this line, with the page's own part of the time (printed only when the
// shell forwards console output).
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    console.debug(`quillora:first-paint ${Math.round(performance.now())}`);
    preload();
  }),
);

// And this one, the palette painted with the library loaded (its first row, or its empty state).
const paletteShown = new MutationObserver(() => {
  if (!document.querySelector(".palette .prompt-item, .palette .empty-state")) return;
  paletteShown.disconnect();
  requestAnimationFrame(() => requestAnimationFrame(() => console.debug(`quillora:palette-shown ${Math.round(performance.now())}`)));
});
paletteShown.observe(document.getElementById("root")!, { childList: true, subtree: true });
