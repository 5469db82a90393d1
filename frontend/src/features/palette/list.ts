// The palette's list logic: the derived list the controller hands over, grouping, previews.
import type { Prompt } from "../../lib/data/database";
import { nameCollator } from "../../lib/i18n/collation";
import { readStored, writeStored } from "../../lib/storage";
import { blankPlaceholders } from "../../lib/template";

export type SortOption = "favorites" | "date" | "name" | "usage";

// Searching compares lower-cased texts. For a query of ASCII characters a case-insensitive pattern
// gives the same answer without lower-casing every prompt (much faster on large libraries): a pattern
// match is always a lower-cased match, and the pattern can miss one only in texts holding one of the
// two non-ASCII characters whose lower case is ASCII (U+0130, U+212A). Those texts, and queries with
// other characters, go through lower-cased copies kept per prompt object. Records are replaced, never
// mutated, when they change, so the caches stay right.
const ASCII_ONLY = /^[^\u0080-\uffff]*$/;
const LOWERS_TO_ASCII = /[\u0130\u212a]/;
const PATTERN_SPECIALS = /[.*+?^${}()|[\]\\]/g;
const lowerCased = new WeakMap<Prompt, string[]>();
const needsLowerCase = new WeakMap<Prompt, boolean>();

function searchTexts(prompt: Prompt): string[] {
  let texts = lowerCased.get(prompt);
  if (!texts) {
    texts = [prompt.title.toLowerCase(), prompt.content.toLowerCase(), ...prompt.tags.map((tag) => tag.toLowerCase())];
    lowerCased.set(prompt, texts);
  }
  return texts;
}

function lowersToAscii(prompt: Prompt): boolean {
  let answer = needsLowerCase.get(prompt);
  if (answer === undefined) {
    answer = LOWERS_TO_ASCII.test(prompt.title) || LOWERS_TO_ASCII.test(prompt.content) || prompt.tags.some((tag) => LOWERS_TO_ASCII.test(tag));
    needsLowerCase.set(prompt, answer);
  }
  return answer;
}

/** A test of whether a prompt's title, content or a tag contains the query, compared lower-cased. */
export function promptMatcher(query: string): (prompt: Prompt) => boolean {
  const needle = query.toLowerCase();
  const byLowerCase = (prompt: Prompt) => searchTexts(prompt).some((text) => text.includes(needle));
  if (!ASCII_ONLY.test(query)) return byLowerCase;
  const pattern = new RegExp(query.replace(PATTERN_SPECIALS, "\\$&"), "i");
  return (prompt) =>
    pattern.test(prompt.title) ||
    pattern.test(prompt.content) ||
    prompt.tags.some((tag) => pattern.test(tag)) ||
    (lowersToAscii(prompt) && byLowerCase(prompt));
}

function byOption(option: string): (a: Prompt, b: Prompt) => number {
  switch (option) {
    case "name": {
      const collator = nameCollator();
      return (a, b) => collator.compare(a.title, b.title);
    }
    case "usage":
      return (a, b) => b.usageCount - a.usageCount;
    default:
      // "date", "favorites" and any unknown stored value: newest update first.
      return (a, b) => b.updatedAt - a.updatedAt;
  }
}

export interface ListInputs {
  prompts: readonly Prompt[];
  searchQuery: string;
  categoryFilter: string | null;
  sortOption: string;
}

/** Pinned first, then by the sort option; stable, so ties keep the store's order. */
export function sortPrompts(prompts: readonly Prompt[], sortOption: string): Prompt[] {
  const compare = byOption(sortOption);
  return [...prompts].sort((a, b) => Number(b.isPinned) - Number(a.isPinned) || compare(a, b));
}

function byCategory(prompts: readonly Prompt[], category: string | null): readonly Prompt[] {
  return category === null ? prompts : prompts.filter((prompt) => prompt.category === category);
}

/**
 * Search (title, content or a tag contains the query, lower-cased; the query as typed, spaces
 * included; only a query with non-blank text filters), category filter, then a stable sort: pinned
 * first, then by the sort option.
 */
export function derivePromptList(inputs: ListInputs): Prompt[] {
  const sorted = sortPrompts(byCategory(inputs.prompts, inputs.categoryFilter), inputs.sortOption);
  return inputs.searchQuery.trim() === "" ? sorted : sorted.filter(promptMatcher(inputs.searchQuery));
}

const REMEMBERED_QUERIES = 64;
const DEADLINE_CHECK_EVERY = 512;

/** A search still running: its first rows now, the whole list once `resume` has finished it. */
export interface PendingList {
  /** The first prompts found, in order: the top of the list. */
  head: Prompt[];
  /** Searches on until `deadline` (a `performance.now()` time); answers the whole list when done. */
  resume(deadline: number): Prompt[] | null;
}

export interface ListDeriver {
  /** The whole derived list at once. */
  derive(inputs: ListInputs): Prompt[];
  /**
   * The derived list when it is at hand, or a pending search that has found its first `headRows`
   * prompts (or run until `deadline`) and goes on when resumed.
   */
  begin(inputs: ListInputs, headRows: number, deadline: number): Prompt[] | PendingList;
}

/**
 * `derivePromptList` for a sequence of inputs, as typing produces them. Filtering a stably sorted list
 * keeps its order, so the sorted and category-filtered list is kept while the prompts, sort and filter
 * stay; a query is searched within the result of the longest earlier query it contains (only those
 * prompts can match), and recent results are reused as they are (deleting letters goes back to them).
 */
