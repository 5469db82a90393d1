import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../../lib/bridge";
import type { Prompt } from "../../lib/data/database";
import { useFocusHome } from "../../lib/layers/focusReturn";
import { dialogOpen, useKeyLayer } from "../../lib/layers/keyLayers";
import { CompactDropdown, type DropdownOption } from "../../lib/menus/CompactDropdown";
import { inAppKeys, isChord, keyPressOf, useSuperKey } from "../../lib/shortcuts";
import { CalendarIcon, ChartIcon, ChevronIcon, FolderOpenIcon, GlobeIcon, SortNameIcon, StarIcon } from "./icons";
import { FolderIcon, PlusIcon } from "../../lib/icons";
import { groupPrompts, isGrouped, loadCollapsed, promptPreview, saveCollapsed, UNCATEGORIZED, visibleOfGroups, type PromptGroup } from "./list";
import { PaletteOptionsMenu } from "./PaletteOptionsMenu";
import { PromptActionsMenu } from "./PromptActionsMenu";
import { TipsCarousel } from "./TipsCarousel";
import { useVirtualRows } from "./useVirtualRows";
import "./palette.css";

type PromptAction = (prompt: Prompt) => void;

export interface PaletteViewProps {
  prompts: readonly Prompt[];
  categories: readonly string[];
  searchQuery: string;
  sortOption: string;
  categoryFilter: string | null;
  onSearchChange: (query: string) => void;
  onSortChange: (sort: string) => void;
  onCategoryFilterChange: (category: string | null) => void;
  onSelectPrompt: PromptAction;
  onTogglePin: PromptAction;
  onDeletePrompt: PromptAction;
  onDuplicatePrompt: PromptAction;
  // Destinations that only some builds offer: what is absent is not shown.
  onEditPrompt?: PromptAction;
  onEnhancePrompt?: PromptAction;
  onPublishToCommunity?: PromptAction;
  onUnpublishFromCommunity?: PromptAction;
  onPublishToTeam?: PromptAction;
  onUnpublishFromTeam?: PromptAction;
  showTeamOption?: boolean;
  onNewPrompt?: () => void;
  onImport?: () => void;
  onExport?: () => void;
  onShowTutorial?: () => void;
  onSettings?: () => void;
  onCommunity?: () => void;
  onTeamLibrary?: () => void;
  onSnippets?: () => void;
  hasUpdate?: boolean;
}

const SORT_OPTIONS: DropdownOption[] = [
  { value: "favorites", label: "Favorites", icon: <StarIcon filled /> },
  { value: "date", label: "Date", icon: <CalendarIcon /> },
  { value: "name", label: "Name", icon: <SortNameIcon /> },
  { value: "usage", label: "Usage", icon: <ChartIcon /> },
];

// Row heights in pixels, gap below included; the style sheet sizes the rows' contents to fit.
export const ROW_HEIGHT = { header: 36, headerCollapsed: 32, item: 68, itemWithTags: 92 } as const;
const LIST_PADDING = 10;

type Row =
  | { kind: "header"; group: PromptGroup; collapsed: boolean }
  | { kind: "item"; prompt: Prompt; index: number };

// Grouping a large list costs; going back to a blank search shows the same list and rows again.
const groupsOfList = new WeakMap<readonly Prompt[], PromptGroup[]>();
function cachedGroups(prompts: readonly Prompt[]): PromptGroup[] {
  let groups = groupsOfList.get(prompts);
  if (!groups) groupsOfList.set(prompts, (groups = groupPrompts(prompts)));
  return groups;
}

// A grouped list's rows and the prompts they show, per grouping and set of collapsed groups.
interface GroupLayout {
  collapsed: ReadonlySet<string>;
  rows: Row[];
  visible: Prompt[];
}
const layoutOfGroups = new WeakMap<PromptGroup[], GroupLayout>();
function cachedLayout(groups: PromptGroup[], collapsed: ReadonlySet<string>): GroupLayout {
  const known = layoutOfGroups.get(groups);
  if (known?.collapsed === collapsed) return known;
  const rows: Row[] = [];
  let index = 0;
  for (const group of groups) {
    const isCollapsed = group.category !== null && collapsed.has(group.category);
    rows.push({ kind: "header", group, collapsed: isCollapsed });
    if (!isCollapsed) for (const prompt of group.prompts) rows.push({ kind: "item", prompt, index: index++ });
  }
  const layout = { collapsed, rows, visible: visibleOfGroups(groups, collapsed) };
  layoutOfGroups.set(groups, layout);
  return layout;
}

