// What the palette remembers between runs: its sort and its category filter.
import { useCallback, useState } from "react";
import { readStored, writeStored } from "../lib/storage";

/** A stored preference; an empty text counts as none. */
export function readPreference(key: string): string | null {
  const value = readStored(key);
  return value === "" ? null : value;
}

/**
 * The palette's search box: kept while the app runs, across views, outside the controller's state so
 * that a keystroke renders the palette alone (`SearchedPalette`), not every view's controller.
 */
export interface SearchStore {
  get(): string;
  set(query: string): void;
  subscribe(listener: () => void): () => void;
}

export function createSearchStore(): SearchStore {
  let query = "";
  const listeners = new Set<() => void>();
  return {
    get: () => query,
    set: (next) => {
      if (next === query) return;
      query = next;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** The palette's search (not kept), sort and category filter (kept). */
export function usePaletteFilters() {
  const [search] = useState(createSearchStore);
  const [sortOption, setSortOption] = useState(() => readPreference("sortOption") ?? "favorites");
  const [categoryFilter, setCategoryFilter] = useState<string | null>(() => readPreference("categoryFilter"));

  const changeSort = useCallback((sort: string) => {
    setSortOption(sort);
    writeStored("sortOption", sort);
  }, []);

  const changeCategoryFilter = useCallback((category: string | null) => {
    setCategoryFilter(category);
    writeStored("categoryFilter", category);
  }, []);

  return { search, sortOption, changeSort, categoryFilter, changeCategoryFilter };
}
