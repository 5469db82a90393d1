import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Snippet } from "../../lib/data/database";
import { filterSnippets, validateSnippet } from "./snippetRules";
import { SnippetsManager, type SnippetFields } from "./SnippetsManager";

function snippet(id: string, name: string, fields: Partial<Snippet> = {}): Snippet {
  return { id, name, content: `content of ${name}`, description: null, category: null, createdAt: 1, updatedAt: 1, usageCount: 0, isPinned: false, ...fields };
}

const RULE = "Name must start with a letter or underscore, and contain only letters, numbers, underscores, or spaces";

describe("validateSnippet", () => {
  const existing = [snippet("s1", "Ctx"), snippet("s2", "sign off")];

  it.each([
    ["", "x", null, "Name is required"],
    ["   ", "x", null, "Name is required"],
    ["1abc", "x", null, RULE],
    ["my-ctx", "x", null, RULE],
    ["café", "x", null, RULE],
    ["ctx.v2", "x", null, RULE],
    ["my ctx", "x", null, null],
    ["_private", "x", null, null],
    ["  padded  ", "x", null, null],
    ["ctx", "   \n", null, "Content is required"],
    ["ctx", "x", null, 'A snippet named "ctx" already exists'],
    ["  SIGN OFF ", "x", null, 'A snippet named "SIGN OFF" already exists'],
    ["ctx", "x", "s1", null],
    ["sign off", "x", "s1", 'A snippet named "sign off" already exists'],
  ])("name %j, content %j, editing %j: %j", (name, content, editingId, error) => {
    expect(validateSnippet({ name, content }, existing, editingId)).toBe(error);
  });
});

describe("filterSnippets", () => {
  const list = [
    snippet("a", "project", { content: "Acme Corp", description: "Company context" }),
    snippet("b", "tone", { content: "Be kind" }),
    snippet("c", "sign", { content: "Regards" }),
  ];
  const names = (search: string) => filterSnippets(list, search).map((s) => s.name);

  it.each([
    ["", ["project", "tone", "sign"]],
    ["   ", ["project", "tone", "sign"]],
    ["TONE", ["tone"]],
    ["acme", ["project"]],
    ["company", ["project"]],
    ["tone ", []],
    ["e", ["project", "tone", "sign"]],
    ["zzz", []],
  ])("%j shows %j", (search, expected) => {
    expect(names(search)).toEqual(expected);
  });
});