export function createListDeriver(): ListDeriver {
  let base: { prompts: readonly Prompt[]; sortOption: string; categoryFilter: string | null; list: Prompt[] } | null = null;
  let results = new Map<string, Prompt[]>();

  const remember = (query: string, result: Prompt[]) => {
    results.delete(query);
    results.set(query, result); // most recent last
    if (results.size > REMEMBERED_QUERIES) results.delete(results.keys().next().value as string);
  };

  // The list at hand, or where to search and for what.
  const prepare = (inputs: ListInputs): Prompt[] | { within: readonly Prompt[]; query: string } => {
    if (!base || base.prompts !== inputs.prompts || base.sortOption !== inputs.sortOption || base.categoryFilter !== inputs.categoryFilter) {
      const list = sortPrompts(byCategory(inputs.prompts, inputs.categoryFilter), inputs.sortOption);
      base = { prompts: inputs.prompts, sortOption: inputs.sortOption, categoryFilter: inputs.categoryFilter, list };
      results = new Map();
    }
    const query = inputs.searchQuery;
    if (query.trim() === "") return base.list;
    const known = results.get(query);
    if (known) {
      remember(query, known);
      return known;
    }
    let within: readonly Prompt[] = base.list;
    const lowered = query.toLowerCase();
    let longest = -1;
    for (const [earlier, result] of results) {
      if (earlier.length > longest && earlier.trim() !== "" && lowered.includes(earlier.toLowerCase())) {
        within = result;
        longest = earlier.length;
      }
    }
    return { within, query };
  };

  return {
    derive(inputs) {
      const prepared = prepare(inputs);
      if (Array.isArray(prepared)) return prepared;
      const result = prepared.within.filter(promptMatcher(prepared.query));
      remember(prepared.query, result);
      return result;
    },

    begin(inputs, headRows, deadline) {
      const prepared = prepare(inputs);
      if (Array.isArray(prepared)) return prepared;
      const { within, query } = prepared;
      const matches = promptMatcher(query);
      const found: Prompt[] = [];
      const known = base;
      let next = 0;
      // Searches from `next` until the end (true), `limit` finds, or the deadline.
      const run = (until: number, limit: number): boolean => {
        for (; next < within.length; next++) {
          if (found.length >= limit) return false;
          if (next % DEADLINE_CHECK_EVERY === 0 && next > 0 && performance.now() > until) return false;
          if (matches(within[next])) found.push(within[next]);
        }
        return true;
      };
      if (run(deadline, headRows)) {
        remember(query, found);
        return found;
      }
      const head = found.slice();
      return {
        head,
        resume(until) {
          if (!run(until, Infinity)) return null;
          // Remembered only while the deriver still works on the same list.
          if (base === known) remember(query, found);
          return found;
        },
      };
    },
  };
}

export const UNCATEGORIZED = "Uncategorized";

export interface PromptGroup {
  /** The category, or null for the prompts without one. */
  category: string | null;
  prompts: Prompt[];
}

/** Grouping applies only while the user neither searches nor filters. */
export function isGrouped(searchQuery: string, categoryFilter: string | null): boolean {
  return searchQuery.trim() === "" && categoryFilter === null;
}

/** One group per category in collation order, then the uncategorised prompts last. */
export function groupPrompts(prompts: readonly Prompt[]): PromptGroup[] {
  const byCategory = new Map<string, Prompt[]>();
  const none: Prompt[] = [];
  for (const prompt of prompts) {
    if (prompt.category === null || prompt.category === "") {
      none.push(prompt);
      continue;
    }
    const group = byCategory.get(prompt.category);
    if (group) group.push(prompt);
    else byCategory.set(prompt.category, [prompt]);
  }
  // A collator costs the webview its collation tables: none is made for fewer than two categories.
  const names = [...byCategory.keys()];
  if (names.length > 1) names.sort(nameCollator().compare);
  const groups: PromptGroup[] = names.map((category) => ({ category, prompts: byCategory.get(category)! }));
  if (none.length > 0) groups.push({ category: null, prompts: none });
  return groups;
}

/** The prompts of the groups that are not collapsed, in group order. */
export function visibleOfGroups(groups: readonly PromptGroup[], collapsed: ReadonlySet<string>): Prompt[] {
  const visible: Prompt[] = [];
  for (const group of groups) {
    if (group.category !== null && collapsed.has(group.category)) continue;
    for (const prompt of group.prompts) visible.push(prompt);
  }
  return visible;
}

/** Content with placeholders shown as "___", cut to 200 characters; no more of it is read than they need. */
export function promptPreview(content: string): string {
  return blankPlaceholders(content, 200);
}

const COLLAPSED_KEY = "collapsedCategories";

export function loadCollapsed(): Set<string> {
  try {
    const parsed: unknown = JSON.parse(readStored(COLLAPSED_KEY) ?? "");
    return Array.isArray(parsed) ? new Set(parsed.filter((name): name is string => typeof name === "string")) : new Set();
  } catch {
    return new Set();
  }
}

export function saveCollapsed(collapsed: ReadonlySet<string>): void {
  writeStored(COLLAPSED_KEY, JSON.stringify([...collapsed]));
}
