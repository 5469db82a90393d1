// The controller's transitions into and out of the editor and the snippets manager, and its save flow,
// with the stores replaced by recording stand-ins (the stores have their own tests over SQLite, and the
// whole road runs end to end in the real window).
import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NewPrompt, Prompt } from "../../lib/data/database";
import { makePrompt } from "../../lib/data/records.testutil";
import { flush, giveWindowSize, installFakeShell, resetPage } from "../../lib/view.testutil";
import { APP_VERSION } from "../../lib/version.testutil";

const store = vi.hoisted(() => ({
  prompts: [] as Prompt[],
  categories: [] as string[],
  loading: false,
  error: null as string | null,
  created: 0,
  createPrompt: vi.fn(),
  updatePrompt: vi.fn(),
  refresh: vi.fn(),
  getHistory: vi.fn(async () => []),
  rollbackToVersion: vi.fn(async () => undefined),
  incrementUsage: vi.fn(async () => undefined),
  snippets: [] as Array<{ id: string; name: string; content: string; description: string | null; usageCount: number }>,
}));

vi.mock("../../lib/data/stores", () => ({
  usePromptStore: () => store,
  useSnippetStore: () => ({ snippets: store.snippets, snippetMap: new Map(), createSnippet: vi.fn(), updateSnippet: vi.fn(), deleteSnippet: vi.fn() }),
}));
vi.mock("../../lib/data/clipboard", () => ({
  writeClipboardText: async () => true,
  readFromClipboard: async () => "captured selection text that is long",
}));

import { CAPTURE_SWITCH_MS } from "../../app/useOpenNewPrompt";
import { renderApp } from "../../app.testutil";
import { SERVICE_SETTINGS_ANSWER } from "../../lib/remote/service.testutil";

beforeEach(() => {
  installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "event.listen": "3", "app.version": JSON.stringify(APP_VERSION) });
  localStorage.setItem("lastSeenVersion", APP_VERSION);
  localStorage.setItem("hasSeenOnboarding", "true");
  giveWindowSize();
  store.prompts = [makePrompt({ id: "p1", title: "Tagged", content: "Body", tags: ["starter"], category: "Dev" })];
  store.snippets = [];
  store.created = 0;
  store.createPrompt.mockReset().mockImplementation(async (input: NewPrompt) => makePrompt({ id: `new-${++store.created}`, ...input }));
  store.updatePrompt.mockReset().mockResolvedValue(undefined);
  store.refresh.mockReset().mockResolvedValue(undefined);
  store.rollbackToVersion.mockClear();
});

afterEach(resetPage);

const q = <T extends Element>(selector: string) => document.querySelector<T>(selector);
const type = (selector: string, value: string) => fireEvent.change(q(selector)!, { target: { value } });

async function openMenuEntry(label: string) {
  fireEvent.click(q(".options-trigger")!);
  fireEvent.click(screen.getByText(label));
  await flush();
}

async function newPromptEditor() {
  renderApp();
  await flush();
  await openMenuEntry("New Prompt");
  expect(q(".editor-compact")).not.toBeNull();
}

describe("App editor transitions", () => {
  it("opens an empty editor from the palette's menu and comes back with Escape", async () => {
    await newPromptEditor();
    expect(q<HTMLTextAreaElement>(".content-textarea")!.value).toBe("");
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(q(".palette")).not.toBeNull();
  });

  it("opens the selected prompt's editor from its actions menu", async () => {
    renderApp();
    await flush();
    fireEvent.click(q(".btn-actions-trigger")!);
    fireEvent.click(screen.getByText("Edit"));
    await flush();
    expect(q<HTMLInputElement>(".title-input")!.value).toBe("Tagged");
    expect(q(".btn-history")).not.toBeNull();
  });

  it("opens the snippets manager from the menu and goes back to the palette", async () => {
    renderApp();
    await flush();
    await openMenuEntry("Snippets");
    expect(q(".snippets-view")).not.toBeNull();
    fireEvent.click(q(".btn-back")!);
    await flush();
    expect(q(".palette")).not.toBeNull();
  });

  it("a quick capture opens a new prompt's editor with the clipboard text after a short delay", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    renderApp();
    await flush();
    act(() => window.__quillora_ipc!.receive!(JSON.stringify({ event: "open-new-prompt", payload: null })));
    await flush();
    expect(q(".palette")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(CAPTURE_SWITCH_MS));
    expect(q<HTMLTextAreaElement>(".content-textarea")!.value).toBe("captured selection text that is long");
    expect(q<HTMLInputElement>(".title-input")!.value).toBe("");

    // A second capture of the same text keeps the editor and what was typed into it.
    type(".title-input", "typed");
    act(() => window.__quillora_ipc!.receive!(JSON.stringify({ event: "open-new-prompt", payload: null })));
    await act(async () => vi.advanceTimersByTime(CAPTURE_SWITCH_MS));
    expect(q<HTMLInputElement>(".title-input")!.value).toBe("typed");
  });
});

