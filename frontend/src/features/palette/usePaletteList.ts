import { useEffect, useMemo, useRef, useState } from "react";
import type { Prompt } from "../../lib/data/database";
import { createListDeriver, type ListInputs, type PendingList } from "./list";

// A keystroke searches until it has the first screen of rows, or for this long; the rest of a large
// library is searched in short slices between frames, so typing never waits for the whole library and
// no slice holds the next frame back for long.
export const HEAD_ROWS = 40;
const FIRST_SLICE_MS = 4;
const SLICE_MS = 4;

/**
 * The palette's derived list (search, category filter, sort, pinned first), recomputed only when one
 * of its inputs changes. On a large library it first answers the list's top rows and then, within a
 * few frames, the whole list.
 */
export function usePaletteList({ prompts, searchQuery, categoryFilter, sortOption }: ListInputs): Prompt[] {
  const [deriver] = useState(createListDeriver);
  const started = useMemo(
    () => deriver.begin({ prompts, searchQuery, categoryFilter, sortOption }, HEAD_ROWS, performance.now() + FIRST_SLICE_MS),
    [deriver, prompts, searchQuery, categoryFilter, sortOption],
  );
  const [finished, setFinished] = useState<{ search: PendingList; list: Prompt[] } | null>(null);

  useEffect(() => {
    if (Array.isArray(started)) return;
    let timer = 0;
    const step = () => {
      const list = started.resume(performance.now() + SLICE_MS);
      if (list) setFinished({ search: started, list });
      else timer = window.setTimeout(step, 0);
    };
    timer = window.setTimeout(step, 0);
    return () => window.clearTimeout(timer);
  }, [started]);

  // While a search has found nothing yet, the list shown last stays (no flash of the empty state).
  const shown = useRef<Prompt[]>([]);
  let list: Prompt[];
  if (Array.isArray(started)) list = started;
  else if (finished?.search === started) list = finished.list;
  else list = started.head.length > 0 ? started.head : shown.current;
  shown.current = list;
  return list;
}
