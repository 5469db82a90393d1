import { useEffect, type RefObject } from "react";

/** Calls `close` when the user clicks (or presses, with "mousedown") outside the element. */
export function useOutsideClose(ref: RefObject<HTMLElement | null>, open: boolean, close: () => void, on: "click" | "mousedown" = "click"): void {
  useEffect(() => {
    if (!open) return;
    const handle = (event: MouseEvent) => {
      if (ref.current && !ref.current.contains(event.target as Node)) close();
    };
    document.addEventListener(on, handle);
    return () => document.removeEventListener(on, handle);
  }, [ref, open, close, on]);
}
