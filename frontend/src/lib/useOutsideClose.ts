import { useEffect, type RefObject } from "react";

/**
 * While `open`, calls `close` when the user clicks (or presses, with "mousedown") outside the element;
 * once the element is gone, any click is outside.
 */
export function useOutsideClose(ref: RefObject<HTMLElement | null>, open: boolean, close: () => void, on: "click" | "mousedown" = "click"): void {
  useEffect(() => {
    if (!open) return;
    const handle = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) close();
    };
    document.addEventListener(on, handle);
    return () => document.removeEventListener(on, handle);
  }, [ref, open, close, on]);
}
