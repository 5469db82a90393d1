import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Prompt } from "../../lib/data/database";
import { derivePromptList } from "./list";
import { makePrompt } from "../../lib/data/records.testutil";
import { PaletteView, type PaletteViewProps } from "./PaletteView";
import { buildTips } from "./TipsCarousel";
import { giveWindowSize, installFakeShell, type FakeShell } from "../../lib/view.testutil";
import { Modal } from "../../lib/layers/Modal";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  giveWindowSize();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
});

const library: Prompt[] = [
  makePrompt({ id: "w1", title: "Email reply", category: "Work", updatedAt: 5 }),
  makePrompt({ id: "n1", title: "Loose note", updatedAt: 4 }),
  makePrompt({ id: "a1", title: "Apple pie", category: "apple", updatedAt: 3 }),
  makePrompt({ id: "w2", title: "Weekly report {{week}}", content: "Report for {{week}}", category: "Work", updatedAt: 2, tags: ["status"] }),
];

type Callbacks = Pick<PaletteViewProps, "onSelectPrompt" | "onTogglePin" | "onDeletePrompt" | "onDuplicatePrompt">;

function Harness({ prompts, callbacks, extra }: { prompts: Prompt[]; callbacks: Callbacks; extra?: Partial<PaletteViewProps> }) {
  const [searchQuery, setSearch] = useState("");
  const [categoryFilter, setFilter] = useState<string | null>(null);
  const [sortOption, setSort] = useState("favorites");
  const derived = derivePromptList({ prompts, searchQuery, categoryFilter, sortOption });
  const categories = [...new Set(prompts.map((p) => p.category).filter((c): c is string => !!c))].sort();
  return (
    <PaletteView prompts={derived} categories={categories} searchQuery={searchQuery} sortOption={sortOption} categoryFilter={categoryFilter}
      onSearchChange={setSearch} onSortChange={setSort} onCategoryFilterChange={setFilter} {...callbacks} {...extra} />
  );
}

function setup(prompts = library, extra?: Partial<PaletteViewProps>) {
  const callbacks = { onSelectPrompt: vi.fn(), onTogglePin: vi.fn(), onDeletePrompt: vi.fn(), onDuplicatePrompt: vi.fn() };
  const utils = render(<Harness prompts={prompts} callbacks={callbacks} extra={extra} />);
  const search = () => utils.container.querySelector<HTMLInputElement>(".search-input")!;
  const selected = () => utils.container.querySelector(".prompt-item.selected .prompt-title")?.textContent;
  const titles = () => [...utils.container.querySelectorAll(".prompt-title")].map((e) => e.textContent);
  const key = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(document.activeElement ?? window, { key, ...init });
  return { ...utils, ...callbacks, search, selected, titles, key };
}

