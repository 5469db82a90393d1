// Menus, dropdowns and pickers. A popover is drawn in the page's top layer, so no ancestor's overflow,
// transform or stacking order can clip it or put it under other content; it sits beside its trigger,
// above it when there is no room below, and one is open at a time.
import { useEffect, useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";
import { useKeyLayer } from "./keyLayers";

/** Fired on the document when a popover or a dialog opens: every other open popover closes. */
export const LAYER_OPENED = "quillora-layer-opened";

const VIEWPORT_MARGIN = 8;
// Where the page has no top layer (the test DOM), the popover is drawn in place, fixed all the same.
const TOP_LAYER = typeof HTMLElement !== "undefined" && typeof HTMLElement.prototype.showPopover === "function";
/** The attribute that puts an element of `useTopLayer` in the top layer, where the page has one. */
export const TOP_LAYER_ATTRIBUTE: { popover?: "manual" } = TOP_LAYER ? { popover: "manual" } : {};
const ITEMS = 'button:not(:disabled), [tabindex]:not([tabindex="-1"])';

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface Placement {
  top: number;
  left: number;
  /** The height left for the popover on its side; it scrolls inside beyond that. */
  maxHeight: number;
  above: boolean;
}

export type Align = "start" | "end" | "center";

/**
 * Where a popover of `size` goes next to `anchor` in a viewport of `viewport`: below, unless it does
 * not fit there and there is more room above (or `side` says so); its `align` edge (or its middle) on
 * the anchor's, kept inside the viewport.
 */
export function placePopover(
  anchor: Box,
  size: { width: number; height: number },
  viewport: { width: number; height: number },
  align: Align,
  gap: number,
  side?: "above" | "below",
): Placement {
  const below = viewport.height - anchor.bottom - gap - VIEWPORT_MARGIN;
  const aboveRoom = anchor.top - gap - VIEWPORT_MARGIN;
  const above = side ? side === "above" : size.height > below && aboveRoom > below;
  const maxHeight = Math.max(0, above ? aboveRoom : below);
  const height = Math.min(size.height, maxHeight);
  const top = above ? anchor.top - gap - height : anchor.bottom + gap;
  const wanted =
    align === "end" ? anchor.right - size.width : align === "center" ? (anchor.left + anchor.right - size.width) / 2 : anchor.left;
  const left = Math.max(VIEWPORT_MARGIN, Math.min(wanted, viewport.width - VIEWPORT_MARGIN - size.width));
  return { top, left, maxHeight, above };
}

function items(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(ITEMS)];
}

/** Moves the focus among the popover's items for the arrow, Home and End keys; answers whether it did. */
export function moveFocus(root: HTMLElement, key: string): boolean {
  const list = items(root);
  if (list.length === 0 || !["ArrowDown", "ArrowUp", "Home", "End"].includes(key)) return false;
  const at = list.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (key === "Home") next = 0;
  else if (key === "End") next = list.length - 1;
  else if (key === "ArrowDown") next = at < 0 || at === list.length - 1 ? 0 : at + 1;
  else next = at <= 0 ? list.length - 1 : at - 1;
  list[next].focus();
  return true;
}

/**
 * Shows `ref`'s element in the top layer and keeps it placed against `anchor` while the window resizes,
 * anything scrolls or its own size changes. It keeps the side it first took, so it never jumps.
 */
export function useTopLayer(ref: RefObject<HTMLElement | null>, anchor: RefObject<HTMLElement | null>, align: Align, gap: number): void {
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    if (TOP_LAYER && !element.matches(":popover-open")) element.showPopover();
    let side: "above" | "below" | undefined;
    const place = () => {
      const trigger = anchor.current;
      if (!trigger) return;
      element.style.maxHeight = "";
      const cssMax = parseFloat(getComputedStyle(element).maxHeight);
      const borders = element.offsetHeight - element.clientHeight;
      const natural = element.scrollHeight + borders;
      const placement = placePopover(
        trigger.getBoundingClientRect(),
        { width: element.offsetWidth, height: Number.isNaN(cssMax) ? natural : Math.min(natural, cssMax) },
        { width: window.innerWidth, height: window.innerHeight },
        align,
        gap,
        side,
      );
      side = placement.above ? "above" : "below";
      element.dataset.side = side;
      element.style.top = `${placement.top}px`;
      element.style.left = `${placement.left}px`;
      if (Number.isNaN(cssMax) || placement.maxHeight < cssMax) element.style.maxHeight = `${placement.maxHeight}px`;
    };
    place();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    observer?.observe(element);
    window.addEventListener("resize", place);
    document.addEventListener("scroll", place, true);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", place, true);
    };
  }, [ref, anchor, align, gap]);
}

