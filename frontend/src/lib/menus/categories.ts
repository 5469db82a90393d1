// The category picker's options: the categories in use and the preset groups, filtered by a search.

export const categoryPresets: ReadonlyArray<{ group: string; categories: readonly string[] }> = [
  { group: "Tech", categories: ["Dev", "Data", "DevOps"] },
  { group: "Content", categories: ["Writing", "Copywriting", "SEO", "Social Media"] },
  { group: "Business", categories: ["Marketing", "Sales", "Finance", "HR", "Legal"] },
  { group: "Creative", categories: ["Design", "Brainstorm"] },
  { group: "Other", categories: ["Productivity", "Education", "Translation", "Research", "Other"] },
];

const PRESET_NAMES: ReadonlySet<string> = new Set(categoryPresets.flatMap((preset) => preset.categories));

export interface CategoryOptions {
  /** The trimmed search text offered as a new category, or null. */
  create: string | null;
  groups: Array<{ label: string; categories: string[] }>;
  empty: boolean;
}

/** The picker's list for a search text: the create entry, "Custom", then the preset groups. */
export function categoryOptions(search: string, existing: readonly string[]): CategoryOptions {
  const needle = search.toLowerCase();
  const trimmed = search.trim();
  const custom = existing.filter((category) => !PRESET_NAMES.has(category));
  const known = [...PRESET_NAMES, ...custom];
  const create = trimmed !== "" && !known.some((name) => name.toLowerCase() === needle) ? trimmed : null;
  const matches = (name: string) => name.toLowerCase().includes(needle);
  const groups = [
    { label: "Custom", categories: custom.filter(matches) },
    ...categoryPresets.map((preset) => ({ label: preset.group, categories: preset.categories.filter(matches) })),
  ].filter((group) => group.categories.length > 0);
  return { create, groups, empty: create === null && groups.length === 0 };
}
