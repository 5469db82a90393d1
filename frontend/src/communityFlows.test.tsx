// The controller's community flows through the views a user meets: publishing and withdrawing from the
// palette and the editor, the publication that waits for a sign-in, import, copy and vote in the fill
// view. The stores are recording stand-ins, the service a route table, and the toast keeps its text
// until the controller clears it, so each message's own time shows.
import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NewPrompt, Prompt } from "./lib/data/database";
import { makePrompt } from "./lib/data/records.testutil";
import { giveWindowSize, installFakeShell, resetPage, type FakeShell } from "./lib/view.testutil";

const store = vi.hoisted(() => ({
  prompts: [] as Prompt[],
  categories: [] as string[],
  loading: false,
  error: null as string | null,
  created: 0,
  createPrompt: vi.fn(),
  updatePrompt: vi.fn(),
  refresh: vi.fn(),
  incrementUsage: vi.fn(async () => undefined),
  getHistory: vi.fn(async () => []),
  rollbackToVersion: vi.fn(async () => undefined),
  clipboard: [] as string[],
}));

// The library as stored is the store's list.
vi.mock("./lib/data/database", async (original) => ({
  ...(await original<typeof import("./lib/data/database")>()),
  getPrompt: async (id: string) => store.prompts.find((prompt) => prompt.id === id) ?? null,
}));
vi.mock("./lib/data/stores", () => ({
  usePromptStore: () => store,
  useSnippetStore: () => ({ snippets: [], snippetMap: new Map(), createSnippet: vi.fn(), updateSnippet: vi.fn(), deleteSnippet: vi.fn() }),
}));
vi.mock("./lib/data/clipboard", () => ({
  writeClipboardText: async (text: string) => {
    store.clipboard.push(text);
    return true;
  },
  readFromClipboard: async () => "",
}));
// A confirmation's toast stands still for the controller's own clear; a failure's is the real one,
// which clears itself after 4 s.
vi.mock("./features/frame/Toast", async (original) => {
  const real = await original<typeof import("./features/frame/Toast")>();
  return {
    Toast: (props: Parameters<typeof real.Toast>[0]) =>
      props.failure ? <real.Toast {...props} /> : <div className="toast">{props.message}</div>,
  };
});

import { HIDE_AFTER_COPY_MS } from "./App";
import { renderApp } from "./app.testutil";
import { AUTH_STORAGE_KEYS } from "./lib/remote/authStorage";
import { fail, ok, SERVICE_SETTINGS_ANSWER, type Reply } from "./lib/remote/service.testutil";
import { clearCommunityCache } from "./features/community/communityCache";

const USER = { id: "u1", displayName: "Ana", maskedEmail: "a***@example.com" };
let shell: FakeShell;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  shell = installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "event.listen": "3", "app.version": JSON.stringify("0.6.0") });
  localStorage.setItem("lastSeenVersion", "0.6.0");
  localStorage.setItem("hasSeenOnboarding", "true");
  giveWindowSize();
  clearCommunityCache();
  store.prompts = [];
  store.created = 0;
  store.clipboard = [];
  store.createPrompt.mockReset().mockImplementation(async (input: NewPrompt) => makePrompt({ id: `new-${++store.created}`, ...input }));
  store.updatePrompt.mockReset().mockResolvedValue(undefined);
  store.refresh.mockReset().mockResolvedValue(undefined);
  store.incrementUsage.mockClear();
});
afterEach(resetPage);

const settle = () => act(async () => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const toast = () => document.querySelector(".toast")?.textContent ?? null;
const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);

function signIn() {
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(USER));
}

async function start(routes: Parameters<typeof renderApp>[0] = {}) {
  const view = renderApp({ "GET /auth/me": ok(USER), ...routes });
  await settle();
  return view;
}

async function paletteAction(title: string, entry: string) {
  const item = screen.getByText(title.trim()).closest<HTMLElement>(".prompt-item")!;
  fireEvent.click(item.querySelector(".btn-actions-trigger")!);
  fireEvent.click(screen.getByText(entry));
  await settle();
}

/** The message shown now, and whether it is still there 1 ms before `ms` and gone at `ms`. */
async function shownFor(ms: number) {
  const text = toast();
  await advance(ms - 1);
  const kept = toast() === text;
  await advance(1);
  return { text, kept, cleared: toast() === null };
}

