import { act, cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { rowStarts, useVirtualRows, visibleRange, type VirtualRows } from "./useVirtualRows";

// Rows of 10 and 20 pixels alternately, after 5 pixels of padding: starts 5, 15, 35, 45, 65, ...
const sizes = (i: number) => (i % 2 === 0 ? 10 : 20);

describe("rowStarts and visibleRange", () => {
  it("places each row after the padding and the rows above it", () => {
    expect([...rowStarts(4, sizes, 5)]).toEqual([5, 15, 35, 45, 65]);
    expect([...rowStarts(0, sizes, 5)]).toEqual([5]);
  });

  it.each([
    { viewport: { top: 0, height: 30 }, range: [0, 1], why: "the padding shows above the first row" },
    { viewport: { top: 15, height: 20 }, range: [1, 1], why: "a row that fills the viewport" },
    { viewport: { top: 20, height: 30 }, range: [1, 3], why: "rows cut at both edges count" },
    { viewport: { top: 35, height: 10 }, range: [2, 2], why: "a row ending at the bottom edge, not the next" },
    { viewport: { top: 500, height: 30 }, range: [3, 3], why: "scrolled past the end: the last row" },
    { viewport: { top: 20, height: 0 }, range: [1, 1], why: "an unsized viewport: the row at its top" },
  ])("$why", ({ viewport, range }) => {
    expect(visibleRange(rowStarts(4, sizes, 5), viewport)).toEqual(range);
  });

  it("answers no rows for an empty list", () => {
    const [first, last] = visibleRange(rowStarts(0, sizes, 5), { top: 0, height: 100 });
    expect(last).toBeLessThan(first);
  });
});

// A scroll box of `height` pixels; jsdom lays nothing out, so its size is set by hand.
function renderRows(list: readonly number[], height: number, rowSize = sizes) {
  const seen: { current: VirtualRows | null } = { current: null };
  const sizeCalls = vi.fn(rowSize);
  function Harness({ rows }: { rows: readonly number[] }) {
    const ref = useRef<HTMLDivElement>(null);
    seen.current = useVirtualRows(ref, rows, sizeCalls, { overscan: 1, padding: 5 });
    return <div ref={ref} data-testid="box" />;
  }
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => height });
  const utils = render(<Harness rows={list} />);
  const box = () => utils.getByTestId("box");
  return { seen, sizeCalls, box, rerender: (rows: readonly number[]) => utils.rerender(<Harness rows={rows} />) };
}

const indexes = (rows: VirtualRows | null) => rows?.rows.map((row) => row.index);

describe("useVirtualRows", () => {
  afterEach(cleanup);

  it("renders the rows on screen with one beyond each end, and follows the scroll", () => {
    const list = Array.from({ length: 100 }, (_, i) => i);
    const { seen, box } = renderRows(list, 30);
    expect(indexes(seen.current)).toEqual([0, 1, 2]);
    expect(seen.current!.totalSize).toBe(5 + 50 * 30 + 5);
    expect(seen.current!.rows[1]).toEqual({ index: 1, start: 15, size: 20 });

    act(() => {
      box()!.scrollTop = 300; // 300..330: rows 19 (285..305), 20 and 21 (315..335)
      box()!.dispatchEvent(new Event("scroll"));
    });
    expect(indexes(seen.current)).toEqual([18, 19, 20, 21, 22]);
  });

  it("reads a list's sizes once, however often it is shown again", () => {
    const first = Array.from({ length: 50 }, (_, i) => i);
    const second = first.slice(0, 10);
    const { sizeCalls, rerender, seen } = renderRows(first, 30);
    rerender(second);
    rerender(first);
    rerender(second);
    expect(sizeCalls).toHaveBeenCalledTimes(60);
    expect(seen.current!.totalSize).toBe(5 + 5 * 30 + 5);
  });

  it("scrolls the least that brings a row wholly on screen, padding included", () => {
    const list = Array.from({ length: 100 }, (_, i) => i);
    const { seen, box } = renderRows(list, 30);
    const scrollTo = vi.fn();
    box()!.scrollTo = scrollTo as unknown as HTMLElement["scrollTo"];

    seen.current!.scrollToRow(1); // 15..35 ends below the bottom (30): its end and the padding at the bottom
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 35 + 5 - 30, behavior: "smooth" });

    box()!.scrollTop = 100;
    seen.current!.scrollToRow(2); // 35..45 starts above the top: its start less the padding at the top
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 30, behavior: "smooth" });

    scrollTo.mockClear();
    seen.current!.scrollToRow(7); // 105..125: already on screen (100..130)
    seen.current!.scrollToRow(100); // no such row
    expect(scrollTo).not.toHaveBeenCalled();
  });
});
