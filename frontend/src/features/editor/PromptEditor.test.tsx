import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PromptHistoryEntry } from "../../lib/data/database";
import { installFakeRecognizer, removeFakeRecognizer } from "../../lib/speech.testutil";
import type { PromptDraft, PublishChoices } from "./editorRules";
import { PromptEditor, type HistoryPanelSlot, type PromptEditorProps } from "./PromptEditor";
import { makePrompt } from "../../lib/data/records.testutil";
import { SERVICE_SETTINGS_ANSWER, deferred, fail, ok, stubService, type Reply } from "../../lib/remote/service.testutil";
import { flush, installFakeShell } from "../../lib/view.testutil";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeRecognizer();
});

function setup(extra: Partial<PromptEditorProps> = {}) {
  const onSave = vi.fn<(draft: PromptDraft, choices: PublishChoices) => void>();
  const onCancel = vi.fn();
  const props: PromptEditorProps = { categories: [], initialContent: "", snippets: [], onSave, onCancel, ...extra };
  const utils = render(<PromptEditor {...props} />);
  const q = <T extends Element>(selector: string) => utils.container.querySelector<T>(selector);
  const textarea = () => q<HTMLTextAreaElement>(".content-textarea")!;
  const title = () => q<HTMLInputElement>(".title-input")!;
  const saveButton = () => q<HTMLButtonElement>(".btn-save")!;
  return { ...utils, q, onSave, onCancel, textarea, title, saveButton };
}

const type = (field: Element, value: string) => fireEvent.change(field, { target: { value } });
const lastDraft = (onSave: ReturnType<typeof setup>["onSave"]) => onSave.mock.calls.at(-1)![0];

describe("PromptEditor fields", () => {
  it("opens a new prompt with the captured text, focused on an empty title, and saves once titled", () => {
    const editor = setup({ initialContent: "abc" });
    expect(editor.textarea().value).toBe("abc");
    expect(editor.title().value).toBe("");
    expect(document.activeElement).toBe(editor.title());
    expect(editor.saveButton().disabled).toBe(true);
    fireEvent.click(editor.saveButton());
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    expect(editor.onSave).not.toHaveBeenCalled();

    type(editor.title(), "  Captured  ");
    expect(editor.saveButton().disabled).toBe(false);
    fireEvent.click(editor.saveButton());
    expect(editor.onSave).toHaveBeenCalledTimes(1);
    expect(editor.onSave.mock.calls[0]).toEqual([
      { title: "Captured", content: "abc", tags: [], category: null, optionalBlocks: [], publishedToCommunityId: null, publishedToTeamId: null, teamId: null },
      { publishToTeam: false, publishToCommunity: false, wasPublishedToTeam: false, wasPublishedToCommunity: false },
    ]);
  });

  it("prefers the prompt's content over the initial content, and keeps its tags on save", () => {
    const prompt = makePrompt({ id: "p1", title: "T", content: "stored", tags: ["imported"], category: "Dev" });
    const editor = setup({ prompt, initialContent: "captured" });
    expect(editor.textarea().value).toBe("stored");
    fireEvent.click(editor.saveButton());
    expect(lastDraft(editor.onSave)).toMatchObject({ id: "p1", tags: ["imported"], category: "Dev", content: "stored" });
  });

  it("saves with Ctrl+S or Cmd+S what the button would save, with Caps Lock too, but not with Shift", () => {
    const editor = setup({ prompt: makePrompt({ id: "p1", title: "T", content: "c", category: "Dev" }) });
    fireEvent.click(editor.q(".category-select-clear")!);
    fireEvent.keyDown(window, { key: "S", ctrlKey: true, shiftKey: true });
    fireEvent.keyDown(window, { key: "s", ctrlKey: true, altKey: true });
    expect(editor.onSave).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    fireEvent.keyDown(window, { key: "s", metaKey: true });
    fireEvent.keyDown(window, { key: "S", ctrlKey: true, code: "KeyS" });
    expect(editor.onSave).toHaveBeenCalledTimes(3);
    expect(lastDraft(editor.onSave).category).toBeNull();
  });

  it("leaves through Escape or the back button without saving", () => {
    const editor = setup({ initialContent: "x" });
    type(editor.title(), "t");
    fireEvent.keyDown(editor.title(), { key: "Escape" });
    fireEvent.click(editor.q(".btn-back")!);
    expect(editor.onCancel).toHaveBeenCalledTimes(2);
    expect(editor.onSave).not.toHaveBeenCalled();
  });
});