describe("App and a gone editor", () => {
  it("drops a restore confirmed after a quick capture replaced the editor", async () => {
    store.getHistory.mockResolvedValue([
      { id: "h1", promptId: "p1", title: "old", content: "old", tags: [], category: null, optionalBlocks: [], savedAt: 1 },
    ] as never);
    let answer: (yes: boolean) => void = () => undefined;
    const channel = window.__quillora_ipc!;
    const post = channel.post;
    channel.post = (text: string) =>
      (JSON.parse(text) as { cmd: string }).cmd === "dialog.ask" ? new Promise((resolve) => (answer = (yes) => resolve(String(yes)))) : post(text);
    renderApp();
    await flush();
    fireEvent.click(q(".btn-actions-trigger")!);
    fireEvent.click(screen.getByText("Edit"));
    await flush();
    fireEvent.click(q(".btn-history")!);
    await flush();
    fireEvent.click(q(".btn-restore")!);
    await flush();

    // The ask box does not block the page: a capture replaces the editor meanwhile.
    await act(async () => window.__quillora_ipc!.receive!(JSON.stringify({ event: "open-new-prompt", payload: null })));
    await act(() => new Promise((resolve) => setTimeout(resolve, CAPTURE_SWITCH_MS + 5)));
    expect(q<HTMLTextAreaElement>(".content-textarea")!.value).toBe("captured selection text that is long");
    await act(async () => answer(true));
    await flush();
    expect(store.rollbackToVersion).not.toHaveBeenCalled();
    expect(q<HTMLTextAreaElement>(".content-textarea")?.value).toBe("captured selection text that is long");
  });
});

describe("App save flow", () => {
  it("creates a new prompt, reloads the list and shows the palette", async () => {
    await newPromptEditor();
    type(".title-input", " Fresh ");
    type(".content-textarea", "Hello {{name}}");
    fireEvent.click(q(".btn-save")!);
    await flush();
    expect(store.createPrompt).toHaveBeenCalledWith({ title: "Fresh", content: "Hello {{name}}", tags: [], category: null, optionalBlocks: [] });
    expect(store.refresh).toHaveBeenCalledTimes(1);
    expect(q(".palette")).not.toBeNull();
  });

  it("keeps an edited prompt's tags", async () => {
    renderApp();
    await flush();
    fireEvent.click(q(".btn-actions-trigger")!);
    fireEvent.click(screen.getByText("Edit"));
    await flush();
    type(".content-textarea", "Changed body");
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await flush();
    expect(store.updatePrompt).toHaveBeenCalledWith("p1", { title: "Tagged", content: "Changed body", tags: ["starter"], category: "Dev", optionalBlocks: [] });
    expect(store.createPrompt).not.toHaveBeenCalled();
  });

  it("ignores a second save while the first still runs, so a double click creates one prompt", async () => {
    await newPromptEditor();
    let finish: () => void = () => undefined;
    store.refresh.mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
    type(".title-input", "Once");
    type(".content-textarea", "body");
    fireEvent.click(q(".btn-save")!);
    fireEvent.click(q(".btn-save")!);
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await flush();
    await act(async () => finish());
    expect(store.createPrompt).toHaveBeenCalledTimes(1);
    expect(q(".palette")).not.toBeNull();
  });

  it("after a create succeeded and a later step failed, a retry updates the created prompt", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    await newPromptEditor();
    store.refresh.mockRejectedValueOnce(new Error("disk gone"));
    type(".title-input", "Retry");
    type(".content-textarea", "body");
    fireEvent.click(q(".btn-save")!);
    await flush();
    expect(alert).toHaveBeenCalledWith("Erro ao salvar: Error: disk gone");
    expect(q<HTMLInputElement>(".title-input")!.value).toBe("Retry");

    fireEvent.click(q(".btn-save")!);
    await flush();
    expect(store.createPrompt).toHaveBeenCalledTimes(1);
    expect(store.updatePrompt).toHaveBeenCalledWith("new-1", expect.objectContaining({ title: "Retry", content: "body" }));
    expect(q(".palette")).not.toBeNull();

    // The next new prompt is created, not folded into the earlier one.
    await openMenuEntry("New Prompt");
    type(".title-input", "Another");
    type(".content-textarea", "body");
    fireEvent.click(q(".btn-save")!);
    await flush();
    expect(store.createPrompt).toHaveBeenCalledTimes(2);
  });

  it("reports a failed create and keeps the editor with its input", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    await newPromptEditor();
    store.createPrompt.mockRejectedValueOnce("database is locked");
    type(".title-input", "Kept");
    type(".content-textarea", "body");
    fireEvent.click(q(".btn-save")!);
    await flush();
    expect(alert).toHaveBeenCalledWith("Erro ao salvar: database is locked");
    expect(q<HTMLInputElement>(".title-input")!.value).toBe("Kept");
    expect(store.refresh).not.toHaveBeenCalled();
  });
});