describe("SnippetsManager", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function setup(snippets: Snippet[] = []) {
    const onBack = vi.fn();
    const onCreateSnippet = vi.fn(async (_fields: SnippetFields) => undefined as unknown);
    const onUpdateSnippet = vi.fn(async (_id: string, _fields: SnippetFields) => undefined as unknown);
    const onDeleteSnippet = vi.fn(async (_id: string) => undefined as unknown);
    const utils = render(
      <SnippetsManager snippets={snippets} onBack={onBack} onCreateSnippet={onCreateSnippet} onUpdateSnippet={onUpdateSnippet} onDeleteSnippet={onDeleteSnippet} />,
    );
    const q = <T extends Element>(selector: string) => utils.container.querySelector<T>(selector);
    const inputs = () => [...utils.container.querySelectorAll<HTMLInputElement>(".snippet-form-input")];
    const fill = (name: string | null, content: string | null, description: string | null = null) => {
      if (name !== null) fireEvent.change(inputs()[0], { target: { value: name } });
      if (content !== null) fireEvent.change(q(".snippet-form-textarea")!, { target: { value: content } });
      if (description !== null) fireEvent.change(inputs()[1], { target: { value: description } });
    };
    const submit = () => fireEvent.click(q(".snippet-form-actions .btn-primary")!);
    const error = () => q(".snippet-form-error")?.textContent ?? null;
    return { ...utils, q, onBack, onCreateSnippet, onUpdateSnippet, onDeleteSnippet, fill, submit, error };
  }

  it("shows the right empty text and focuses the search", () => {
    const view = setup();
    expect(view.q(".snippets-empty")!.textContent).toBe("No snippets yet. Create reusable text blocks to reference in your prompts with @{name}.");
    expect(document.activeElement).toBe(view.q(".snippets-search-input"));
    cleanup();
    const other = setup([snippet("a", "ctx")]);
    fireEvent.change(other.q(".snippets-search-input")!, { target: { value: "nothing" } });
    expect(other.q(".snippets-empty")!.textContent).toBe("No snippets match your search.");
  });

  it("draws a card per snippet with its reference, description, content as stored and usage", () => {
    const view = setup([
      snippet("a", "ctx", { description: "Context", content: "line 1\n  line 2", usageCount: 1 }),
      snippet("b", "bare"),
    ]);
    const cards = [...view.container.querySelectorAll(".snippet-card")];
    expect(cards.map((c) => c.querySelector(".snippet-card-name")!.textContent)).toEqual(["@{ctx}", "@{bare}"]);
    expect(cards[0].querySelector(".snippet-card-description")!.textContent).toBe("Context");
    expect(cards[0].querySelector(".snippet-card-content")!.textContent).toBe("line 1\n  line 2");
    expect(cards[0].querySelector(".snippet-card-usage")!.textContent).toBe("Used 1 times");
    expect(cards[1].querySelector(".snippet-card-description")).toBeNull();
    expect(cards[1].querySelector(".snippet-card-usage")).toBeNull();
  });

  it("creates with a trimmed name, the content as typed and no empty description, then shows the list", async () => {
    vi.useFakeTimers();
    const view = setup();
    fireEvent.click(view.q(".btn-new-snippet")!);
    await act(async () => vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(view.q(".snippet-form-input"));
    view.fill("  project_context ", "Acme builds rockets.  \n\n", "   ");
    expect(view.q(".snippet-form-hint")!.textContent).toBe("Used as @{project_context} in prompts");
    view.submit();
    await act(async () => undefined);
    expect(view.onCreateSnippet).toHaveBeenCalledWith({ name: "project_context", content: "Acme builds rockets.  \n\n", description: null });
    expect(view.q(".snippet-form")).toBeNull();
    expect(view.q(".snippets-search-input")).not.toBeNull();
  });

  it("shows one error at a time, refuses a name differing only in case, and clears it on typing", () => {
    const view = setup([snippet("a", "Ctx")]);
    fireEvent.click(view.q(".btn-new-snippet")!);
    view.submit();
    expect(view.error()).toBe("Name is required");
    view.fill("ctx", null);
    expect(view.error()).toBeNull();
    view.submit();
    expect(view.error()).toBe("Content is required");
    view.fill(null, "text");
    view.submit();
    expect(view.error()).toBe('A snippet named "ctx" already exists');
    view.fill(null, null, "a description");
    expect(view.error()).toBe('A snippet named "ctx" already exists');
    expect(view.onCreateSnippet).not.toHaveBeenCalled();
  });

  it("edits a snippet in place, accepts its own name in another case, and passes null for a cleared description", async () => {
    const view = setup([snippet("a", "Ctx", { description: "old" }), snippet("b", "other")]);
    fireEvent.click(view.container.querySelectorAll("[title='Edit']")[0]);
    const [name, description] = [...view.container.querySelectorAll<HTMLInputElement>(".snippet-form-input")];
    expect([name.value, description.value]).toEqual(["Ctx", "old"]);
    expect(view.q(".snippet-form-actions .btn-primary")!.textContent).toBe("Update");
    view.fill("ctx", null, "");
    view.submit();
    await act(async () => undefined);
    expect(view.onUpdateSnippet).toHaveBeenCalledWith("a", { name: "ctx", content: "content of Ctx", description: null });
    expect(view.onCreateSnippet).not.toHaveBeenCalled();
  });

  it.each([
    ["an error's message", new Error("UNIQUE constraint failed"), "UNIQUE constraint failed"],
    ["a fixed text for anything else", "bridge text", "Failed to save"],
  ])("keeps the form after a store failure, showing %s", async (_, failure, shown) => {
    const view = setup();
    view.onCreateSnippet.mockRejectedValueOnce(failure);
    fireEvent.click(view.q(".btn-new-snippet")!);
    view.fill("name", "content");
    view.submit();
    await act(async () => undefined);
    expect(view.error()).toBe(shown);
    expect(view.q<HTMLInputElement>(".snippet-form-input")!.value).toBe("name");
    expect(view.q<HTMLButtonElement>(".snippet-form-actions .btn-primary")!.disabled).toBe(false);
  });

  it("cannot save one form twice while the store works", async () => {
    const view = setup();
    let finish: () => void = () => undefined;
    view.onCreateSnippet.mockImplementationOnce(() => new Promise<unknown>((resolve) => (finish = () => resolve(undefined))));
    fireEvent.click(view.q(".btn-new-snippet")!);
    view.fill("name", "content");
    view.submit();
    const button = view.q<HTMLButtonElement>(".snippet-form-actions .btn-primary")!;
    expect([button.textContent, button.disabled]).toEqual(["Saving...", true]);
    view.submit();
    await act(async () => finish());
    expect(view.onCreateSnippet).toHaveBeenCalledTimes(1);
  });

  it("deletes at once without asking, and keeps the card when the store fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const view = setup([snippet("a", "ctx")]);
    view.onDeleteSnippet.mockRejectedValueOnce(new Error("locked"));
    fireEvent.click(screen.getByTitle("Delete"));
    await act(async () => undefined);
    expect(view.onDeleteSnippet).toHaveBeenCalledWith("a");
    expect(view.container.querySelectorAll(".snippet-card")).toHaveLength(1);
  });

  it("Escape closes the form first, keeping the search, then leaves the view", () => {
    const view = setup([snippet("a", "ctx"), snippet("b", "tone")]);
    fireEvent.change(view.q(".snippets-search-input")!, { target: { value: "ton" } });
    fireEvent.click(view.q(".btn-new-snippet")!);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(view.q(".snippet-form")).toBeNull();
    expect(view.onBack).not.toHaveBeenCalled();
    expect(view.q<HTMLInputElement>(".snippets-search-input")!.value).toBe("ton");
    expect(view.container.querySelectorAll(".snippet-card")).toHaveLength(1);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(view.onBack).toHaveBeenCalledTimes(1);
  });

  it("turns an edit form into an empty creation form with New", () => {
    const view = setup([snippet("a", "ctx")]);
    fireEvent.click(screen.getByTitle("Edit"));
    fireEvent.click(view.q(".btn-new-snippet")!);
    expect(view.q<HTMLInputElement>(".snippet-form-input")!.value).toBe("");
    expect(view.q(".snippet-form-actions .btn-primary")!.textContent).toBe("Create");
  });
});
