import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { AppProviders } from "./AppProviders";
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

// Start-up benchmarks read this line (printed only when the shell forwards console output).
requestAnimationFrame(() => requestAnimationFrame(() => console.debug("quillora:first-paint")));
