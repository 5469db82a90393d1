// React alone: the app's framework rendering one line, with the app's first-screen line.
import { StrictMode, createElement } from "react";
import { createRoot } from "react-dom/client";

createRoot(document.getElementById("root")).render(createElement(StrictMode, null, createElement("div", null, "bare")));
requestAnimationFrame(() =>
  requestAnimationFrame(() => console.debug(`quillora:first-screen ${Math.round(performance.now())}`)),
);