const LINKS_CALL = (id: string, links: object) => [id, links, true];

describe("publishing from the palette", () => {
  it.each<[string, Partial<Prompt>, Reply | null, string, number, unknown[] | null]>([
    ["a starter prompt", { category: "Starter: Dev" }, null, "Starter pack prompts cannot be published to the community", 4000, null],
    ["a short title", { title: " ab " }, null, "Title must be at least 3 characters", 4000, null],
    ["short content", { content: "  123456789  " }, null, "Content must be at least 10 characters", 4000, null],
    ["a publication", {}, ok({ id: "c7" }), "Published to Community!", 1500, LINKS_CALL("p1", { publishedToCommunityId: "c7" })],
    ["a refusal", {}, fail(422, "Title is too long"), "Title is too long", 4000, null],
  ])("%s", async (_case, fields, reply, message, ms, update) => {
    signIn();
    store.prompts = [makePrompt({ id: "p1", title: " Weekly report ", content: "Summarise {{notes}} please", tags: ["w"], ...fields })];
    const { service } = await start(reply ? { "POST /community/publish": reply } : {});
    await paletteAction(store.prompts[0].title, "Publish to Community");
    expect(await shownFor(ms)).toEqual({ text: message, kept: true, cleared: true });
    expect(store.updatePrompt.mock.calls).toEqual(update ? [update] : []);
    const published = service.callsTo("POST /community/publish").map((call) => call.body);
    expect(published).toEqual(
      reply ? [{ title: "Weekly report", content: store.prompts[0].content, tags: ["w"], category: null, optionalBlocks: [], language: "pt-BR" }] : [],
    );
  });

  it.each<[string, Reply, string, number, boolean]>([
    ["withdrawn", ok({ id: "c7", status: "removed" }), "Removed from Community", 1500, true],
    ["gone already (404)", fail(404, "Prompt not found"), "Removed from Community", 1500, true],
    ["removed already (409)", fail(409, "Prompt was removed"), "Removed from Community", 1500, true],
    ["a failure", fail(503, "Try later"), "Try later", 4000, false],
  ])("withdraws: %s", async (_case, reply, message, ms, unlinked) => {
    signIn();
    store.prompts = [makePrompt({ id: "p1", title: "Shared one", publishedToCommunityId: "c7" })];
    await start({ "DELETE /community/prompts/c7": reply });
    await paletteAction("Shared one", "Unpublish from Community");
    expect(await shownFor(ms)).toEqual({ text: message, kept: true, cleared: true });
    expect(store.updatePrompt.mock.calls).toEqual(unlinked ? [LINKS_CALL("p1", { publishedToCommunityId: null })] : []);
  });
});

describe("the save flow's community step", () => {
  async function saveFromEditor(prompt: Prompt | null, toggle: boolean, routes: Parameters<typeof renderApp>[0]) {
    signIn();
    store.prompts = prompt ? [prompt] : [];
    const view = await start(routes);
    if (prompt) await paletteAction(prompt.title, "Edit");
    else {
      fireEvent.click(screen.getByTitle("New (Ctrl+N)"));
      await settle();
      fireEvent.change(q(".title-input")!, { target: { value: "Fresh prompt" } });
      fireEvent.change(q(".content-textarea")!, { target: { value: "Some content to share" } });
    }
    if (toggle) fireEvent.click(q(".publish-toggle.community")!);
    fireEvent.click(q(".btn-save")!);
    await settle();
    return view;
  }
  const published = makePrompt({ id: "p1", title: "Linked", content: "Linked content", publishedToCommunityId: "c1" });

  it.each<[string, Prompt | null, boolean, Parameters<typeof renderApp>[0], string | null, number, object]>([
    ["a new prompt published", null, true, { "POST /community/publish": ok({ id: "c9" }) }, "Published to Community!", 1500, { publishedToCommunityId: "c9" }],
    ["a new prompt whose publication failed", null, true, { "POST /community/publish": fail(500, "Service down") }, "Service down", 4000, { publishedToCommunityId: null }],
    ["a published prompt withdrawn", published, true, { "DELETE /community/prompts/c1": ok({}) }, "Removed from Community", 1500, { publishedToCommunityId: null }],
    ["a withdrawal that failed", published, true, { "DELETE /community/prompts/c1": fail(500, "down") }, null, 0, { publishedToCommunityId: "c1" }],
    ["a published prompt left published", published, false, {}, null, 0, { publishedToCommunityId: "c1" }],
    ["a starter prompt", makePrompt({ id: "p2", title: "Starter one", content: "Starter content", category: "Starter: Writing" }), true, {}, "Starter pack prompts cannot be published", 4000, { publishedToCommunityId: null }],
  ])("%s", async (_case, prompt, toggle, routes, message, ms, links) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { service } = await saveFromEditor(prompt, toggle, routes);
    if (message) expect(await shownFor(ms)).toEqual({ text: message, kept: true, cleared: true });
    else expect(toast()).toBeNull();
    const target = prompt?.id ?? "new-1";
    // The links are written on every save, without a history entry, after the prompt itself.
    expect(store.updatePrompt.mock.calls.at(-1)).toEqual(LINKS_CALL(target, { publishedToTeamId: null, teamId: null, ...links }));
    expect(store.refresh).toHaveBeenCalledTimes(1);
    expect(q(".palette")).not.toBeNull();
    if (_case === "a withdrawal that failed") expect(error).toHaveBeenCalledWith("Failed to unpublish from community:", expect.anything());
    if (_case === "a starter prompt") expect(service.calls.filter((c) => c.path.startsWith("/community"))).toEqual([]);
  });

  it("ends with the save's message box when the links cannot be written", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    store.updatePrompt.mockImplementation(async (_id: string, _patch: object, skipHistory?: boolean) => {
      if (skipHistory) throw new Error("disk full");
    });
    await saveFromEditor(published, false, {});
    expect(alert).toHaveBeenCalledWith("Erro ao salvar: Error: disk full");
    expect(q(".editor-compact")).not.toBeNull();
  });
});

