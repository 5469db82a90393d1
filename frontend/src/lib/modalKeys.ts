// Keys while a modal dialog is shown: the dialog has them, the view below does not.
import { useEffect, useRef, type KeyboardEvent } from "react";

/**
 * Escape anywhere in the window calls `onEscape` and goes no further, so the view below never sees it
 * (the palette would hide the window).
 */
export function useModalEscape(onEscape: () => void): void {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      handler.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}

/** For the overlay's `onKeyDown`: keys typed in the dialog stop there (its buttons and fields still act on them). */
export function keepKeysInModal(event: KeyboardEvent): void {
  event.stopPropagation();
}
