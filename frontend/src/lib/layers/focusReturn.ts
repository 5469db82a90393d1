// Where the keyboard focus goes when a dialog or overlay closes: back to what had it before (the
// opener), or, when that is gone (the prompt it belonged to was deleted, say), to the shown view's
// home (the palette's search box). So closing a layer never leaves the focus nowhere.
import { useLayoutEffect, useRef, type RefObject } from "react";

const homes: RefObject<HTMLElement | null>[] = [];

/** Makes `element` the place the focus goes when a closing layer has nowhere else to give it. */
export function useFocusHome(element: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    homes.push(element);
    return () => {
      const index = homes.indexOf(element);
      if (index >= 0) homes.splice(index, 1);
    };
  }, [element]);
}

const lost = (box: HTMLElement | null) => {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected || (box?.contains(active) ?? false);
};

/**
 * For a layer drawn in `box`: remembers what had the focus when it opened, and when it closes with
 * the focus inside it or nowhere, gives the focus back there, else to the view's home.
 */
export function useFocusReturn(box: RefObject<HTMLElement | null>): void {
  // Read while rendering: once committed, a field of the layer may already have focused itself.
  const rendered = useRef<Element | null>(null);
  if (rendered.current === null) rendered.current = document.activeElement;

  useLayoutEffect(() => {
    const element = box.current;
    // What had the focus may have gone in the same commit (the menu entry that opened the layer):
    // then what holds it now, unless that is the layer's own field.
    const candidate = rendered.current?.isConnected ? rendered.current : document.activeElement;
    const before = candidate instanceof HTMLElement && candidate !== document.body && !element?.contains(candidate) ? candidate : null;
    return () => {
      if (!lost(element)) return;
      // After the commit that removes the layer: what else it removed is gone by then.
      queueMicrotask(() => {
        if (!lost(element)) return;
        const target = before?.isConnected ? before : homes.at(-1)?.current;
        target?.focus({ preventScroll: true });
      });
    };
  }, [box]);
}
