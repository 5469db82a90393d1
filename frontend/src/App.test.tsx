// The controller's flows, with the stores and the clipboard replaced by in-memory stand-ins (the data
// layer has its own tests against SQLite) and the shell bridge by a recording channel.
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Prompt } from "./lib/data/database";
import { makePrompt } from "./lib/data/records.testutil";
import { flush, giveWindowSize, installFakeShell, resetPage, type FakeShell } from "./lib/view.testutil";
import { APP_VERSION } from "./lib/version.testutil";

const store = vi.hoisted(() => ({
  prompts: [] as Prompt[],
  categories: [] as string[],
  loading: false,
  error: null as string | null,
  incrementUsage: vi.fn(async (_id: string) => undefined),
  deletePrompt: vi.fn(async (_id: string) => undefined),
  createPrompt: vi.fn(async (_input: unknown) => ({}) as Prompt),
  togglePin: vi.fn(async (_id: string) => true),
  clipboardWorks: true,
  clipboardText: "captured text",
  written: [] as string[],
  // The use view's preview throws while this is set: a view that fails to render.
  breakUseView: false,
}));

vi.mock("./lib/data/stores", () => ({
  usePromptStore: () => store,
  useSnippetStore: () => ({ snippets: [], snippetMap: snippetMap }),
}));
const snippetMap = new Map([["sig", "Regards, {{name}}"]]);

vi.mock("./features/use-prompt/highlight", async (original) => {
  const real = await original<typeof import("./features/use-prompt/highlight")>();
  return {
    ...real,
    highlightPieces: (...args: Parameters<typeof real.highlightPieces>) => {
      if (store.breakUseView) throw new Error("preview broke");
      return real.highlightPieces(...args);
    },
  };
});

vi.mock("./lib/data/clipboard", () => ({
  writeClipboardText: async (text: string) => {
    if (store.clipboardWorks) store.written.push(text);
    return store.clipboardWorks;
  },
  readFromClipboard: async () => store.clipboardText,
}));

import { HIDE_AFTER_COPY_MS } from "./app/useCopyFlows";
import { renderApp } from "./app.testutil";
import { ok, SERVICE_SETTINGS_ANSWER } from "./lib/remote/service.testutil";
import { setLanguage } from "./lib/i18n";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "event.listen": "7", "app.version": JSON.stringify(APP_VERSION) });
  localStorage.setItem("hasSeenOnboarding", "true");
  localStorage.setItem("lastSeenVersion", APP_VERSION);
  giveWindowSize();
  Object.assign(store, { loading: false, error: null, clipboardWorks: true, written: [], breakUseView: false });
  store.prompts = [
    makePrompt({ id: "p1", title: "Greeting", content: "Hello {{name}}. @{sig}", category: "Mail", updatedAt: 2 }),
    makePrompt({ id: "p2", title: "Plain", content: "Just text", updatedAt: 1 }),
  ];
  store.categories = ["Mail"];
  for (const fn of [store.incrementUsage, store.deletePrompt, store.createPrompt, store.togglePin]) fn.mockClear();
});

afterEach(resetPage);

const sent = (cmd: string) => shell.requests.filter((c) => c.cmd === cmd);

async function openPrompt(title: string) {
  const view = renderApp();
  await flush();
  fireEvent.click(screen.getByText(title).closest(".prompt-item")!);
  return view;
}

describe("App screens", () => {
  it.each([
    [{ loading: true }, "loading", "Loading prompts..."],
    [{ error: "Failed to load prompts" }, "error", "Failed to load prompts"],
  ])("shows only the %j screen", async (state, className, text) => {
    Object.assign(store, state);
    const { container } = renderApp();
    await flush();
    expect(container.querySelector(`.app > .${className}`)!.textContent).toBe(text);
    expect(container.querySelector(".titlebar")).toBeNull();
  });
});