describe("the publication that waits for a sign-in", () => {
  async function signInThroughModal() {
    fireEvent.change(q("#login-email")!, { target: { value: "ana@example.com" } });
    fireEvent.click(screen.getByText("Send Code"));
    await settle();
    fireEvent.change(q(".login-code-input")!, { target: { value: "123456" } });
    fireEvent.click(screen.getByText("Sign In"));
    await settle();
    await advance(1000);
  }
  const routes = {
    "POST /auth/request-code": ok(null),
    "POST /auth/verify-code": ok({ accessToken: "tok", user: USER }),
    "POST /community/publish": ok({ id: "c5" }),
  };

  it.each<[string, (prompts: Prompt[]) => Prompt[], string, number]>([
    ["publishes the prompt as it is now and links it", (prompts) => prompts.map((p) => (p.id === "p1" ? { ...p, title: "Edited title" } : p)), "Published to Community!", 1],
    ["publishes nothing when the prompt was deleted meanwhile", () => [makePrompt({ id: "p2", title: "Other" })], "Signed in!", 0],
    ["publishes nothing when the prompt was published meanwhile", (prompts) => prompts.map((p) => (p.id === "p1" ? { ...p, publishedToCommunityId: "c0" } : p)), "Signed in!", 0],
  ])("%s", async (_case, meanwhile, message, publications) => {
    store.prompts = [makePrompt({ id: "p1", title: "Waiting one", content: "Waiting content here" }), makePrompt({ id: "p2", title: "Other" })];
    const view = await start(routes);
    await paletteAction("Waiting one", "Publish to Community");
    expect(q(".login-modal")).not.toBeNull();
    fireEvent.click(within(q(".login-modal")!).getByLabelText("Close"));
    expect(q(".login-modal")).toBeNull();

    // Later the sign-in starts somewhere else: the editor's community toggle.
    store.prompts = meanwhile(store.prompts);
    view.rerender();
    await paletteAction("Other", "Edit");
    fireEvent.click(q(".publish-toggle.community")!);
    expect(q(".login-modal")).not.toBeNull();
    await signInThroughModal();
    expect(toast()).toBe(message);
    expect(view.service.callsTo("POST /community/publish").map((c) => (c.body as { title: string }).title)).toEqual(publications ? ["Edited title"] : []);
    expect(store.updatePrompt.mock.calls).toEqual(publications ? [LINKS_CALL("p1", { publishedToCommunityId: "c5" })] : []);
  });
});

