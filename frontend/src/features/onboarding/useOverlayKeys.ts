// The overlay owns the keyboard while it shows: keys typed in it stay in it, keys aimed anywhere else
// (the page body, a field below) do nothing, and Tab cycles through its controls. Escape alone goes on
// to the view below, so it still hides the window. When it closes, the focus goes back below.
import { useCallback, useEffect, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";
import { useFocusReturn } from "../../lib/layers/focusReturn";

const FOCUSABLE = "button:not(:disabled), input:not(:disabled), [tabindex]:not([tabindex='-1'])";

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

export function useOverlayKeys(overlay: RefObject<HTMLElement | null>) {
  useFocusReturn(overlay);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const root = overlay.current;
      if (!root || event.key === "Escape") return;
      if (event.target instanceof Node && root.contains(event.target)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Tab") focusables(root)[0]?.focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [overlay]);

  const onKeyDown = useCallback(
    (event: ReactKeyboardEvent) => {
      if (event.key === "Escape") return;
      event.stopPropagation();
      const root = overlay.current;
      if (event.key !== "Tab" || !root) return;
      const items = focusables(root);
      if (items.length === 0) return;
      const active = document.activeElement as HTMLElement | null;
      const index = active ? items.indexOf(active) : -1;
      const wrapTo = event.shiftKey
        ? index <= 0 && items[items.length - 1]
        : index === items.length - 1 && items[0];
      if (wrapTo) {
        event.preventDefault();
        wrapTo.focus();
      }
    },
    [overlay],
  );

  return { onKeyDown };
}