describe("App copy flows", () => {
  it("copies the composed text, counts the use and says so", async () => {
    const view = await openPrompt("Greeting");
    fireEvent.change(view.container.querySelector(".input-field")!, { target: { value: "Ana" } });
    fireEvent.click(screen.getByText("Copy"));
    await flush();
    expect(store.written).toEqual(["Hello Ana. Regards, Ana"]);
    expect(store.incrementUsage).toHaveBeenCalledWith("p1");
    expect(view.container.querySelector(".toast")!.textContent).toBe("Copied!");
  });

  it("says a failed copy failed, counts nothing and keeps the window", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    store.clipboardWorks = false;
    const view = await openPrompt("Plain");
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    await act(async () => vi.advanceTimersByTime(150));
    await act(async () => vi.advanceTimersByTime(HIDE_AFTER_COPY_MS));
    expect(store.incrementUsage).not.toHaveBeenCalled();
    expect(sent("window.hide")).toHaveLength(0);
    expect(view.container.querySelector(".toast")!.textContent).toBe("Copy failed");
    expect(view.container.querySelector(".use-prompt")).not.toBeNull();
    expect(view.container.querySelector(".btn-copy-primary")!.textContent).toBe("Copy & Close");
  });

  it("copy and close counts the use, hides the window after 600 ms and returns to the palette with the search kept", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const view = renderApp();
    await flush();
    fireEvent.change(view.container.querySelector(".search-input")!, { target: { value: "plain" } });
    fireEvent.click(screen.getByText("Plain").closest(".prompt-item")!);
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    await act(async () => vi.advanceTimersByTime(150));
    expect(store.written).toEqual(["Just text"]);
    expect(store.incrementUsage).toHaveBeenCalledWith("p2");
    expect(view.container.querySelector(".toast")!.textContent).toBe("Copied!");
    await act(async () => vi.advanceTimersByTime(HIDE_AFTER_COPY_MS - 1));
    expect(sent("window.hide")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(sent("window.hide")).toHaveLength(1);
    expect(view.container.querySelector(".palette")).not.toBeNull();
    expect(view.container.querySelector<HTMLInputElement>(".search-input")!.value).toBe("plain");
  });

  it("goes back with Escape and keeps the search", async () => {
    const view = renderApp();
    await flush();
    fireEvent.change(view.container.querySelector(".search-input")!, { target: { value: "gree" } });
    fireEvent.click(screen.getByText("Greeting").closest(".prompt-item")!);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(view.container.querySelector<HTMLInputElement>(".search-input")!.value).toBe("gree");
    expect(sent("window.hide")).toHaveLength(0);
  });
});

describe("App messages", () => {
  const toast = () => document.querySelector(".toast")?.textContent ?? null;
  const copyButton = () => document.querySelector(".btn-copy-secondary")!;

  it("a confirmation goes after 0.8 s; a failure stays 4 s and while the pointer is on it, whatever cleared before", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const view = await openPrompt("Plain");
    fireEvent.click(copyButton());
    await flush();
    await act(async () => vi.advanceTimersByTime(799));
    expect(toast()).toBe("Copied!");
    await act(async () => vi.advanceTimersByTime(1));
    expect(toast()).toBeNull();

    fireEvent.click(copyButton());
    await flush();
    await act(async () => vi.advanceTimersByTime(500));
    store.clipboardWorks = false;
    fireEvent.click(copyButton());
    await flush();
    expect(toast()).toBe("Copy failed");
    // The confirmation's own clear (1.5 s after it) leaves the newer failure alone.
    await act(async () => vi.advanceTimersByTime(3999));
    expect(toast()).toBe("Copy failed");
    // The pointer resting on it keeps it; moving off lets it go.
    vi.spyOn(view.container.querySelector(".toast")!, "getBoundingClientRect").mockReturnValue(new DOMRect(100, 500, 200, 40));
    fireEvent.mouseMove(window, { clientX: 150, clientY: 520 });
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(toast()).toBe("Copy failed");
    act(() => void fireEvent.mouseMove(window, { clientX: 150, clientY: 100 }));
    expect(toast()).toBeNull();
  });

  it("a failure the pointer never reaches goes after 4 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    store.clipboardWorks = false;
    await openPrompt("Plain");
    fireEvent.click(copyButton());
    await flush();
    await act(async () => vi.advanceTimersByTime(3999));
    expect(toast()).toBe("Copy failed");
    await act(async () => vi.advanceTimersByTime(1));
    expect(toast()).toBeNull();
  });
});

