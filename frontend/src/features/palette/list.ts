// The palette's list logic: the derived list the controller hands over, grouping, previews.
import type { Prompt } from "../../lib/data/database";

export type SortOption = "favorites" | "date" | "name" | "usage";

const collator = new Intl.Collator();

// Lower-cased search text per prompt object; records are replaced, never mutated, when they change.
const haystacks = new WeakMap<Prompt, string[]>();

function searchTexts(prompt: Prompt): string[] {
  let texts = haystacks.get(prompt);
  if (!texts) {
    texts = [prompt.title.toLowerCase(), prompt.content.toLowerCase(), ...prompt.tags.map((tag) => tag.toLowerCase())];
    haystacks.set(prompt, texts);
  }
  return texts;
}

function matches(prompt: Prompt, needle: string): boolean {
  return searchTexts(prompt).some((text) => text.includes(needle));
}

function byOption(option: string): (a: Prompt, b: Prompt) => number {
  switch (option) {
    case "name":
      return (a, b) => collator.compare(a.title, b.title);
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

/**
 * Search (title, content or a tag contains the query, lower-cased; the query as typed, spaces
 * included), category filter, then a stable sort: pinned first, then by the sort option.
 */
export function derivePromptList(inputs: ListInputs): Prompt[] {
  let list: readonly Prompt[] = inputs.prompts;
  if (inputs.searchQuery.trim() !== "") {
    const needle = inputs.searchQuery.toLowerCase();
    list = list.filter((prompt) => matches(prompt, needle));
  }
  if (inputs.categoryFilter !== null) {
    const category = inputs.categoryFilter;
    list = list.filter((prompt) => prompt.category === category);
  }
  const compare = byOption(inputs.sortOption);
  return [...list].sort((a, b) => Number(b.isPinned) - Number(a.isPinned) || compare(a, b));
}

/**
 * The same result as `derivePromptList(next)` when `previous` was derived from the same list, filter
 * and sort with a non-blank query that the new query contains: only its prompts can still match, and
 * they are already in order. Typing a longer query then searches the narrowed list alone.
 */
export function narrowPromptList(previousInputs: ListInputs, previous: readonly Prompt[], next: ListInputs): Prompt[] {
  const narrowable =
    previousInputs.prompts === next.prompts &&
    previousInputs.categoryFilter === next.categoryFilter &&
    previousInputs.sortOption === next.sortOption &&
    previousInputs.searchQuery.trim() !== "" &&
    next.searchQuery.toLowerCase().includes(previousInputs.searchQuery.toLowerCase());
  if (!narrowable) return derivePromptList(next);
  const needle = next.searchQuery.toLowerCase();
  return previous.filter((prompt) => matches(prompt, needle));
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
  const groups: PromptGroup[] = [...byCategory.keys()]
    .sort(collator.compare)
    .map((category) => ({ category, prompts: byCategory.get(category)! }));
  if (none.length > 0) groups.push({ category: null, prompts: none });
  return groups;
}

/** The prompts of the groups that are not collapsed, in group order. */
export function visibleOfGroups(groups: readonly PromptGroup[], collapsed: ReadonlySet<string>): Prompt[] {
  return groups.flatMap((group) => (group.category !== null && collapsed.has(group.category) ? [] : group.prompts));
}

const PREVIEW_PLACEHOLDER = /\{\{[^}]+\}\}/g;

/** Content with placeholders shown as "___", cut to 200 characters. */
export function promptPreview(content: string): string {
  return content.replace(PREVIEW_PLACEHOLDER, "___").slice(0, 200);
}

const COLLAPSED_KEY = "collapsedCategories";

export function loadCollapsed(): Set<string> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(COLLAPSED_KEY) ?? "");
    return Array.isArray(parsed) ? new Set(parsed.filter((name): name is string => typeof name === "string")) : new Set();
  } catch {
    return new Set();
  }
}

export function saveCollapsed(collapsed: ReadonlySet<string>): void {
  try {
    localStorage.setItem(COLLAPSED_KEY, JSON.stringify([...collapsed]));
  } catch (error) {
    console.error("Failed to store collapsedCategories:", error);
  }
}
