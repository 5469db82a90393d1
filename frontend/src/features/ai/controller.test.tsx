// The controller's roads into and out of the AI views, with the stores replaced by stand-ins (they have
// their own tests over SQLite) and the web service answering from a table.
import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Prompt } from "../../lib/data/database";
import { makePrompt } from "../../lib/data/records.testutil";
import { flush, giveWindowSize, installFakeShell, resetPage } from "../../lib/view.testutil";
import { APP_VERSION } from "../../lib/version.testutil";

const store = vi.hoisted(() => ({
  prompts: [] as Prompt[],
  categories: [] as string[],
  loading: false,
  error: null as string | null,
  createPrompt: vi.fn(),
  updatePrompt: vi.fn(async () => undefined),
  refresh: vi.fn(async () => undefined),
  getHistory: vi.fn(async () => []),
  rollbackToVersion: vi.fn(async () => undefined),
  incrementUsage: vi.fn(async () => undefined),
}));

vi.mock("../../lib/data/stores", () => ({
  usePromptStore: () => store,
  useSnippetStore: () => ({ snippets: [], snippetMap: new Map(), createSnippet: vi.fn(), updateSnippet: vi.fn(), deleteSnippet: vi.fn() }),
}));

import { renderApp } from "../../app.testutil";
import { SERVICE_SETTINGS_ANSWER, ok } from "../../lib/remote/service.testutil";

const AI_ROUTES = {
  "GET /llm/providers": ok([{ id: "openai", name: "OpenAI", models: ["m1"], defaultModel: "m1" }]),
  "GET /llm/keys": ok([]),
  "GET /llm/history?limit=20&offset=0": ok([]),
};

beforeEach(() => {
  installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "event.listen": "3", "app.version": JSON.stringify(APP_VERSION) });
  localStorage.setItem("lastSeenVersion", APP_VERSION);
  localStorage.setItem("hasSeenOnboarding", "true");
  giveWindowSize();
  store.prompts = [makePrompt({ id: "p1", title: "Greeting", content: "Hello {{name}}" })];
  store.updatePrompt.mockClear();
});

afterEach(resetPage);

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const click = async (element: Element) => {
  fireEvent.click(element);
  await flush();
};

async function openUseView() {
  renderApp(AI_ROUTES);
  await flush();
  await click(screen.getByText("Greeting"));
  expect(q(".use-prompt")).not.toBeNull();
}

describe("App and the AI views", () => {
  it("runs the use view's prompt, comes back to it, and finds the keys and history through the settings", async () => {
    await openUseView();
    await click(screen.getByText("⚡ Execute"));
    expect(q(".execute-header h2")!.textContent).toBe("Greeting");
    await click(q(".execute-header .btn-back")!);
    expect(q(".use-prompt-title")!.textContent).toBe("Greeting");

    await click(screen.getByText("⚡ Execute"));
    await click(screen.getByText("Configure API Keys"));
    expect(q(".settings")).not.toBeNull();
    await click(screen.getByRole("tab", { name: "API Keys" }));
    expect(q(".api-key-name")!.textContent).toBe("OpenAI");
    await click(screen.getByText("View History"));
    expect(q(".execution-history-empty")).not.toBeNull();
    await click(q(".execution-history-header .btn-back")!);
    expect(q(".settings")).not.toBeNull();
    await click(q(".settings-header .btn-back")!);
    expect(q(".palette")).not.toBeNull();
  });

  it("opens the editor with the instruction shown from the use view, and keeps the flag past a save until the way back", async () => {
    await openUseView();
    await click(screen.getByText("✨ Improve with AI"));
    expect(q(".enhance-input")).not.toBeNull();
    await click(q(".btn-save")!);
    // The save's own write (the links update after it carries skipHistory).
    expect(store.updatePrompt.mock.calls.filter((call: unknown[]) => call[2] === undefined)).toHaveLength(1);
    expect(q(".palette")).not.toBeNull();

    // The next editor starts with the instruction shown; leaving it clears the flag.
    fireEvent.click(q(".btn-actions-trigger")!);
    await click(screen.getByText("Edit"));
    expect(q(".enhance-input")).not.toBeNull();
    fireEvent.keyDown(q(".title-input")!, { key: "Escape" });
    await flush();
    fireEvent.click(q(".btn-actions-trigger")!);
    await click(screen.getByText("Edit"));
    expect(q(".editor-compact")).not.toBeNull();
    expect(q(".enhance-input")).toBeNull();
  });

  it("opens the editor with the instruction shown from the palette's Improve with AI", async () => {
    renderApp(AI_ROUTES);
    await flush();
    fireEvent.click(q(".btn-actions-trigger")!);
    await click(screen.getByText("Improve with AI"));
    expect(q<HTMLInputElement>(".title-input")!.value).toBe("Greeting");
    expect(document.activeElement).toBe(q(".enhance-input"));
  });
});