describe("App and a view that fails", () => {
  it("shows a short message with the way back instead of an empty window, and logs the error", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    store.breakUseView = true;
    const view = await openPrompt("Greeting");
    expect(view.container.querySelector(".titlebar")).not.toBeNull();
    expect(view.container.querySelector(".view-fault")!.textContent).toBe("Something went wrongBack to prompts");
    expect(logged).toHaveBeenCalledWith("View failed:", new Error("preview broke"), expect.any(String));

    store.breakUseView = false;
    fireEvent.click(screen.getByText("Back to prompts"));
    expect(view.container.querySelector(".view-fault")).toBeNull();
    expect(view.container.querySelector(".palette")).not.toBeNull();
    // The view that failed opens again once it renders.
    fireEvent.click(screen.getByText("Plain").closest(".prompt-item")!);
    expect(view.container.querySelector(".use-prompt")).not.toBeNull();
  });
});

describe("App settings", () => {
  afterEach(() => setLanguage("en"));

  async function openSettings() {
    shell = installFakeShell({
      ...SERVICE_SETTINGS_ANSWER,
      "event.listen": "7",
      "app.version": JSON.stringify(APP_VERSION),
      get_global_shortcuts: JSON.stringify({ toggle: "Ctrl+1", new_prompt: "Ctrl+Alt+N" }),
    });
    const view = renderApp();
    await flush();
    fireEvent.click(screen.getByTitle("Options"));
    fireEvent.click(screen.getByText("Settings"));
    await flush();
    return view;
  }

  it("opens the settings from the palette's menu; a language change there leaves the palette in English", async () => {
    const view = await openSettings();
    expect(view.container.querySelector(".palette")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Appearance" }));
    fireEvent.click(screen.getByText("🇧🇷 PT"));
    expect(screen.getByText("Configurações")).toBeTruthy();

    fireEvent.keyDown(window, { key: "Escape" });
    expect(view.container.querySelector(".settings")).toBeNull();
    expect(view.container.querySelector(".search-input")!.getAttribute("placeholder")).toBe("Search prompts...");
    expect(screen.getByText("Greeting")).toBeTruthy();
  });

  it("Sign In in the settings opens the sign-in dialog over the palette", async () => {
    const view = await openSettings();
    fireEvent.click(screen.getByRole("button", { name: "Sign In" }));
    expect(view.container.querySelector(".settings")).toBeNull();
    expect(view.container.querySelector(".palette")).not.toBeNull();
    expect(view.container.querySelector(".login-modal h2")!.textContent).toBe("Sign in to Community");
  });
});

describe("App library actions", () => {
  it("asks before deleting and keeps the dialog when the deletion fails", async () => {
    const view = renderApp();
    await flush();
    act(() => view.container.querySelector<HTMLInputElement>(".search-input")!.blur());
    fireEvent.keyDown(window, { key: "Delete" });
    expect(screen.getByText('Delete "Greeting"? This cannot be undone.')).toBeTruthy();
    store.deletePrompt.mockRejectedValueOnce(new Error("locked"));
    fireEvent.click(screen.getByText("Delete", { selector: "button" }));
    await flush();
    expect(screen.queryByText("Delete Prompt")).not.toBeNull();
    fireEvent.click(screen.getByText("Delete", { selector: "button" }));
    await flush();
    expect(store.deletePrompt).toHaveBeenLastCalledWith("p1");
    expect(screen.queryByText("Delete Prompt")).toBeNull();
  });

  it("returns to the palette when the prompt of the open use view leaves the library", async () => {
    const view = await openPrompt("Greeting");
    expect(view.container.querySelector(".use-prompt")).not.toBeNull();
    store.prompts = store.prompts.filter((prompt) => prompt.id !== "p1");
    view.rerender();
    await flush();
    expect(view.container.querySelector(".use-prompt")).toBeNull();
    expect(view.container.querySelector(".palette")).not.toBeNull();
  });

  it("duplicates with ' (Copy)' and no pin, links or count", async () => {
    const view = renderApp();
    await flush();
    const item = screen.getByText("Greeting").closest(".prompt-item")!;
    fireEvent.click(item.querySelector(".btn-actions-trigger")!);
    fireEvent.click(screen.getByText("Duplicate"));
    await flush();
    expect(store.createPrompt).toHaveBeenCalledWith({
      title: "Greeting (Copy)",
      content: "Hello {{name}}. @{sig}",
      tags: [],
      category: "Mail",
      optionalBlocks: [],
    });
    expect(view.container.querySelector(".toast")!.textContent).toBe("Prompt duplicated!");
  });

  it("reads and writes the sort and the category filter", async () => {
    localStorage.setItem("sortOption", "name");
    localStorage.setItem("categoryFilter", "Mail");
    const view = renderApp();
    await flush();
    expect([...view.container.querySelectorAll(".prompt-title")].map((t) => t.textContent)).toEqual(["Greeting"]);
    fireEvent.click(screen.getByTitle("Filter by category"));
    fireEvent.click(screen.getByText("All"));
    expect(localStorage.getItem("categoryFilter")).toBeNull();
    fireEvent.click(screen.getByTitle("Sort by"));
    fireEvent.click(screen.getByText("Usage"));
    expect(localStorage.getItem("sortOption")).toBe("usage");
  });
});

describe("App shell events", () => {
  it("listens for quick capture while it lives", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const view = renderApp();
    await flush();
    expect(sent("event.listen")).toEqual([{ cmd: "event.listen", args: { event: "open-new-prompt" } }]);
    await act(async () => window.__quillora_ipc!.receive!(JSON.stringify({ event: "open-new-prompt", payload: null })));
    expect(log).toHaveBeenCalledWith("open-new-prompt event received!", null);
    view.unmount();
    await flush();
    expect(sent("event.unlisten")).toEqual([{ cmd: "event.unlisten", args: { event: "open-new-prompt", id: 7 } }]);
  });

  it("shows what's new once the version is read, and remembers it when closed", async () => {
    localStorage.setItem("lastSeenVersion", "0.5.0");
    renderApp();
    await flush();
    expect(screen.getByText(`What's New in v${APP_VERSION}`)).toBeTruthy();
    fireEvent.click(screen.getByText("Got it"));
    expect(localStorage.getItem("lastSeenVersion")).toBe(APP_VERSION);
    expect(screen.queryByText(`What's New in v${APP_VERSION}`)).toBeNull();
  });
});

