import { useCallback, useLayoutEffect, useReducer, useRef, type RefObject } from "react";

export interface VirtualRow {
  index: number;
  start: number;
  size: number;
}

export interface VirtualRows {
  /** The rows on screen, with `overscan` more on each side. */
  rows: VirtualRow[];
  /** The height of every row with the padding above and below. */
  totalSize: number;
  /** Scrolls the least that brings row `index` wholly on screen. */
  scrollToRow(index: number): void;
}

interface Viewport {
  top: number;
  height: number;
}

/** Where each row starts, and at `count` where the last one ends: one pass, no object per row. */
export function rowStarts(count: number, rowSize: (index: number) => number, padding: number): Float64Array {
  const starts = new Float64Array(count + 1);
  let at = padding;
  for (let i = 0; i < count; i++) {
    starts[i] = at;
    at += rowSize(i);
  }
  starts[count] = at;
  return starts;
}

/** The first and last rows that show in `viewport` (the first alone on an unsized one). */
export function visibleRange(starts: Float64Array, viewport: Viewport): [number, number] {
  const count = starts.length - 1;
  if (count === 0) return [0, -1];
  // The last row starting at or above the top, then every row starting above the bottom.
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid] <= viewport.top) low = mid;
    else high = mid - 1;
  }
  let last = low;
  while (last + 1 < count && starts[last + 1] < viewport.top + viewport.height) last++;
  return [low, last];
}

// Row starts per list: going back to a list shown before (deleting a letter) costs no pass over it.
const startsOfList = new WeakMap<object, { padding: number; starts: Float64Array }>();

/**
 * The rows of a long list that are on screen. `rowSize` sizes the rows of `list`, whose rows keep
 * their sizes while it stays the same object: a list's sizes are read once, so showing a 100,000-row
 * list again costs nothing per row. Scrolling renders again only when the rows on screen change.
 */
export function useVirtualRows(
  scrollRef: RefObject<HTMLElement | null>,
  list: readonly unknown[],
  rowSize: (index: number) => number,
  { overscan, padding }: { overscan: number; padding: number },
): VirtualRows {
  let known = startsOfList.get(list);
  if (known?.padding !== padding) {
    known = { padding, starts: rowStarts(list.length, rowSize, padding) };
    startsOfList.set(list, known);
  }
  const { starts } = known;
  const count = list.length;
  // The viewport is read from the element as it scrolls and resizes; a render follows only when the
  // range of rows on screen changes.
  const viewport = useRef<Viewport>({ top: 0, height: 0 });
  const latestStarts = useRef(starts);
  latestStarts.current = starts;
  const [, rerender] = useReducer((n: number) => n + 1, 0);

  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const update = () => {
      const before = visibleRange(latestStarts.current, viewport.current);
      viewport.current = { top: element.scrollTop, height: element.clientHeight };
      const after = visibleRange(latestStarts.current, viewport.current);
      if (before[0] !== after[0] || before[1] !== after[1]) rerender();
    };
    update();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    observer?.observe(element);
    element.addEventListener("scroll", update, { passive: true });
    return () => {
      observer?.disconnect();
      element.removeEventListener("scroll", update);
    };
  }, [scrollRef]);

  const [first, last] = visibleRange(starts, viewport.current);
  const rows: VirtualRow[] = [];
  for (let i = Math.max(0, first - overscan); i <= Math.min(count - 1, last + overscan); i++)
    rows.push({ index: i, start: starts[i], size: starts[i + 1] - starts[i] });

  const scrollToRow = useCallback(
    (index: number) => {
      const element = scrollRef.current;
      const rowsNow = latestStarts.current;
      if (!element || index < 0 || index >= rowsNow.length - 1) return;
      const top = element.scrollTop;
      const height = element.clientHeight;
      if (height === 0) return; // not laid out: nothing is on screen to bring the row to
      // The list's padding shows beside the row it scrolls to.
      let to: number | null = null;
      if (rowsNow[index] - padding < top) to = rowsNow[index] - padding;
      else if (rowsNow[index + 1] + padding > top + height) to = rowsNow[index + 1] + padding - height;
      if (to !== null) element.scrollTo?.({ top: Math.max(0, to), behavior: "smooth" });
    },
    [scrollRef, padding],
  );

  return { rows, totalSize: starts[count] + padding, scrollToRow };
}
