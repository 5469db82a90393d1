// The page's start-up code, loaded by the entry (main.tsx) once it has started the library's first reads.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { AppProviders } from "./AppProviders";
import { Onboarding, preloadAhead } from "./lazyViews";
import { getLanguage } from "./lib/i18n";
import { readStored } from "./lib/storage";

// The first screen already shows the stored language.
getLanguage();

// The first screen the person asked for: the onboarding on a first run, else the palette with its list
// (its first row or its empty state; or the error that takes their place).
const firstRun = !readStored("hasSeenOnboarding");
const FIRST_SCREEN = firstRun
  ? ".onboarding-modal, .app > .error"
  : ".palette .prompt-item, .palette .empty-state, .app > .error";
const render = () =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <AppProviders>
        <App />
      </AppProviders>
    </StrictMode>,
  );
// On a first run the onboarding is that screen: the first render waits for its code (a few milliseconds
// from the shell), so the palette and the onboarding come in one commit instead of one frame apart.
if (firstRun)
  Onboarding.preload()
    .catch((error: unknown) => console.error("Failed to load the onboarding:", error))
    .finally(render);
else render();

// The editor's and the tutorial's code load once the first screen is painted, so they never delay that
// screen and a new prompt, a capture or the tutorial never waits for them; a window started hidden paints no frames, so there it loads
// a second after the first screen is in the document. The other views load on first use.
const preload = () => void preloadAhead().catch((error: unknown) => console.error("Failed to load the views:", error));
whenShown(FIRST_SCREEN, () => {
  window.setTimeout(preload, 1000);
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      // Start-up benchmarks read this line, with the page's own part of the time (printed only when
      // the shell forwards console output).
      console.debug(`quillora:first-screen ${Math.round(performance.now())}`);
      preload();
    }),
  );
});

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