describe("PaletteView grouping", () => {
  it("groups by category in collation order with the uncategorised last", () => {
    const view = setup();
    const headers = [...view.container.querySelectorAll(".category-header")].map((h) => [h.querySelector(".category-name")!.textContent, h.querySelector(".category-count")!.textContent]);
    expect(headers).toEqual([["apple", "1"], ["Work", "2"], ["Uncategorized", "1"]]);
    expect(view.titles()).toEqual(["Apple pie", "Email reply", "Weekly report {{week}}", "Loose note"]);
    expect(view.container.querySelector(".prompt-preview")!.textContent).toBe("");
    expect(view.container.querySelector(".category-badge")).toBeNull();
  });

  it("collapses a group and remembers it; the uncategorised header does nothing", () => {
    const view = setup();
    fireEvent.click(screen.getByText("Work").closest("button")!);
    expect(view.titles()).toEqual(["Apple pie", "Loose note"]);
    expect(JSON.parse(localStorage.getItem("collapsedCategories")!)).toEqual(["Work"]);
    expect(screen.getByText("Work").closest("button")!.className).toBe("category-header collapsed");
    fireEvent.click(screen.getByText("Uncategorized").closest("button")!);
    expect(view.titles()).toEqual(["Apple pie", "Loose note"]);
    cleanup();
    const again = setup();
    expect(again.titles()).toEqual(["Apple pie", "Loose note"]);
  });

  it.each(["not json", "{\"a\":1}", "42"])("reads an unusable collapsed set %j as empty", (stored) => {
    localStorage.setItem("collapsedCategories", stored);
    expect(setup().titles()).toHaveLength(4);
  });

  it("shows a flat list with badges and tags while searching", () => {
    const view = setup();
    fireEvent.change(view.search(), { target: { value: "re" } });
    expect(view.container.querySelector(".category-header")).toBeNull();
    expect(view.titles()).toEqual(["Email reply", "Weekly report {{week}}"]);
    expect([...view.container.querySelectorAll(".category-badge")].map((b) => b.textContent)).toEqual(["Work", "Work"]);
    expect(view.container.querySelector(".tag")!.textContent).toBe("status");
    expect(view.container.querySelectorAll(".prompt-preview")[1].textContent).toBe("Report for ___");
  });

  it("shows the empty state without entries that lead nowhere", () => {
    const view = setup();
    fireEvent.change(view.search(), { target: { value: "zzz" } });
    expect(screen.getByText("No prompts found")).toBeTruthy();
    expect(screen.queryByText("Create your first prompt")).toBeNull();
    cleanup();
    const onNewPrompt = vi.fn();
    setup([], { onNewPrompt });
    fireEvent.click(screen.getByText("Create your first prompt"));
    expect(onNewPrompt).toHaveBeenCalled();
  });

  it("lists categories in store order in the filter and hides it without categories", () => {
    const view = setup();
    fireEvent.click(screen.getByTitle("Filter by category"));
    expect([...view.container.querySelectorAll(".compact-dropdown-item")].map((i) => i.textContent)).toEqual(["All", "Work", "apple"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "apple" }));
    expect(view.titles()).toEqual(["Apple pie"]);
    expect(view.container.querySelector(".has-filter .compact-dropdown-badge")!.textContent).toBe("apple");
    cleanup();
    const bare = setup([makePrompt({ id: "x" })]);
    expect(bare.container.querySelector('[title="Filter by category"]')).toBeNull();
  });
});