// The per-prompt menu's actions, each offered only when the controller passes it.
const MENU_ACTIONS = [
  "onEditPrompt",
  "onEnhancePrompt",
  "onDuplicatePrompt",
  "onDeletePrompt",
  "onPublishToCommunity",
  "onUnpublishFromCommunity",
  "onPublishToTeam",
  "onUnpublishFromTeam",
] as const;
type MenuAction = (typeof MENU_ACTIONS)[number];

interface RowActions {
  select: (index: number) => void;
  open: PromptAction;
  togglePin: PromptAction;
  offered: Partial<Record<MenuAction, PromptAction>>;
  showTeamOption?: boolean;
}

interface PromptRowProps {
  prompt: Prompt;
  index: number;
  selected: boolean;
  grouped: boolean;
  actions: RowActions;
}

const PromptRow = memo(function PromptRow({ prompt, index, selected, grouped, actions }: PromptRowProps) {
  const className = `prompt-item${selected ? " selected" : ""}${prompt.isPinned ? " pinned" : ""}`;
  const { offered } = actions;
  const bind = (action: PromptAction | undefined) => (action ? () => action(prompt) : undefined);
  return (
    <div className={className} onMouseEnter={() => actions.select(index)} onClick={() => actions.open(prompt)}>
      <div className="prompt-item-header">
        <span className="prompt-title">
          {prompt.isPinned && (
            <span className="pin-indicator">
              <StarIcon filled />
            </span>
          )}
          <span className="prompt-title-text">{prompt.title}</span>
        </span>
        <div className="prompt-header-right">
          {!grouped && prompt.category && <span className="category-badge">{prompt.category}</span>}
          <span className="prompt-usage">{prompt.usageCount} uses</span>
          <button
            type="button"
            className={prompt.isPinned ? "btn-pin pinned" : "btn-pin"}
            title={prompt.isPinned ? "Unpin" : "Pin"}
            onClick={(event) => {
              event.stopPropagation();
              actions.togglePin(prompt);
            }}
          >
            <StarIcon filled={prompt.isPinned} />
          </button>
          {/* Keyed by prompt: a row's element is reused for another prompt as the list changes, its menu is not. */}
          <PromptActionsMenu
            key={prompt.id}
            onEdit={bind(offered.onEditPrompt)}
            onEnhance={bind(offered.onEnhancePrompt)}
            onDuplicate={bind(offered.onDuplicatePrompt)}
            onDelete={bind(offered.onDeletePrompt)}
            isPublishedToCommunity={prompt.publishedToCommunityId !== null}
            isPublishedToTeam={prompt.publishedToTeamId !== null}
            onPublishToCommunity={bind(offered.onPublishToCommunity)}
            onUnpublishFromCommunity={bind(offered.onUnpublishFromCommunity)}
            onPublishToTeam={bind(offered.onPublishToTeam)}
            onUnpublishFromTeam={bind(offered.onUnpublishFromTeam)}
            showTeamOption={actions.showTeamOption}
          />
        </div>
      </div>
      <div className="prompt-preview">{promptPreview(prompt.content)}</div>
      {!grouped && prompt.tags.length > 0 && (
        <div className="prompt-item-footer">
          <div className="prompt-tags">
            {prompt.tags.map((tag, i) => (
              <span className="tag" key={i}>
                {tag}
              </span>
            ))}
          </div>
        </div>
      )}
    </div>
  );
});