describe("the community views in the controller", () => {
  const card = { id: "c1", title: "Shared prompt", contentPreview: "Write to {{name}}", tags: ["mail"], score: 2, upvotes: 2, downvotes: 0, forks: 0 };
  const details = { ...card, content: "Write to {{name}}", tags: ["mail", "community"], category: null, optionalBlocks: [] };
  const routes = {
    "GET /community/categories": ok([]),
    "GET /community/prompts?*": { status: 200, json: { success: true, data: [card], cursor: null, hasMore: false } },
    "GET /community/prompts/c1": ok(details),
    "GET /community/me/votes?*": ok({}),
    "POST /community/fork": ok({ forks: 1 }),
  };

  async function openCommunity(extra: Parameters<typeof renderApp>[0] = {}) {
    const view = await start({ ...routes, ...extra });
    fireEvent.click(screen.getByText("Explore public prompts"));
    await settle();
    expect(screen.getByText("Shared prompt")).toBeTruthy();
    return view;
  }

  it("imports with the community tag (twice when it had it) and the default category, counted once", async () => {
    signIn();
    const view = await openCommunity();
    fireEvent.click(screen.getByText("Import"));
    await settle();
    expect(store.createPrompt).toHaveBeenCalledWith({
      title: "Shared prompt",
      content: "Write to {{name}}",
      tags: ["mail", "community", "community"],
      category: "Community",
      optionalBlocks: [],
    });
    expect(toast()).toBe("Imported to My Prompts!");
    expect(store.refresh).toHaveBeenCalledTimes(1);
    expect(view.service.callsTo("POST /community/fork").map((c) => c.body)).toEqual([{ promptId: "c1" }]);
  });

  it("says a failed import failed and counts nothing", async () => {
    signIn();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    store.createPrompt.mockRejectedValue(new Error("database is locked"));
    const view = await openCommunity();
    fireEvent.click(screen.getByText("Import"));
    await settle();
    expect(await shownFor(4000)).toEqual({ text: "Import failed", kept: true, cleared: true });
    expect(view.service.callsTo("POST /community/fork")).toEqual([]);
  });

  it("fills and copies a community prompt without counting a use; copy and close hides and comes back to the list", async () => {
    await openCommunity();
    fireEvent.click(screen.getByText("Shared prompt"));
    await settle();
    fireEvent.change(q(".input-field")!, { target: { value: "Ana" } });
    fireEvent.click(screen.getByText("Copy"));
    await settle();
    expect([store.clipboard, toast()]).toEqual([["Write to Ana"], "Copied!"]);
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    await advance(150 + HIDE_AFTER_COPY_MS - 1);
    expect(shell.commands().filter((c) => c === "window.hide")).toHaveLength(0);
    await advance(1);
    expect(shell.commands().filter((c) => c === "window.hide")).toHaveLength(1);
    expect([store.clipboard.at(-1), toast(), !!q(".community"), store.incrementUsage.mock.calls.length]).toEqual(["Write to Ana", null, true, 0]);
  });

  it.each<[string, number | null, string]>([
    ["a vote", 1, "vote-btn upvote active"],
    ["the same arrow again, withdrawn on the service", null, "vote-btn upvote"],
  ])("shows the answered vote after %s", async (_case, currentVote, upClass) => {
    signIn();
    await openCommunity({ "POST /community/vote": ok({ score: 5, upvotes: 6, downvotes: 1, currentVote }) });
    fireEvent.click(screen.getByText("Shared prompt"));
    await settle();
    fireEvent.click(screen.getByTitle("Upvote"));
    await settle();
    expect([q(".vote-btn.upvote")!.className, q(".vote-score")!.textContent]).toEqual([upClass, "5"]);
  });

  it("unlinks the local prompt of an own prompt deleted in the community view", async () => {
    signIn();
    store.prompts = [makePrompt({ id: "p1", title: "Mine", publishedToCommunityId: "c1" })];
    await openCommunity({
      "GET /community/me/prompts": ok([{ ...details, status: "active", forks: 0 }]),
      "DELETE /community/prompts/c1": ok({ id: "c1", status: "removed" }),
    });
    fireEvent.click(screen.getByTitle("Options"));
    fireEvent.click(screen.getByText("My Published"));
    await settle();
    fireEvent.click(screen.getByTitle("Delete"));
    fireEvent.click(within(q(".delete-confirm-modal")!).getByText("Delete"));
    await settle();
    expect(store.updatePrompt.mock.calls).toEqual([LINKS_CALL("p1", { publishedToCommunityId: null })]);
    expect(toast()).toBeNull();
  });
});