describe("PaletteView keys", () => {
  it("moves with the arrows while the search box is empty, wrapping at both ends", () => {
    const view = setup();
    expect(document.activeElement).toBe(view.search());
    expect(view.selected()).toBe("Apple pie");
    view.key("ArrowUp");
    expect(view.selected()).toBe("Loose note");
    view.key("ArrowDown");
    expect(view.selected()).toBe("Apple pie");
    view.key("ArrowDown");
    expect(view.selected()).toBe("Email reply");
  });

  it("leaves the arrows and Enter to typing, and opens after the focus left the box", () => {
    const view = setup();
    fireEvent.change(view.search(), { target: { value: "e" } });
    view.key("ArrowDown");
    expect(view.selected()).toBe("Email reply");
    view.key("Enter");
    view.key("Delete");
    expect(view.onSelectPrompt).not.toHaveBeenCalled();
    expect(view.onDeletePrompt).not.toHaveBeenCalled();
    act(() => view.search().blur());
    view.key("ArrowDown");
    view.key("Enter");
    expect(view.onSelectPrompt).toHaveBeenCalledWith(expect.objectContaining({ title: "Loose note" }));
    view.key("Delete");
    expect(view.onDeletePrompt).toHaveBeenCalledWith(expect.objectContaining({ title: "Loose note" }));
  });

  it("pins with Ctrl+P, keeps Ctrl+N and Escape global, and ignores Shift letters", () => {
    const onNewPrompt = vi.fn();
    const view = setup(library, { onNewPrompt });
    view.key("p", { ctrlKey: true });
    expect(view.onTogglePin).toHaveBeenCalledWith(expect.objectContaining({ title: "Apple pie" }));
    view.key("P", { ctrlKey: true, shiftKey: true });
    expect(view.onTogglePin).toHaveBeenCalledTimes(1);
    view.key("n", { metaKey: true });
    expect(onNewPrompt).toHaveBeenCalledTimes(1);
    view.key("Escape");
    return Promise.resolve().then(() => expect(shell.commands()).toEqual(["window.hide"]));
  });

  it("acts on the in-app keys recorded in the settings, and no longer on the keys they replaced", () => {
    localStorage.setItem("shortcuts", JSON.stringify({ "new-prompt": "Ctrl+Shift+N", "edit-prompt": "Ctrl+K", "pin-prompt": "Alt+1", "delete-prompt": "Ctrl+D" }));
    const onNewPrompt = vi.fn();
    const onEditPrompt = vi.fn();
    const view = setup(library, { onNewPrompt, onEditPrompt });
    act(() => view.search().blur());
    for (const [key, init] of [["n", { ctrlKey: true }], ["e", { ctrlKey: true }], ["p", { ctrlKey: true }], ["Delete", {}]] as const)
      view.key(key, init);
    expect([onNewPrompt, onEditPrompt, view.onTogglePin, view.onDeletePrompt].map((action) => action.mock.calls.length)).toEqual([0, 0, 0, 0]);
    view.key("N", { ctrlKey: true, shiftKey: true, code: "KeyN" });
    view.key("k", { ctrlKey: true, code: "KeyK" });
    view.key("!", { altKey: true, shiftKey: false, code: "Digit1" });
    view.key("d", { ctrlKey: true, code: "KeyD" });
    expect(onNewPrompt).toHaveBeenCalledTimes(1);
    expect(onEditPrompt).toHaveBeenCalledWith(expect.objectContaining({ title: "Apple pie" }));
    expect(view.onTogglePin).toHaveBeenCalledWith(expect.objectContaining({ title: "Apple pie" }));
    expect(view.onDeletePrompt).toHaveBeenCalledWith(expect.objectContaining({ title: "Apple pie" }));
  });

  it("acts on nothing but Ctrl+N and Escape when every group is collapsed", () => {
    localStorage.setItem("collapsedCategories", JSON.stringify(["Work", "apple"]));
    const view = setup(library.filter((p) => p.category !== null));
    expect(view.titles()).toEqual([]);
    expect(view.container.querySelectorAll(".category-header")).toHaveLength(2);
    act(() => view.search().blur());
    view.key("Enter");
    view.key("p", { ctrlKey: true });
    view.key("Delete");
    expect(view.onSelectPrompt).not.toHaveBeenCalled();
    expect(view.onTogglePin).not.toHaveBeenCalled();
    expect(view.onDeletePrompt).not.toHaveBeenCalled();
  });

  it("acts on no key while a dialog is open over it, and on every key again once it closed", async () => {
    const view = setup();
    fireEvent.keyDown(view.search(), { key: "Tab" });
    view.search().blur();
    const dialog = render(
      <Modal className="confirm-modal" onDismiss={() => undefined}>
        <input className="dialog-field" />
      </Modal>,
    );
    const field = dialog.container.querySelector("input")!;
    field.focus();
    for (const key of ["ArrowDown", "Enter", "Delete", "Escape"]) fireEvent.keyDown(field, { key });
    fireEvent.keyDown(field, { key: "p", ctrlKey: true });
    expect(view.selected()).toBe("Apple pie");
    expect(view.onSelectPrompt).not.toHaveBeenCalled();
    expect(view.onDeletePrompt).not.toHaveBeenCalled();
    expect(view.onTogglePin).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(shell.commands()).toEqual([]);

    dialog.unmount();
    fireEvent.keyDown(document.body, { key: "Delete" });
    expect(view.onDeletePrompt).toHaveBeenCalledWith(expect.objectContaining({ id: "a1" }));
  });

  // A focused control gets its own Enter and Space (the key is not taken); Delete asks nothing there.
  it.each<[string, string]>([
    ["the options button", ".options-trigger"],
    ["the new-prompt button", ".btn-new"],
    ["the sort button", '[title="Sort by"]'],
    ["the filter button", '[title="Filter by category"]'],
    ["a group header", ".category-header"],
    ["a card's actions button", ".btn-actions-trigger"],
    ["a card's pin button", ".btn-pin"],
    ["the footer's link", ".explore-link"],
  ])("leaves Enter, Space and Delete on %s to it", (_name, selector) => {
    const view = setup(library, { onNewPrompt: vi.fn(), onCommunity: vi.fn() });
    const control = view.container.querySelector<HTMLElement>(selector)!;
    control.focus();
    expect(document.activeElement).toBe(control);
    expect(["Enter", " ", "Delete"].map((key) => fireEvent.keyDown(control, { key }))).toEqual([true, true, true]);
    expect(view.onSelectPrompt).not.toHaveBeenCalled();
    expect(view.onDeletePrompt).not.toHaveBeenCalled();
  });

  it("Tab from the search box reaches the list, where Enter opens and Delete asks", () => {
    const view = setup();
    fireEvent.change(view.search(), { target: { value: "re" } });
    view.key("Tab");
    const list = view.container.querySelector(".prompt-list");
    expect(document.activeElement).toBe(list);
    view.key("ArrowDown");
    view.key("Enter");
    expect(view.onSelectPrompt).toHaveBeenCalledWith(expect.objectContaining({ title: "Weekly report {{week}}" }));
    view.key("Delete");
    expect(view.onDeletePrompt).toHaveBeenCalledWith(expect.objectContaining({ title: "Weekly report {{week}}" }));
    // Shift+Tab is left to the page: back toward the controls.
    view.search().focus();
    expect(view.key("Tab", { shiftKey: true })).toBe(true);
  });

  it("asks to delete from the search box only while it is empty, where Delete has nothing to erase", () => {
    const view = setup();
    view.key("Delete");
    expect(view.onDeletePrompt).toHaveBeenCalledWith(expect.objectContaining({ title: "Apple pie" }));
    fireEvent.change(view.search(), { target: { value: "e" } });
    expect(view.key("Delete")).toBe(true);
    expect(view.onDeletePrompt).toHaveBeenCalledTimes(1);
  });

  it("gives the focus to the search box when a dialog closes and what opened it has gone", async () => {
    const view = setup();
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    const dialog = render(<Modal className="confirm-modal" onDismiss={() => undefined}>text</Modal>);
    opener.remove();
    dialog.unmount();
    await Promise.resolve();
    expect(document.activeElement).toBe(view.search());
  });

  it("leaves Enter to an open menu: it presses the menu's entry, not the selected prompt", () => {
    const view = setup();
    fireEvent.click(screen.getByTitle("Sort by"));
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Favorites" }));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Name" }));
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(view.onSelectPrompt).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(view.container.querySelector(".compact-dropdown-menu")).toBeNull();
    expect(document.activeElement).toBe(screen.getByTitle("Sort by"));
    return Promise.resolve().then(() => expect(shell.commands()).toEqual([]));
  });

  it("puts the focus back in the search box when the window is shown again after a click left it nowhere", () => {
    const view = setup();
    view.search().blur();
    expect(document.activeElement).toBe(document.body);
    fireEvent.focus(window);
    expect(document.activeElement).toBe(view.search());

    // A field the user moved to keeps the focus.
    const pin = view.container.querySelector<HTMLButtonElement>(".btn-pin")!;
    pin.focus();
    fireEvent.focus(window);
    expect(document.activeElement).toBe(pin);
  });

  it("selects on hover, opens on click, and a pin click does not open", () => {
    const view = setup();
    const item = screen.getByText("Loose note").closest(".prompt-item")!;
    fireEvent.mouseEnter(item);
    expect(view.selected()).toBe("Loose note");
    fireEvent.click(item.querySelector(".btn-pin")!);
    expect(view.onTogglePin).toHaveBeenCalledTimes(1);
    expect(view.onSelectPrompt).not.toHaveBeenCalled();
    fireEvent.click(item);
    expect(view.onSelectPrompt).toHaveBeenCalledWith(expect.objectContaining({ id: "n1" }));
  });

  it("goes back to the first item when the sort changes", () => {
    const view = setup();
    view.key("ArrowDown");
    expect(view.selected()).toBe("Email reply");
    fireEvent.click(screen.getByTitle("Sort by"));
    fireEvent.click(screen.getByText("Name"));
    expect(view.selected()).toBe("Apple pie");
  });
});

