// What the palette remembers between runs: its sort and its category filter.
import { useCallback, useState } from "react";
import { readStored, writeStored } from "../lib/storage";

/** A stored preference; an empty text counts as none. */
export function readPreference(key: string): string | null {
  const value = readStored(key);
  return value === "" ? null : value;
}

/** The palette's search (not kept), sort and category filter (kept). */
export function usePaletteFilters() {
  const [searchQuery, setSearchQuery] = useState("");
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

  return { searchQuery, setSearchQuery, sortOption, changeSort, categoryFilter, changeCategoryFilter };
}