export interface PopoverProps {
  /** The trigger: the popover is placed against it, and presses on it are not outside presses. */
  anchor: RefObject<HTMLElement | null>;
  /** Called for a press outside, Escape, the focus leaving, or another popover or dialog opening. */
  onClose: () => void;
  className: string;
  /** Which edge lines up with the trigger's: its left ("start") or its right ("end"). */
  align?: "start" | "end";
  /** Pixels between the trigger and the popover. */
  gap?: number;
  role?: "menu" | "listbox" | "dialog";
  /** Focus the current (class "active" or "selected") or first item on opening; off when a child focuses its own field. */
  focusItem?: boolean;
  /** Keys the content handles first; answers true when it took the key. */
  onKey?: (event: KeyboardEvent) => boolean | void;
  children: ReactNode;
}

/**
 * An open menu or picker: render it while open. Arrows, Home and End move among its buttons, Enter and
 * Space press them, Escape closes it; when it closes with the focus inside, the focus goes back to
 * the trigger.
 */
export function Popover({ anchor, onClose, className, align = "end", gap = 4, role, focusItem = true, onKey, children }: PopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useTopLayer(ref, anchor, align, gap);

  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    if (focusItem) {
      const list = items(element);
      (list.find((item) => item.matches(".active, .selected")) ?? list[0])?.focus({ preventScroll: true });
    }
    document.dispatchEvent(new CustomEvent(LAYER_OPENED, { detail: element }));
    return () => {
      // Runs before the element leaves the page: a focus inside it goes back to the trigger, the one
      // shown now rather than the one there when the menu opened.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      if (element.contains(document.activeElement)) anchor.current?.focus({ preventScroll: true });
    };
  }, [anchor, focusItem]);

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const outside = (target: EventTarget | null) =>
      !(target instanceof Node) || (!element.contains(target) && !anchor.current?.contains(target));
    // Capture phase: a press that a view stops from bubbling still closes the popover.
    const onPress = (event: Event) => {
      if (outside(event.target)) onCloseRef.current();
    };
    const onOpened = (event: Event) => {
      const opened = (event as CustomEvent<Element>).detail;
      if (opened !== element && !element.contains(opened)) onCloseRef.current();
    };
    const onFocusOut = (event: FocusEvent) => {
      if (event.relatedTarget && outside(event.relatedTarget)) onCloseRef.current();
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener(LAYER_OPENED, onOpened);
    element.addEventListener("focusout", onFocusOut);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener(LAYER_OPENED, onOpened);
      element.removeEventListener("focusout", onFocusOut);
    };
  }, [anchor]);

  useKeyLayer("popover", (event) => {
    const element = ref.current;
    if (!element) return false;
    if (onKey?.(event)) return true;
    if (event.key === "Escape") {
      event.preventDefault();
      const focusInside = element.contains(document.activeElement);
      onCloseRef.current();
      if (!focusInside) anchor.current?.focus({ preventScroll: true });
      return true;
    }
    if (moveFocus(element, event.key)) {
      event.preventDefault();
      return true;
    }
    // Enter and Space press the focused item; nothing beneath may act on them meanwhile.
    return event.key === "Enter" || event.key === " ";
  });

  return (
    <div ref={ref} className={`${className} top-layer`} role={role} {...TOP_LAYER_ATTRIBUTE}>
      {children}
    </div>
  );
}