describe("PaletteView menus", () => {
  it("offers only the actions it was given, without opening the item", () => {
    const view = setup();
    const item = screen.getByText("Loose note").closest(".prompt-item")!;
    fireEvent.click(item.querySelector(".btn-actions-trigger")!);
    const entries = [...item.querySelectorAll(".prompt-actions-dropdown button")].map((b) => b.textContent);
    expect(entries).toEqual(["Duplicate", "Delete"]);
    expect(item.querySelectorAll(".prompt-actions-divider")).toHaveLength(1);
    fireEvent.click(screen.getByText("Duplicate"));
    expect(view.onDuplicatePrompt).toHaveBeenCalledWith(expect.objectContaining({ id: "n1" }));
    expect(view.onSelectPrompt).not.toHaveBeenCalled();
    expect(item.querySelector(".prompt-actions-dropdown")).toBeNull();
  });

  it("keeps a row's menu with its prompt as the list changes, and offers destinations given later", () => {
    const callbacks = { onSelectPrompt: vi.fn(), onTogglePin: vi.fn(), onDeletePrompt: vi.fn(), onDuplicatePrompt: vi.fn() };
    const view = render(<Harness prompts={library} callbacks={callbacks} />);
    const row = (title: string) => screen.getByText(title).closest(".prompt-item")!;
    const entries = (title: string) => {
      fireEvent.click(row(title).querySelector(".btn-actions-trigger")!);
      return [...row(title).querySelectorAll(".prompt-actions-dropdown button")].map((b) => b.textContent);
    };
    expect(entries("Email reply")).toEqual(["Duplicate", "Delete"]);
    // The search puts "Weekly report" in the place "Email reply" had: the open menu does not move to it.
    fireEvent.change(view.container.querySelector(".search-input")!, { target: { value: "e" } });
    expect(view.container.querySelector(".prompt-actions-dropdown")).toBeNull();

    const onPublishToTeam = vi.fn();
    view.rerender(<Harness prompts={library} callbacks={callbacks} extra={{ onPublishToTeam, showTeamOption: true }} />);
    expect(entries("Weekly report {{week}}")).toEqual(["Duplicate", "Publish to Team", "Delete"]);
    fireEvent.click(screen.getByText("Publish to Team"));
    expect(onPublishToTeam).toHaveBeenCalledWith(expect.objectContaining({ id: "w2" }));
  });

  it("hides the options menu until it has a destination, and closes it on an outside press", () => {
    const view = setup();
    expect(view.container.querySelector(".options-trigger")).toBeNull();
    cleanup();
    const onSettings = vi.fn();
    const withMenu = setup(library, { onSettings, hasUpdate: true });
    fireEvent.click(screen.getByTitle("Options"));
    expect(withMenu.container.querySelector(".update-dot")).not.toBeNull();
    expect(screen.getByText("Update")).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(withMenu.container.querySelector(".options-dropdown")).toBeNull();
  });
});

describe("tips", () => {
  it("use the recorded in-app keys, defaults for absent or empty ones", () => {
    localStorage.setItem("shortcuts", JSON.stringify({ "new-prompt": "Ctrl+K", "pin-prompt": "" }));
    expect(buildTips()).toEqual([
      "Ctrl+K: New prompt",
      "Use {{var}} for dynamic fields",
      "Ctrl+P: Pin/Unpin",
      "Escape: Hide window",
      "Ctrl+E: Edit prompt",
    ]);
  });
});
