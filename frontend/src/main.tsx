import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { AppProviders } from "./AppProviders";
import { preloadViews } from "./lazyViews";
import { getLanguage } from "./lib/i18n";
import { readStored } from "./lib/storage";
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

// The first screen the person asked for: the onboarding on a first run, else the palette with its list
// (or the error that takes their place).
const FIRST_SCREEN = readStored("hasSeenOnboarding") ? ".palette .prompt-list, .app > .error" : ".onboarding-modal, .app > .error";

// The other views' code loads once the page's first frame is painted, so opening one never waits for
// it; a window started hidden paints no frames, so it loads a moment after start there.
const preload = () => void preloadViews().catch((error: unknown) => console.error("Failed to load the views:", error));
window.setTimeout(preload, 1000);
requestAnimationFrame(() => requestAnimationFrame(preload));
// Start-up benchmarks read this line, with the page's own part of the time (printed only when the shell
// forwards console output).
whenShown(FIRST_SCREEN, () =>
  requestAnimationFrame(() => requestAnimationFrame(() => console.debug(`quillora:first-paint ${Math.round(performance.now())}`))),
);

/** Calls `then` once an element matching `selector` is in the document. */
function whenShown(selector: string, then: () => void): void {
  if (document.querySelector(selector)) return then();
  const observer = new MutationObserver(() => {
    if (!document.querySelector(selector)) return;
    observer.disconnect();
    then();
  });
  // React may turn one element into another by its class alone.
  observer.observe(document.getElementById("root")!, { childList: true, subtree: true, attributeFilter: ["class"] });
}
