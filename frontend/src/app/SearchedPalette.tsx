import { useSyncExternalStore } from "react";
import type { Prompt } from "../lib/data/database";
import { PaletteView, type PaletteViewProps } from "../features/palette/PaletteView";
import { usePaletteList } from "../features/palette/usePaletteList";
import type { SearchStore } from "./preferences";

export type SearchedPaletteProps = Omit<PaletteViewProps, "prompts" | "searchQuery" | "onSearchChange"> & {
  /** The whole library; the palette shows what the search, filter and sort leave of it. */
  library: readonly Prompt[];
  search: SearchStore;
};

/** The palette with its search: typing renders this and the list, not the controller. */
export function SearchedPalette({ library, search, ...props }: SearchedPaletteProps) {
  const searchQuery = useSyncExternalStore(search.subscribe, search.get);
  const prompts = usePaletteList({ prompts: library, searchQuery, categoryFilter: props.categoryFilter, sortOption: props.sortOption });
  return <PaletteView {...props} prompts={prompts} searchQuery={searchQuery} onSearchChange={search.set} />;
}
