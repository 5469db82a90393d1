import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makePrompt } from "../../lib/data/records.testutil";
import { derivePromptList, type ListInputs } from "./list";
import { HEAD_ROWS, usePaletteList } from "./usePaletteList";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const library = Array.from({ length: 300 }, (_, i) => makePrompt({ id: `p${i}`, title: `Prompt ${i}`, updatedAt: i }));

describe("usePaletteList", () => {
  it("shows the top rows of a large search at once and the whole list right after", async () => {
    vi.useFakeTimers();
    const inputs: ListInputs = { prompts: library, searchQuery: "prompt", categoryFilter: null, sortOption: "date" };
    const { result } = renderHook((props: ListInputs) => usePaletteList(props), { initialProps: inputs });
    const whole = derivePromptList(inputs);
    expect(result.current).toEqual(whole.slice(0, HEAD_ROWS));
    await act(async () => vi.runAllTimers());
    expect(result.current).toEqual(whole);
  });

  it("drops a search that a newer query replaced", async () => {
    vi.useFakeTimers();
    const first: ListInputs = { prompts: library, searchQuery: "prompt", categoryFilter: null, sortOption: "date" };
    const { result, rerender } = renderHook((props: ListInputs) => usePaletteList(props), { initialProps: first });
    const next = { ...first, searchQuery: "prompt 29" };
    rerender(next);
    await act(async () => vi.runAllTimers());
    expect(result.current).toEqual(derivePromptList(next));
  });

  it("keeps the list shown while a slow search has found nothing yet", async () => {
    vi.useFakeTimers();
    const large = Array.from({ length: 3000 }, (_, i) => makePrompt({ id: `l${i}`, title: `Item ${i}`, updatedAt: 3000 - i }));
    const first: ListInputs = { prompts: large, searchQuery: "item 1", categoryFilter: null, sortOption: "date" };
    const { result, rerender } = renderHook((props: ListInputs) => usePaletteList(props), { initialProps: first });
    await act(async () => vi.runAllTimers());
    const before = result.current;
    // The first slice ends at its deadline before reaching the one match, far down the list.
    const now = vi.spyOn(performance, "now");
    now.mockReturnValueOnce(0).mockReturnValue(1e9);
    rerender({ ...first, searchQuery: "item 2999" });
    expect(result.current).toBe(before);
    now.mockRestore();
    await act(async () => vi.runAllTimers());
    expect(result.current.map((p) => p.id)).toEqual(["l2999"]);
  });

  it("answers a blank search with the sorted library as it is", () => {
    const inputs: ListInputs = { prompts: library, searchQuery: "  ", categoryFilter: null, sortOption: "name" };
    const { result } = renderHook(() => usePaletteList(inputs));
    expect(result.current).toEqual(derivePromptList(inputs));
  });
});
