import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makePrompt } from "./fixtures";
import { derivePromptList, type ListInputs } from "./list";
import { usePaletteList } from "./usePaletteList";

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
    expect(result.current).toEqual(whole.slice(0, 60));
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

  it("answers a blank search with the sorted library as it is", () => {
    const inputs: ListInputs = { prompts: library, searchQuery: "  ", categoryFilter: null, sortOption: "name" };
    const { result } = renderHook(() => usePaletteList(inputs));
    expect(result.current).toEqual(derivePromptList(inputs));
  });
});