/** The library list: search, sort and filter controls, grouped or flat list, keyboard driven. */
export function PaletteView(props: PaletteViewProps) {
  const { prompts, categories, searchQuery, sortOption, categoryFilter } = props;
  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [collapsed, setCollapsed] = useState(loadCollapsed);

  const grouped = isGrouped(searchQuery, categoryFilter);
  const groups = useMemo(() => (grouped ? cachedGroups(prompts) : null), [grouped, prompts]);
  // Rows are built only while grouping; a flat list is read in place (no copy per keystroke).
  const layout = useMemo(() => (groups ? cachedLayout(groups, collapsed) : null), [groups, collapsed]);
  const visible = layout ? layout.visible : prompts;
  const groupRows = layout ? layout.rows : null;
  const rowAt = useCallback(
    (i: number): Row => (groupRows ? groupRows[i] : { kind: "item", prompt: prompts[i], index: i }),
    [groupRows, prompts],
  );
  const rowOfIndex = useCallback(
    (index: number) => (groupRows ? groupRows.findIndex((row) => row.kind === "item" && row.index === index) : index),
    [groupRows],
  );

  // The selection starts over whenever what the list shows changes.
  const resetKey = [searchQuery, prompts.length, categoryFilter, sortOption, collapsed.size, [...collapsed].join("\u0000")].join("\u0001");
  const [selectionState, setSelectionState] = useState({ key: resetKey, index: 0 });
  const selection = selectionState.key === resetKey ? selectionState.index : 0;
  if (selectionState.key !== resetKey) setSelectionState({ key: resetKey, index: 0 });
  const select = useCallback((index: number) => setSelectionState((s) => ({ ...s, index })), []);

  // Sizes are read straight from the lists, with no row objects.
  const rowSize = useCallback(
    (i: number) => {
      if (!groupRows) return prompts[i].tags.length > 0 ? ROW_HEIGHT.itemWithTags : ROW_HEIGHT.item;
      const row = groupRows[i];
      if (row.kind === "item") return ROW_HEIGHT.item;
      return row.collapsed ? ROW_HEIGHT.headerCollapsed : ROW_HEIGHT.header;
    },
    [groupRows, prompts],
  );
  // The list's vertical padding lives in the rows' space, so scrolling to a row accounts for it.
  const virtual = useVirtualRows(listRef, groupRows ?? prompts, rowSize, { overscan: 2, padding: LIST_PADDING });
  const { scrollToRow } = virtual;

  useEffect(() => {
    if (visible.length === 0) return;
    const row = rowOfIndex(Math.min(selection, visible.length - 1));
    if (row >= 0) scrollToRow(row);
  }, [selection, visible.length, rowOfIndex, scrollToRow]);

  // The in-app keys recorded in the settings (or their defaults), read as the palette opens.
  const [keys] = useState(inAppKeys);
  const superKey = useSuperKey();
  // The window's keys, while no dialog or menu over the palette takes them. Enter and Delete act on the
  // list only while it has the keys (the list, or nothing, has the focus; Delete also from an empty
  // search box): on a focused button, Enter and Space press the button.
  useKeyLayer("view", (event) => {
    const list = visible;
    const active = document.activeElement;
    const focused = active === searchRef.current;
    const onList = active === listRef.current || active === null || active === document.body;
    const press = keyPressOf(event, superKey.current);
    const selected = list[Math.min(selection, list.length - 1)];
    const hasList = list.length > 0;
    const act = (action: () => void) => {
      event.preventDefault();
      action();
    };
    if (isChord(press, keys["new-prompt"])) act(() => props.onNewPrompt?.());
    else if (event.key === "Escape") act(() => void invoke("window.hide").catch(() => undefined));
    else if (event.key === "ArrowUp" && hasList && (!focused || props.searchQuery === ""))
      act(() => select(selection <= 0 ? list.length - 1 : selection - 1));
    else if (event.key === "ArrowDown" && hasList && (!focused || props.searchQuery === ""))
      act(() => select(selection >= list.length - 1 ? 0 : selection + 1));
    else if (event.key === "Enter" && hasList && onList) act(() => props.onSelectPrompt(selected));
    else if (isChord(press, keys["edit-prompt"]) && hasList) act(() => props.onEditPrompt?.(selected));
    else if (isChord(press, keys["pin-prompt"]) && hasList) act(() => props.onTogglePin(selected));
    else if (isChord(press, keys["delete-prompt"]) && hasList && (onList || (focused && props.searchQuery === "")))
      act(() => props.onDeletePrompt(selected));
  });
  useFocusHome(searchRef);

  // Summoning the window puts the focus back in the search box when nothing holds it (after a click
  // on an empty part of the palette, the page's focus is nowhere).
  useEffect(() => {
    const refocus = () => {
      if (document.visibilityState === "hidden" || dialogOpen()) return;
      const current = document.activeElement;
      if (!current || current === document.body) searchRef.current?.focus({ preventScroll: true });
    };
    window.addEventListener("focus", refocus);
    document.addEventListener("visibilitychange", refocus);
    return () => {
      window.removeEventListener("focus", refocus);
      document.removeEventListener("visibilitychange", refocus);
    };
  }, []);

  // Rows get one stable set of actions that calls the latest props, so a row re-renders only when its
  // own prompt, place or selection changes; the set changes when the offered destinations do.
  const latest = useRef(props);
  latest.current = props;
  const offeredKey = MENU_ACTIONS.map((name) => (props[name] ? "1" : "0")).join("") + (props.showTeamOption ? "t" : "");
  const rowActions = useMemo((): RowActions => {
    const offered: RowActions["offered"] = {};
    MENU_ACTIONS.forEach((name, i) => {
      if (offeredKey[i] === "1") offered[name] = (prompt) => latest.current[name]?.(prompt);
    });
    return {
      select,
      open: (prompt) => latest.current.onSelectPrompt(prompt),
      togglePin: (prompt) => latest.current.onTogglePin(prompt),
      offered,
      showTeamOption: offeredKey.endsWith("t"),
    };
  }, [offeredKey, select]);

  const toggleGroup = (category: string) => {
    const next = new Set(collapsed);
    if (next.has(category)) next.delete(category);
    else next.add(category);
    setCollapsed(next);
    saveCollapsed(next);
  };

  const categoryOptions: DropdownOption[] = [
    { value: "", label: "All", icon: <FolderIcon /> },
    ...categories.map((category) => ({ value: category, label: category, icon: <FolderOpenIcon /> })),
  ];

  const renderHeader = (group: PromptGroup, isCollapsed: boolean) => {
    const category = group.category;
    return (
      <div className="category-group">
        <button
          type="button"
          className={isCollapsed ? "category-header collapsed" : "category-header"}
          onClick={category === null ? undefined : () => toggleGroup(category)}
        >
          <span className="category-chevron">
            <ChevronIcon open={!isCollapsed} />
          </span>
          <span className="category-name">{category ?? UNCATEGORIZED}</span>
          <span className="category-count">{group.prompts.length}</span>
        </button>
      </div>
    );
  };

  return (
    <div className="palette">
      <div className="palette-header">
        <div className={categoryFilter !== null ? "search-wrapper filtered" : "search-wrapper"}>
          <input
            ref={searchRef}
            className="search-input"
            type="text"
            placeholder="Search prompts..."
            value={searchQuery}
            autoFocus
            spellCheck={false}
            onChange={(event) => props.onSearchChange(event.target.value)}
            onKeyDown={(event) => {
              // From the search box, Tab goes to the results (Shift+Tab from there reaches the controls).
              const plain = !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey;
              if (event.key === "Tab" && plain && visible.length > 0) {
                event.preventDefault();
                listRef.current?.focus();
              }
            }}
          />
          <div className="search-controls">
            <CompactDropdown options={SORT_OPTIONS} value={sortOption} onChange={props.onSortChange} title="Sort by" />
            {categories.length > 0 && (
              <CompactDropdown
                className={categoryFilter !== null ? "has-filter" : undefined}
                badge={categoryFilter ?? undefined}
                options={categoryOptions}
                value={categoryFilter ?? ""}
                onChange={(value) => props.onCategoryFilterChange(value === "" ? null : value)}
                title="Filter by category"
              />
            )}
          </div>
        </div>
        <div className="header-actions">
          {props.onNewPrompt && (
            <button type="button" className="btn-new" title="New (Ctrl+N)" onClick={props.onNewPrompt}>
              <PlusIcon size={16} strokeWidth={2.5} />
            </button>
          )}
          <PaletteOptionsMenu
            onImport={props.onImport}
            onExport={props.onExport}
            onShowTutorial={props.onShowTutorial}
            onSettings={props.onSettings}
            onNewPrompt={props.onNewPrompt}
            onSnippets={props.onSnippets}
            onCommunity={props.onCommunity}
            onTeamLibrary={props.onTeamLibrary}
            hasUpdate={props.hasUpdate}
          />
        </div>
      </div>

      <div className="prompt-list" ref={listRef} tabIndex={0} aria-label="Prompts">
        {prompts.length === 0 ? (
          <div className="empty-state">
            <p>No prompts found</p>
            {props.onNewPrompt && (
              <button type="button" className="btn btn-primary" onClick={props.onNewPrompt}>
                Create your first prompt
              </button>
            )}
            {props.onCommunity && (
              <button type="button" className="btn btn-secondary" onClick={props.onCommunity}>
                <GlobeIcon /> Explore Community
              </button>
            )}
          </div>
        ) : (
          <div className="prompt-list-rows" style={{ height: virtual.totalSize }}>
            {virtual.rows.map(({ index, start, size }) => {
              const row = rowAt(index);
              return (
                <div key={index} className="prompt-list-row" style={{ height: size, transform: `translateY(${start}px)` }}>
                  {row.kind === "header" ? renderHeader(row.group, row.collapsed) : (
                    <PromptRow prompt={row.prompt} index={row.index} selected={row.index === selection} grouped={grouped} actions={rowActions} />
                  )}
                </div>
              );
            })}
          </div>
        )}
      </div>

      <div className="palette-footer">
        <TipsCarousel />
        {props.onCommunity && (
          <button type="button" className="explore-link" onClick={props.onCommunity}>
            <GlobeIcon /> Explore public prompts
          </button>
        )}
      </div>
    </div>
  );
}