describe("PromptEditor refusals", () => {
  it.each([
    ["a title over 1,000 characters", { title: "t".repeat(1001) }, "The title is too long: at most 1,000 characters."],
    ["content over 1 MiB", { content: "é".repeat(600_000) }, "The content is too large: at most 1 MiB."],
    ["201 tags it came with", { tags: Array.from({ length: 201 }, (_, i) => `t${i}`) }, "The prompt has too many tags: at most 200, of at most 1,000 characters each."],
  ])("refuses to save %s and says why until a field changes", (_label, fields, message) => {
    const editor = setup({ prompt: makePrompt({ id: "p1", title: "T", content: "c", ...fields }) });
    fireEvent.click(editor.saveButton());
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    expect(editor.onSave).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe(message);
    type(editor.textarea(), "short");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a prompt at the caps saves", () => {
    const editor = setup({ prompt: makePrompt({ id: "p1", title: "é".repeat(1000), content: "c".repeat(1024 * 1024) }) });
    fireEvent.click(editor.saveButton());
    expect(editor.onSave).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("PromptEditor insertions", () => {
  it("shows the toolbar only while the content has text", () => {
    const editor = setup({ snippets: [{ name: "sig", description: null }] });
    expect(editor.q(".editor-toolbar")).toBeNull();
    expect(editor.q(".textarea-placeholder-actions")).not.toBeNull();
    type(editor.textarea(), "   ");
    expect(editor.q(".editor-toolbar")).toBeNull();
    type(editor.textarea(), "x");
    expect(editor.q(".editor-toolbar")).not.toBeNull();
    expect(editor.q(".textarea-placeholder-actions")).toBeNull();
  });

  it("numbers variables per editor and puts the caret after each", async () => {
    vi.useFakeTimers();
    const editor = setup({ initialContent: "A  B" });
    editor.textarea().setSelectionRange(2, 2);
    fireEvent.click(screen.getByText("Variable"));
    await act(async () => vi.advanceTimersByTime(0));
    expect(editor.textarea().value).toBe("A {{variable_1}} B");
    expect(document.activeElement).toBe(editor.textarea());
    expect(editor.textarea().selectionStart).toBe(16);
    fireEvent.click(screen.getByText("Variable"));
    await act(async () => vi.advanceTimersByTime(0));
    expect(editor.textarea().value).toBe("A {{variable_1}}{{variable_2}} B");
    expect(editor.textarea().selectionEnd).toBe(30);

    cleanup();
    const fresh = setup({ initialContent: "{{variable_1}}" });
    fresh.textarea().setSelectionRange(0, 0);
    fireEvent.click(screen.getByText("Variable"));
    expect(fresh.textarea().value).toBe("{{variable_1}}{{variable_1}}");
  });

  it("replaces the selected word by the chosen snippet's reference and closes the picker", () => {
    const editor = setup({
      initialContent: "Sign with NAME please",
      snippets: [
        { name: "signature", description: "My sign-off" },
        { name: "ctx", description: null },
      ],
    });
    editor.textarea().setSelectionRange(10, 14);
    fireEvent.click(screen.getByText("Snippet"));
    const items = [...editor.container.querySelectorAll(".snippet-picker-item")].map((item) => item.textContent);
    expect(items).toEqual(["@{signature}My sign-off", "@{ctx}"]);
    fireEvent.click(screen.getByText("@{signature}"));
    expect(editor.textarea().value).toBe("Sign with @{signature} please");
    expect(editor.q(".snippet-picker")).toBeNull();
  });

  it("closes the picker on a press outside it, and on Escape before leaving", () => {
    const editor = setup({ initialContent: "x", snippets: [{ name: "s", description: null }] });
    fireEvent.click(screen.getByText("Snippet"));
    fireEvent.pointerDown(editor.q(".snippet-picker-item")!);
    expect(editor.q(".snippet-picker")).not.toBeNull();
    fireEvent.pointerDown(editor.textarea());
    expect(editor.q(".snippet-picker")).toBeNull();
    fireEvent.click(screen.getByText("Snippet"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(editor.q(".snippet-picker")).toBeNull();
    expect(editor.onCancel).not.toHaveBeenCalled();
  });

  it("lets the keyboard choose a snippet: the picker's entries take the focus and Enter inserts one", () => {
    const editor = setup({ initialContent: "x", snippets: [{ name: "a", description: null }, { name: "b", description: "Bee" }] });
    editor.textarea().setSelectionRange(1, 1);
    fireEvent.click(screen.getByText("Snippet"));
    const entries = [...editor.container.querySelectorAll<HTMLButtonElement>(".snippet-picker-item")];
    expect(document.activeElement).toBe(entries[0]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(entries[1]);
    // A focused entry is a button: Enter presses it.
    fireEvent.click(document.activeElement!);
    expect(editor.textarea().value).toBe("x@{b}");
    expect(editor.q(".snippet-picker")).toBeNull();
  });

  it("offers no snippet button when there are no snippets", () => {
    setup({ initialContent: "x" });
    expect(screen.queryByText("Snippet")).toBeNull();
  });
});

describe("PromptEditor optional blocks", () => {
  it("adds, edits, switches and removes blocks; saving drops the incomplete ones", () => {
    const editor = setup({ initialContent: "body" });
    type(editor.title(), "T");
    fireEvent.click(screen.getByText("☑ Optional"));
    fireEvent.click(screen.getByText("☑ Optional"));
    fireEvent.click(screen.getByText("☑ Optional"));
    const rows = () => [...editor.container.querySelectorAll(".block-row")];
    expect(rows()).toHaveLength(3);
    type(rows()[0].querySelector(".block-title-input")!, " Tone ");
    type(rows()[0].querySelector(".block-content-input")!, " Be formal. ");
    type(rows()[1].querySelector(".block-title-input")!, "Only a title");
    type(rows()[2].querySelector(".block-title-input")!, "Removed");
    type(rows()[2].querySelector(".block-content-input")!, "gone");
    fireEvent.click(rows()[2].querySelector(".btn-remove-block")!);
    const first = rows()[0].querySelector(".btn-block-default")!;
    expect([first.textContent, first.className, (first as HTMLElement).title]).toEqual(["☑", "btn-block-default enabled", "Enabled by default when using"]);
    fireEvent.click(first);
    expect([first.textContent, first.className, (first as HTMLElement).title]).toEqual(["☐", "btn-block-default", "Disabled by default when using"]);
    fireEvent.click(editor.saveButton());
    expect(lastDraft(editor.onSave).optionalBlocks).toEqual([{ title: " Tone ", content: " Be formal. ", defaultEnabled: false }]);
  });

  it("shows blocks without a flag as on, and one press turns them off", () => {
    const prompt = makePrompt({ id: "p", title: "T", content: "c", optionalBlocks: [{ title: "A", content: "a" }, { title: "B", content: "b", defaultEnabled: false }] });
    const editor = setup({ prompt });
    const switches = [...editor.container.querySelectorAll(".btn-block-default")];
    expect(switches.map((s) => s.textContent)).toEqual(["☑", "☐"]);
    fireEvent.click(switches[0]);
    fireEvent.click(switches[1]);
    fireEvent.click(editor.saveButton());
    expect(lastDraft(editor.onSave).optionalBlocks).toEqual([
      { title: "A", content: "a", defaultEnabled: false },
      { title: "B", content: "b", defaultEnabled: true },
    ]);
    expect(prompt.optionalBlocks[0]).toEqual({ title: "A", content: "a" });
  });
});

describe("PromptEditor category picker", () => {
  it("chooses a preset, creates a new category with Enter, and closes only its list on Escape", () => {
    const editor = setup({ initialContent: "c", categories: ["Mine"] });
    type(editor.title(), "T");
    fireEvent.click(editor.q(".category-select-trigger")!);
    expect(document.activeElement).toBe(editor.q(".category-select-search"));
    fireEvent.click(screen.getByText("SEO"));
    expect(editor.q(".category-select-value")!.textContent).toBe("SEO");
    expect(editor.q(".category-select-dropdown")).toBeNull();

    fireEvent.click(editor.q(".category-select-trigger")!);
    expect(editor.q(".category-select-item.selected")!.textContent).toBe("SEO");
    type(editor.q(".category-select-search")!, "  Research notes ");
    expect(editor.q(".category-select-new")!.textContent).toBe('+Create "Research notes"');
    fireEvent.keyDown(editor.q(".category-select-search")!, { key: "Enter" });
    expect(editor.q(".category-select-value")!.textContent).toBe("Research notes");

    fireEvent.click(editor.q(".category-select-trigger")!);
    type(editor.q(".category-select-search")!, "zzz");
    fireEvent.keyDown(editor.q(".category-select-search")!, { key: "Escape" });
    expect(editor.q(".category-select-dropdown")).toBeNull();
    expect(editor.onCancel).not.toHaveBeenCalled();
    fireEvent.click(editor.q(".category-select-trigger")!);
    expect(editor.q<HTMLInputElement>(".category-select-search")!.value).toBe("");

    fireEvent.pointerDown(editor.title());
    expect(editor.q(".category-select-dropdown")).toBeNull();
    fireEvent.click(editor.saveButton());
    expect(lastDraft(editor.onSave).category).toBe("Research notes");
  });

  it("says so when nothing matches and nothing can be created", () => {
    const editor = setup();
    fireEvent.click(editor.q(".category-select-trigger")!);
    type(editor.q(".category-select-search")!, "  ");
    expect(editor.q(".category-select-empty")!.textContent).toBe("No categories found");
  });
});

describe("PromptEditor history", () => {
  const entries: PromptHistoryEntry[] = [
    { id: "h2", promptId: "p1", title: "v2", content: "two", tags: [], category: null, optionalBlocks: [], savedAt: 2 },
  ];

  it("has no history button for a new prompt or without a reader", () => {
    expect(setup({ initialContent: "x", onGetHistory: async () => entries }).q(".btn-history")).toBeNull();
    cleanup();
    expect(setup({ prompt: makePrompt({ id: "p1", content: "c" }) }).q(".btn-history")).toBeNull();
  });

  it("reads the entries on each press and hands them with the restore callbacks to the panel", async () => {
    const onGetHistory = vi.fn(async () => entries);
    const onRollback = vi.fn(async () => undefined);
    let slot: HistoryPanelSlot | null = null;
    const editor = setup({
      prompt: makePrompt({ id: "p1", title: "T", content: "c" }),
      onGetHistory,
      onRollback,
      renderHistory: (panel) => {
        slot = panel;
        return <div className="test-panel">{panel.entries.length}</div>;
      },
    });
    let resolve: (value: PromptHistoryEntry[]) => void = () => undefined;
    onGetHistory.mockImplementationOnce(() => new Promise((r) => (resolve = r)));
    fireEvent.click(editor.q(".btn-history")!);
    expect(editor.q<HTMLButtonElement>(".btn-history")!.disabled).toBe(true);
    await act(async () => resolve(entries));
    expect(editor.q(".test-panel")!.textContent).toBe("1");
    expect(editor.q<HTMLButtonElement>(".btn-history")!.disabled).toBe(false);

    await act(async () => slot!.onRollback("h2"));
    expect(onRollback).toHaveBeenCalledWith("p1", "h2");
    act(() => slot!.onClose());
    expect(editor.q(".test-panel")).toBeNull();
    fireEvent.click(editor.q(".btn-history")!);
    await act(async () => undefined);
    expect(onGetHistory).toHaveBeenCalledTimes(2);
    act(() => slot!.onRestored());
    expect(editor.onCancel).toHaveBeenCalledTimes(1);
  });

  it("logs a failed read and leaves the panel hidden", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const editor = setup({
      prompt: makePrompt({ id: "p1", content: "c" }),
      onGetHistory: async () => {
        throw new Error("gone");
      },
      onRollback: async () => undefined,
      renderHistory: () => <div className="test-panel" />,
    });
    fireEvent.click(editor.q(".btn-history")!);
    await act(async () => undefined);
    expect(error).toHaveBeenCalledWith("Failed to load history:", expect.any(Error));
    expect(editor.q(".test-panel")).toBeNull();
    expect(editor.q<HTMLButtonElement>(".btn-history")!.disabled).toBe(false);
  });
});

describe("PromptEditor publish toggles", () => {
  it("asks for sign-in before sharing, and lets a shared prompt be switched off signed out", () => {
    const onShowLogin = vi.fn();
    const editor = setup({ initialContent: "c", offerCommunity: true, onShowLogin });
    type(editor.title(), "T");
    const community = () => editor.q<HTMLButtonElement>(".publish-toggle.community")!;
    fireEvent.click(community());
    expect(onShowLogin).toHaveBeenCalledTimes(1);
    expect(community().className).not.toContain("active");
    cleanup();

    const shared = setup({ prompt: makePrompt({ id: "p", title: "T", content: "c", publishedToCommunityId: "c1" }), offerCommunity: true, onShowLogin });
    const toggle = shared.q<HTMLButtonElement>(".publish-toggle.community")!;
    expect(toggle.title).toBe("Published to Community");
    fireEvent.click(toggle);
    expect(toggle.className).toBe("publish-toggle community");
    expect(shared.saveButton().textContent).toBe("Save");
    fireEvent.click(shared.saveButton());
    expect(shared.onSave.mock.calls[0][1]).toEqual({ publishToTeam: false, publishToCommunity: false, wasPublishedToTeam: false, wasPublishedToCommunity: true });
  });

  it("turns the save button into 'Save & Share' while a new share is on", () => {
    const editor = setup({ initialContent: "c", offerCommunity: true, isAuthenticated: true, selectedTeam: { id: "t", name: "Core" } });
    const team = editor.q<HTMLButtonElement>(".publish-toggle.team")!;
    expect(team.title).toBe("Share to Core");
    fireEvent.click(editor.q(".publish-toggle.community")!);
    expect(editor.saveButton().textContent).toBe("Save & Share");
    fireEvent.click(editor.q(".publish-toggle.community")!);
    expect(editor.saveButton().textContent).toBe("Save");
    fireEvent.click(team);
    expect(team.title).toBe("Published to Core");
    expect(editor.saveButton().textContent).toBe("Save & Share");
  });

  it("draws no toggles where the build cannot publish", () => {
    expect(setup({ initialContent: "c" }).q(".publish-toggle")).toBeNull();
  });
});

describe("PromptEditor voice input", () => {
  it("has no voice button where the webview has no speech recognition", () => {
    expect(setup().q(".btn-voice-corner")).toBeNull();
  });

  it("adds each final result after one space, shows interim words read-only, and stops on leaving", () => {
    const made = installFakeRecognizer();
    localStorage.setItem("speechLanguage", "pt-BR");
    const editor = setup();
    fireEvent.click(editor.q(".btn-voice-corner")!);
    const recognizer = made[0];
    expect([recognizer.started, recognizer.continuous, recognizer.interimResults, recognizer.lang]).toEqual([true, true, true, "pt-BR"]);
    expect(editor.textarea().readOnly).toBe(true);
    expect(editor.textarea().placeholder).toBe("Listening...");
    expect(editor.q(".btn-voice-corner")!.textContent).toBe("Stop");

    recognizer.emit([["hello", true]]);
    recognizer.emit([["wor", false]]);
    expect(editor.textarea().value).toBe("hello wor");
    recognizer.emit([["world", true]]);
    expect(editor.textarea().value).toBe("hello world");

    fireEvent.click(editor.q(".btn-voice-corner")!);
    expect(recognizer.stopped).toBe(true);
    expect(editor.textarea().readOnly).toBe(false);

    type(editor.textarea(), "typed");
    fireEvent.click(editor.q(".btn-voice-corner")!);
    made[1].emit([["more", true]]);
    expect(editor.textarea().value).toBe("typed more");
    editor.unmount();
    expect(made[1].stopped).toBe(true);
    localStorage.removeItem("speechLanguage");
  });
});

describe("PromptEditor AI", () => {
  const stub = (routes: Record<string, Reply | ((call: { body: unknown }) => Reply | Promise<Reply>)>) => {
    installFakeShell(SERVICE_SETTINGS_ANSWER);
    return stubService(routes);
  };

  it("generates from the description as typed: content replaced, title filled only while blank", async () => {
    const service = stub({ "POST /llm/generate": ok({ generatedPrompt: "Write a haiku about {{topic}}", suggestedTitle: "Haiku" }) });
    const editor = setup();
    expect(editor.q(".editor-toolbar")).toBeNull();
    expect(editor.q(".textarea-placeholder-actions")!.textContent).toBe("Write your prompt or Generate with AI...");
    fireEvent.click(screen.getByText("Generate with AI"));
    const input = editor.q<HTMLInputElement>(".generate-inline-input")!;
    expect(document.activeElement).toBe(input);
    expect(editor.q(".textarea-placeholder-actions")).toBeNull();
    const submit = editor.q<HTMLButtonElement>(".generate-inline-submit")!;
    type(input, "   ");
    expect(submit.disabled).toBe(true);
    type(input, " a haiku ");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(submit.textContent).toBe("...");
    await flush();
    expect(service.calls.map((c) => c.body)).toEqual([{ description: " a haiku " }]);
    expect(editor.textarea().value).toBe("Write a haiku about {{topic}}");
    expect(editor.title().value).toBe("Haiku");
    expect(editor.q(".generate-inline-bubble")).toBeNull();

    const titled = setup({ prompt: makePrompt({ id: "p", title: "Mine", content: "" }) });
    fireEvent.click(titled.q(".placeholder-generate-link")!);
    type(titled.q(".generate-inline-input")!, "x");
    fireEvent.click(titled.q(".generate-inline-submit")!);
    await flush();
    expect(titled.title().value).toBe("Mine");
  });

  it("starts no second generation with Enter while one runs, shows a failure and keeps the description", async () => {
    const later = deferred<Reply>();
    const service = stub({ "POST /llm/generate": () => later.promise });
    const editor = setup();
    fireEvent.click(screen.getByText("Generate with AI"));
    const input = editor.q<HTMLInputElement>(".generate-inline-input")!;
    type(input, "a poem");
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.keyDown(input, { key: "Enter" });
    await act(async () => later.resolve({ status: 200, text: "oops" }));
    expect(service.calls).toHaveLength(1);
    expect(editor.q(".generate-inline-error")!.textContent).toBe("Failed to generate");
    expect(input.value).toBe("a poem");
    expect(editor.textarea().value).toBe("");
    // Escape in the field closes the bubble, not the editor.
    fireEvent.keyDown(input, { key: "Escape" });
    expect(editor.q(".generate-inline-bubble")).toBeNull();
    expect(editor.onCancel).not.toHaveBeenCalled();
  });

  it.each([
    ["plain", "  ", { promptContent: " Draft {{x}} ", enhanceType: "improve" }],
    ["custom", "  shorter  ", { promptContent: " Draft {{x}} ", enhanceType: "custom", customInstruction: "shorter" }],
  ])("improves the untrimmed content (%s) and uses the improved text", async (_name, instruction, body) => {
    const service = stub({ "POST /llm/enhance": ok({ enhancedPrompt: "Better {{x}}" }) });
    const editor = setup({ initialContent: " Draft {{x}} " });
    expect(editor.q(".enhance-input-inline")).toBeNull();
    fireEvent.click(screen.getByText("Improve"));
    const field = editor.q<HTMLInputElement>(".enhance-input")!;
    expect(document.activeElement).toBe(field);
    expect(editor.q<HTMLButtonElement>(".btn-toolbar.accent")!.disabled).toBe(true);
    type(field, instruction);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(editor.q(".enhance-loading")!.textContent).toBe("Working...");
    expect(editor.q(".textarea-container")).toBeNull();
    expect(editor.q(".editor-toolbar")).toBeNull();
    await flush();
    expect(service.calls.map((c) => c.body)).toEqual([body]);
    expect(editor.q(".enhance-inline-content")!.textContent).toBe("Better {{x}}");
    fireEvent.click(screen.getByText("▸ View original"));
    expect(editor.q(".enhance-original-content")!.textContent).toBe(" Draft {{x}} ");
    fireEvent.click(screen.getByText("Use improved"));
    expect(editor.textarea().value).toBe("Better {{x}}");
    expect(editor.q(".enhance-inline")).toBeNull();
    fireEvent.click(editor.saveButton());
    expect(editor.onSave).not.toHaveBeenCalled();
    type(editor.title(), "T");
    fireEvent.click(editor.saveButton());
    expect(lastDraft(editor.onSave).content).toBe("Better {{x}}");
  });

  it("offers Keep original after a failed improvement, back to the text as it was", async () => {
    stub({ "POST /llm/enhance": fail(401, "Sign in to use AI features") });
    const editor = setup({ prompt: makePrompt({ id: "p", title: "T", content: "Original" }), startWithEnhance: true });
    expect(document.activeElement).toBe(editor.q(".enhance-input"));
    fireEvent.click(editor.q(".btn-enhance-submit")!);
    await flush();
    expect(editor.q(".enhance-error")!.textContent).toBe("Sign in to use AI features");
    expect([...editor.container.querySelectorAll(".enhance-inline-actions button")].map((b) => b.textContent)).toEqual(["Keep original"]);
    fireEvent.click(screen.getByText("Keep original"));
    expect(editor.textarea().value).toBe("Original");
    expect(editor.q(".editor-toolbar")).not.toBeNull();
    expect(editor.q(".enhance-input-inline")).toBeNull();
  });

  it("Try again asks again; Escape in the instruction closes only it; a blank prompt starts no instruction", async () => {
    stub({ "POST /llm/enhance": ok({ enhancedPrompt: "v2" }) });
    const editor = setup({ initialContent: "Text" });
    fireEvent.click(screen.getByText("Improve"));
    fireEvent.click(editor.q(".btn-enhance-submit")!);
    await flush();
    fireEvent.click(screen.getByText("Try again"));
    expect(editor.q(".enhance-inline")).toBeNull();
    expect(editor.textarea().value).toBe("Text");
    fireEvent.keyDown(editor.q(".enhance-input")!, { key: "Escape" });
    expect(editor.q(".enhance-input-inline")).toBeNull();
    expect(editor.onCancel).not.toHaveBeenCalled();

    const blank = setup({ initialContent: "  ", startWithEnhance: true });
    expect(blank.q(".enhance-input-inline")).toBeNull();
  });
});
