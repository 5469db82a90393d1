import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { insertRecords, removePrompt, removeSnippet, type Prompt, type Snippet } from "../data/database";
import { makePrompt } from "../data/records.testutil";
import { withSqlService } from "../data/sqlStdio.testutil";
import { AUTH_STORAGE_KEYS } from "../remote/authStorage";
import { CommunityAuthProvider } from "../remote/CommunityAuth";
import { ok, SERVICE_SETTINGS_ANSWER, stubService, type StubbedService } from "../remote/service.testutil";
import { resetPage } from "../view.testutil";
import { promptToSyncPrompt } from "./mappings";
import { rememberLibraryAccount } from "./account";
import { getPendingDeletions } from "./pendingDeletions";
import { SyncProvider, useSync } from "./SyncProvider";
import { SYNC_DEBOUNCE_MS, useSyncTriggers, type SyncTriggerInput } from "./useSyncTriggers";

const USER = { id: "u1", displayName: null, maskedEmail: "a***@x.com" };
const prompt = (id: string, updatedAt = 10) => makePrompt({ id, title: id, createdAt: 1, updatedAt });

function signIn(user = USER) {
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(user));
}

// A round reads the pending deletions from the library's database: the real SQL service answers.
withSqlService({ ...SERVICE_SETTINGS_ANSWER, "app.version": '"0.6.0"' });

// The SQL service answers on the real clock: a few real milliseconds let its answers in.
const realSetTimeout = globalThis.setTimeout;
const flush = () => act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 40)));

let service: StubbedService;
let remotePrompts: Prompt[];
beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  remotePrompts = [];
  service = stubService({
    "GET /auth/me": ok(USER),
    "GET /sync/status": ok({}),
    "GET /sync/devices": ok([]),
    "POST /sync/push": ok({ syncedAt: "2026-01-01T00:00:00.000Z" }),
    "POST /sync/pull": () => ok({ prompts: remotePrompts.map((p) => promptToSyncPrompt(p)), syncedAt: "2026-01-01T00:00:00.000Z" }),
  });
});
afterEach(resetPage);

const pushes = () => service.callsTo("POST /sync/push");
const wrapper = ({ children }: { children: ReactNode }) => (
  <CommunityAuthProvider>
    <SyncProvider>{children}</SyncProvider>
  </CommunityAuthProvider>
);

/** The hook with a library of `prompts`; `props` holds what the next rerender passes. */
async function mount(prompts: Prompt[], userId: string | null = USER.id, ready = true) {
  const mergePrompts = vi.fn(async (_: Prompt[]) => undefined);
  const mergeSnippets = vi.fn(async (_: Snippet[]) => undefined);
  const props: SyncTriggerInput = { prompts, snippets: [], userId, ready, mergePrompts, mergeSnippets };
  const hook = renderHook((p: SyncTriggerInput) => useSyncTriggers(p), { wrapper, initialProps: props });
  await flush();
  const change = async (next: Partial<SyncTriggerInput>) => {
    Object.assign(props, next);
    hook.rerender({ ...props });
    await flush();
  };
  return { hook, props, change, mergePrompts, mergeSnippets };
}

const wait = async (ms: number) => {
  await act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
  await flush();
};

