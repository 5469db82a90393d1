// The list's sort and category pickers, both the shared compact dropdown.
import { FolderIcon, StarIcon } from "../../lib/icons";
import { CompactDropdown, type DropdownOption } from "../../lib/menus/CompactDropdown";
import type { CommunitySort } from "../../lib/remote/community";
import { ClockIcon, TrendingIcon } from "./icons";

const SORT_OPTIONS: DropdownOption[] = [
  { value: "top", label: "Top", icon: <StarIcon /> },
  { value: "new", label: "New", icon: <ClockIcon /> },
  { value: "trending", label: "Trending", icon: <TrendingIcon /> },
];

export function SortDropdown({ value, onChange }: { value: CommunitySort; onChange: (sort: CommunitySort) => void }) {
  const chosen = value !== "top" ? SORT_OPTIONS.find((option) => option.value === value) : undefined;
  return (
    <CompactDropdown
      options={SORT_OPTIONS}
      value={value}
      onChange={(sort) => onChange(sort as CommunitySort)}
      title="Sort by"
      className={chosen ? "has-filter" : undefined}
      badge={chosen?.label}
    />
  );
}

const ALL = "";

export function CategoryDropdown({
  categories,
  value,
  onChange,
}: {
  categories: readonly string[];
  value: string | null;
  onChange: (category: string | null) => void;
}) {
  const options: DropdownOption[] = [
    { value: ALL, label: "All Categories", icon: <FolderIcon /> },
    ...categories.map((category) => ({ value: category, label: category, icon: <FolderIcon /> })),
  ];
  return (
    <CompactDropdown
      options={options}
      value={value ?? ALL}
      onChange={(category) => onChange(category === ALL ? null : category)}
      title="Filter by category"
      className={value !== null ? "has-filter" : undefined}
      badge={value ?? undefined}
    />
  );
}
