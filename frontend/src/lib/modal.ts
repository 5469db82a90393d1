// A modal dialog over the views: it has the keyboard, and its overlay closes it.
import { useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";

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

/**
 * For the overlay's `onClick`: a click on the overlay itself, not one inside the dialog. The click is
 * not stopped inside the dialog, so the shell's handling of links there still sees it.
 */
export function onOverlayClick(close: () => void) {
  return (event: MouseEvent) => {
    if (event.target === event.currentTarget) close();
  };
}