describe("App and the update state", () => {
  it.each([
    ["a newer version", { latestVersion: "0.6.1" }, true, false],
    ["a required version", { minAppVersion: "0.7.0", latestVersion: "0.7.0" }, false, true],
    ["no newer version", { latestVersion: APP_VERSION }, false, false],
  ])("with %s the palette's menu is marked: %s, the banner shown: %s", async (_case, config, marked, banner) => {
    renderApp({ "GET /app-config": ok(config) });
    await flush();
    await flush();
    expect(!!document.querySelector(".options-trigger .update-dot")).toBe(marked);
    expect(!!document.querySelector(".update-banner")).toBe(banner);
    expect(screen.getByText("Greeting")).toBeTruthy();
  });
});

describe("App onboarding", () => {
  const overlay = () => document.querySelector(".onboarding-overlay");
  // The chooser opens once its texts have loaded.
  const skipTwice = async () => {
    fireEvent.click(screen.getByText("Skip"));
    await waitFor(() => expect(document.querySelector(".btn-skip")).not.toBeNull());
    fireEvent.click(document.querySelector(".btn-skip")!);
  };

  it.each([
    [null, true],
    ["", true],
    ["false", false],
    ["true", false],
  ])('"hasSeenOnboarding" %j: shown at start %s', async (stored, shown) => {
    if (stored === null) localStorage.removeItem("hasSeenOnboarding");
    else localStorage.setItem("hasSeenOnboarding", stored);
    renderApp();
    await flush();
    expect(!!overlay()).toBe(shown);
    expect(screen.getByText("Greeting")).toBeTruthy();
  });

  it("a first run never shows what's new: completing stores the running version", async () => {
    localStorage.clear();
    renderApp();
    await flush();
    expect(overlay()).not.toBeNull();
    expect(screen.queryByText(`What's New in v${APP_VERSION}`)).toBeNull();
    await skipTwice();
    await flush();
    expect(overlay()).toBeNull();
    expect([localStorage.getItem("hasSeenOnboarding"), localStorage.getItem("lastSeenVersion")]).toEqual(["true", APP_VERSION]);
    expect(screen.queryByText(`What's New in v${APP_VERSION}`)).toBeNull();
  });

  it.each([
    ["the first run's", true],
    ["the menu's", false],
  ])("%s onboarding gives the focus to the search box when it closes", async (_case, firstRun) => {
    if (firstRun) localStorage.removeItem("hasSeenOnboarding");
    renderApp();
    await flush();
    if (!firstRun) {
      fireEvent.click(screen.getByTitle("Options"));
      fireEvent.click(screen.getByText("Tutorial"));
    }
    expect(overlay()!.contains(document.activeElement)).toBe(true);
    await skipTwice();
    await flush();
    expect(overlay()).toBeNull();
    expect(document.activeElement).toBe(document.querySelector(".search-input"));
  });

  it("completed before the version is read, it stores the version once read and shows no what's new", async () => {
    localStorage.clear();
    let giveVersion: (text: string) => void = () => undefined;
    shell = installFakeShell({
      ...SERVICE_SETTINGS_ANSWER,
      "event.listen": "7",
      "app.version": () => new Promise<string>((resolve) => (giveVersion = resolve)),
    });
    renderApp();
    await flush();
    await skipTwice();
    await flush();
    expect(localStorage.getItem("hasSeenOnboarding")).toBe("true");
    expect(localStorage.getItem("lastSeenVersion")).toBeNull();
    await act(async () => giveVersion(JSON.stringify(APP_VERSION)));
    await flush();
    expect(localStorage.getItem("lastSeenVersion")).toBe(APP_VERSION);
    expect(screen.queryByText(`What's New in v${APP_VERSION}`)).toBeNull();
  });

  it("the menu's Tutorial opens at the welcome step over what's new, which comes back when it closes", async () => {
    localStorage.setItem("lastSeenVersion", "0.5.0");
    renderApp();
    await flush();
    expect(screen.getByText(`What's New in v${APP_VERSION}`)).toBeTruthy();
    fireEvent.click(screen.getByTitle("Options"));
    fireEvent.click(screen.getByText("Tutorial"));
    expect(screen.getByText("Welcome to Quillora")).toBeTruthy();
    expect(screen.queryByText(`What's New in v${APP_VERSION}`)).toBeNull();
    expect([localStorage.getItem("theme"), localStorage.getItem("language")]).toEqual(["dark", null]);
    await skipTwice();
    await flush();
    expect(overlay()).toBeNull();
    expect(screen.getByText(`What's New in v${APP_VERSION}`)).toBeTruthy();
  });

  it("while it shows the palette's keys act on nothing below, and Escape still hides the window", async () => {
    localStorage.removeItem("hasSeenOnboarding");
    const view = renderApp();
    await flush();
    const focused = document.activeElement!;
    expect(focused.textContent).toBe("Continue");
    for (const target of [focused, document.body])
      for (const key of [{ key: "Enter" }, { key: "Delete" }, { key: "ArrowDown" }, { key: "n", ctrlKey: true }])
        fireEvent.keyDown(target, key);
    await flush();
    expect(screen.queryByText("Delete Prompt")).toBeNull();
    expect(view.container.querySelector(".palette")).not.toBeNull();
    expect(view.container.querySelector(".prompt-item.selected .prompt-title")!.textContent).toBe("Greeting");
    expect(sent("window.hide")).toHaveLength(0);
    fireEvent.keyDown(focused, { key: "Escape" });
    expect(sent("window.hide")).toHaveLength(1);
    expect(overlay()).not.toBeNull();
  });
});