describe("sync triggers", () => {
  it("signed in at start: one account round, no change round at creation", async () => {
    signIn();
    const { mergePrompts } = await mount([prompt("a")]);
    await wait(SYNC_DEBOUNCE_MS * 2);
    expect(pushes()).toHaveLength(1);
    expect(mergePrompts).toHaveBeenCalledTimes(1);
    expect(console.log).toHaveBeenCalledWith("Account changed, syncing prompts from cloud...");
  });

  it("a burst of changes costs one round, 2 s after the last; an answer that did not grow is not merged", async () => {
    signIn();
    const { change, mergePrompts } = await mount([prompt("a")]);
    await wait(10);
    const before = pushes().length;
    for (const id of ["b", "c", "d"]) {
      await change({ prompts: [prompt("a"), prompt(id)] });
      await wait(SYNC_DEBOUNCE_MS - 500);
    }
    expect(pushes()).toHaveLength(before);
    await wait(500);
    expect(pushes()).toHaveLength(before + 1);
    expect(mergePrompts).toHaveBeenCalledTimes(1); // the account round only

    remotePrompts = [prompt("remote")];
    await change({ prompts: [prompt("a"), prompt("e")] });
    await wait(SYNC_DEBOUNCE_MS);
    expect(mergePrompts).toHaveBeenCalledTimes(2);
    expect(mergePrompts.mock.lastCall![0].map((p: Prompt) => p.id)).toEqual(["a", "e", "remote"]);
  });

  it("an empty library starts no change round; signed out none at all", async () => {
    const { change } = await mount([], null);
    await change({ prompts: [prompt("a")] });
    await wait(SYNC_DEBOUNCE_MS * 2);
    expect(pushes()).toHaveLength(0);
  });

  it("showing the window runs a round and merges both lists", async () => {
    signIn();
    const { mergePrompts, mergeSnippets } = await mount([prompt("a")]);
    await wait(10);
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    visibility.mockReturnValue("visible");
    document.dispatchEvent(new Event("visibilitychange"));
    await wait(10);
    expect(pushes()).toHaveLength(2);
    expect([mergePrompts.mock.calls.length, mergeSnippets.mock.calls.length]).toEqual([2, 2]);
    expect(console.log).toHaveBeenCalledWith("App visible, syncing...");
  });

  it("the account round waits for the lists to load", async () => {
    signIn();
    const { change } = await mount([], USER.id, false);
    await wait(10);
    expect(pushes()).toHaveLength(0);
    await change({ ready: true, prompts: [prompt("a")] });
    await wait(10);
    expect(pushes()).toHaveLength(1);
    expect((pushes()[0].body as { prompts: unknown[] }).prompts).toHaveLength(1);
  });

  it("signing out and in again, even as the same user, runs the account round again", async () => {
    signIn();
    const { change } = await mount([]);
    expect(pushes()).toHaveLength(1);
    await change({ userId: null });
    await change({ userId: USER.id });
    expect(pushes()).toHaveLength(2);
    await change({ userId: USER.id });
    expect(pushes()).toHaveLength(2);
  });

  it("sends the pending deletions and drops them once the push succeeded", async () => {
    signIn();
    const snippet = { id: "s-gone", name: "bye", content: "x", description: null, category: null, createdAt: 1, updatedAt: 1, usageCount: 0, isPinned: false };
    await insertRecords([prompt("gone")], [snippet]);
    await removePrompt("gone");
    await removeSnippet("s-gone");
    await mount([prompt("a")]);
    await wait(10);
    const body = pushes()[0].body as { prompts: Array<{ localId: string; deletedAt: string | null }>; snippets: Array<{ localId: string }> };
    expect(body.prompts.map((p) => [p.localId, p.deletedAt !== null])).toEqual([["a", false], ["gone", true]]);
    expect(body.snippets.map((s) => s.localId)).toEqual(["s-gone"]);
    expect(await getPendingDeletions()).toEqual({ prompts: [], snippets: [] });
  });

  it("another account first: no push until it answers, and its answer runs the round held back", async () => {
    signIn();
    rememberLibraryAccount("someone-else");
    const mergePrompts = vi.fn(async (_: Prompt[]) => undefined);
    const props: SyncTriggerInput = { prompts: [prompt("a")], snippets: [], userId: USER.id, mergePrompts, mergeSnippets: vi.fn(async () => undefined) };
    const hook = renderHook(
      (p: SyncTriggerInput) => {
        useSyncTriggers(p);
        return useSync();
      },
      { wrapper, initialProps: props },
    );
    await wait(10);
    expect(service.callsTo("POST /sync/pull")).toHaveLength(1);
    expect(pushes()).toHaveLength(0);
    expect(hook.result.current.accountQuestion).toEqual({ userId: USER.id, maskedEmail: USER.maskedEmail, prompts: ["a"], snippets: [] });
    act(() => hook.result.current.answerAccountQuestion(true));
    await wait(10);
    expect(pushes()).toHaveLength(1);
    expect((pushes()[0].body as { prompts: Array<{ localId: string }> }).prompts.map((p) => p.localId)).toEqual(["a"]);
    expect(hook.result.current.accountQuestion).toBeNull();
    expect(mergePrompts).toHaveBeenCalledTimes(2);
  });
});
