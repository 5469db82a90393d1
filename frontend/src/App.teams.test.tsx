// The controller's team wiring: the current team enables the palette's team actions, the settings'
// Team row opens the team library, and an import goes through the store.
import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Prompt } from "./lib/data/database";
import { makePrompt } from "./lib/data/records.testutil";
import { flush, giveWindowSize, installFakeShell, resetPage } from "./lib/view.testutil";

const store = vi.hoisted(() => ({
  prompts: [] as Prompt[],
  categories: [] as string[],
  loading: false,
  error: null as string | null,
  updatePrompt: vi.fn(async (_id: string, _patch: unknown, _skip?: boolean) => undefined),
  createPrompt: vi.fn(async (_input: unknown) => ({}) as Prompt),
  refresh: vi.fn(async () => undefined),
  mergeSyncedPrompts: vi.fn(async () => undefined),
}));

// The library as stored is the store's list.
vi.mock("./lib/data/database", async (original) => ({
  ...(await original<typeof import("./lib/data/database")>()),
  getPrompt: async (id: string) => store.prompts.find((prompt) => prompt.id === id) ?? null,
}));
vi.mock("./lib/data/stores", async (original) => ({
  ...(await original<typeof import("./lib/data/stores")>()),
  usePromptStore: () => store,
  useSnippetStore: () => ({ snippets: [], snippetMap: new Map(), mergeSyncedSnippets: async () => undefined }),
}));

import { renderApp } from "./app.testutil";
import { AUTH_STORAGE_KEYS } from "./lib/remote/authStorage";
import { ok, SERVICE_SETTINGS_ANSWER } from "./lib/remote/service.testutil";

const USER = { id: "u1", displayName: "Ana", maskedEmail: "a***@x.com" };
const TEAM = { id: "t1", name: "Design Team", myRole: "owner", memberCount: 1, promptCount: 1 };

beforeEach(() => {
  installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "event.listen": "7", "app.version": JSON.stringify("0.6.0") });
  localStorage.setItem("hasSeenOnboarding", "true");
  localStorage.setItem("lastSeenVersion", "0.6.0");
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(USER));
  giveWindowSize();
  store.prompts = [makePrompt({ id: "p1", title: "Greeting", content: "Hello" })];
  for (const fn of [store.updatePrompt, store.createPrompt]) fn.mockClear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});
afterEach(resetPage);

const routes = {
  "GET /auth/me": ok(USER),
  "GET /teams": ok([TEAM]),
  "GET /teams/t1/prompts": ok([{ id: "tp", title: "Shared", content: "c", tags: [], category: null, optionalBlocks: [], authorId: "u2", authorDisplayName: "", authorEmail: "b@x.com" }]),
  "POST /teams/t1/prompts": ok({ id: "tp-new" }),
  "GET /sync/status": ok({}),
  "GET /sync/devices": ok([]),
  "POST /sync/push": ok({}),
  "POST /sync/pull": ok({ prompts: [] }),
};

async function openActions() {
  await act(async () => fireEvent.click(screen.getByLabelText("Actions")));
  return [...document.querySelectorAll(".prompt-actions-dropdown button")].map((b) => b.textContent);
}

describe("App and teams", () => {
  it("offers Publish to Team once the current team is known, and publishes to it", async () => {
    const app = renderApp(routes);
    await flush();
    await flush();
    expect(await openActions()).toContain("Publish to Team");
    await act(async () => fireEvent.click(screen.getByText("Publish to Team")));
    await flush();
    expect(app.service.callsTo("POST /teams/t1/prompts")).toHaveLength(1);
    expect(store.updatePrompt).toHaveBeenCalledWith("p1", { publishedToTeamId: "tp-new", teamId: "t1" }, true);
    expect(document.querySelector(".toast")!.textContent).toContain("Shared to Team!");
  });

  it("without a team the palette has no team action", async () => {
    renderApp({ ...routes, "GET /teams": ok([]) });
    await flush();
    expect(await openActions()).not.toContain("Publish to Team");
  });

  it("opens the team library from the settings' Team row and imports from it", async () => {
    renderApp(routes);
    await flush();
    await act(async () => fireEvent.click(screen.getByTitle("Options")));
    await act(async () => fireEvent.click(screen.getByText("Settings")));
    await flush();
    await act(async () => fireEvent.click(screen.getByText("Open Team Library")));
    await flush();
    await flush();
    expect(document.querySelector(".team-library .team-name")!.textContent).toBe("Design Team");
    await act(async () => fireEvent.click(screen.getByText("Import")));
    await flush();
    expect(store.createPrompt).toHaveBeenCalledWith({ title: "Shared", content: "c", tags: ["team"], category: "Team", optionalBlocks: [] });
  });
});
