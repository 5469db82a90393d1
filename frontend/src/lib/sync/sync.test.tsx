import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makePrompt } from "../data/records.testutil";
import { insertPromptRecord, removePrompt, type Prompt } from "../data/database";
import { withSqlService } from "../data/sqlStdio.testutil";
import { AUTH_STORAGE_KEYS } from "../remote/authStorage";
import { CommunityAuthProvider } from "../remote/CommunityAuth";
import { deferred, fail, ok, SERVICE_SETTINGS_ANSWER, stubService, type Reply } from "../remote/service.testutil";
import { flush, resetPage } from "../view.testutil";
import { getDeviceId, getDeviceInfo, SYNC_STORAGE_KEYS } from "./device";
import { forgetDeletions, getPendingDeletions, LEGACY_PENDING_DELETIONS_KEY } from "./pendingDeletions";
import { promptToSyncPrompt } from "./mappings";
import { getDevices, getSyncStatus, pullChanges, pushChanges, resolveConflict } from "./remote";
import { mergePulled, SyncProvider, useSync, type SyncValue } from "./SyncProvider";

const USER = { id: "u1", displayName: "Ana", maskedEmail: "a***@example.com" };

function signIn() {
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(USER));
}

// The pending deletions live in the library's database: the real SQL service answers them.
const sql = withSqlService({ ...SERVICE_SETTINGS_ANSWER, "app.version": '"0.6.0"' });

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(resetPage);

/** A prompt stored and then deleted here: its deletion is recorded with the delete. */
async function deleteStored(id: string): Promise<number> {
  await insertPromptRecord(prompt(id));
  const before = Date.now();
  await removePrompt(id);
  return before;
}

const prompt = (id: string, updatedAt = 10, fields: Partial<Prompt> = {}) => makePrompt({ id, title: id, updatedAt, createdAt: 1, ...fields });
const wire = (p: Prompt) => promptToSyncPrompt(p);
const pulled = (prompts: Prompt[], syncedAt = "2026-01-01T00:00:01.000Z"): Reply => ok({ prompts: prompts.map(wire), syncedAt });

describe("device", () => {
  it("creates the device id once and keeps it", () => {
    const id = getDeviceId();
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(getDeviceId()).toBe(id);
    expect(localStorage.getItem(SYNC_STORAGE_KEYS.DEVICE_ID)).toBe(id);
  });

  it.each([
    ["Win32", "windows", "Windows PC"],
    ["MacIntel", "macos", "Mac"],
    ["Linux x86_64", "linux", "Linux PC"],
    ["", "desktop", "Unknown Device"],
  ])("platform %j is a %s device", (platform, type, name) => {
    expect(getDeviceInfo(platform)).toEqual({ type, name });
  });
});

describe("remote functions", () => {
  it.each([
    ["pushChanges", () => pushChanges([], [], "1")],
    ["pullChanges", () => pullChanges()],
    ["resolveConflict", () => resolveConflict("p", "keep_local")],
    ["getDevices", () => getDevices()],
    ["getSyncStatus", () => getSyncStatus()],
  ])("%s fails with Not authenticated and sends nothing without a token", async (_name, call) => {
    const service = stubService({});
    await expect(call()).rejects.toThrow("Not authenticated");
    expect(service.calls).toEqual([]);
  });

  it.each([
    ["pushChanges", () => pushChanges([], [], "1"), "POST /sync/push", "Failed to push changes"],
    ["pullChanges", () => pullChanges(), "POST /sync/pull", "Failed to pull changes"],
    ["resolveConflict", () => resolveConflict("p", "keep_remote"), "POST /sync/resolve-conflict", "Failed to resolve conflict"],
    ["getDevices", () => getDevices(), "GET /sync/devices", "Failed to get devices"],
    ["getSyncStatus", () => getSyncStatus(), "GET /sync/status", "Failed to get sync status"],
  ])("%s falls back to its own text and otherwise shows the service's", async (_name, call, route, fallback) => {
    signIn();
    stubService({ [route]: [fail(500), fail(429, "Slow down")] });
    await expect(call()).rejects.toThrow(fallback);
    await expect(call()).rejects.toThrow("Slow down");
  });

  it("pushes the device, the whole lists, then tombstones at their deletion times, and stores syncedAt", async () => {
    signIn();
    const service = stubService({ "POST /sync/push": ok({ syncedAt: "2026-02-02T00:00:00.000Z" }) });
    const snippet = { id: "s", name: "n", content: "c", description: null, category: null, createdAt: 1, updatedAt: 2, usageCount: 0, isPinned: false };
    const { leftOut } = await pushChanges([prompt("a"), prompt("bad", NaN)], [{ id: "gone", deletedAt: 1_000 }], "0.6.0", [snippet], [{ id: "s-gone", deletedAt: 2_000 }]);
    const [call] = service.calls;
    expect(call.headers.Authorization).toBe("Bearer tok");
    const body = call.body as Record<string, unknown> & { prompts: Array<Record<string, unknown>>; snippets: Array<Record<string, unknown>> };
    expect(body).toMatchObject({ deviceId: getDeviceId(), appVersion: "0.6.0", lastSyncAt: null });
    // The record whose time has no wire form stays out and is answered; the tombstone follows the live records.
    expect(body.prompts.map((p) => [p.localId, p.deletedAt])).toEqual([["a", null], ["gone", "1970-01-01T00:00:01.000Z"]]);
    expect(body.prompts[1]).toMatchObject({ updatedAt: "1970-01-01T00:00:01.000Z", createdAt: "1970-01-01T00:00:01.000Z" });
    expect(body.snippets.map((s) => [s.localId, s.updatedAt])).toEqual([["s", "1970-01-01T00:00:00.002Z"], ["s-gone", "1970-01-01T00:00:02.000Z"]]);
    expect(leftOut).toEqual([{ kind: "prompt", id: "bad", title: "bad", reason: "time" }]);
    expect(localStorage.getItem(SYNC_STORAGE_KEYS.LAST_SYNC_AT)).toBe("2026-02-02T00:00:00.000Z");
  });

  it("pulls with the stored time, skips records it cannot read and needs a prompts list", async () => {
    signIn();
    localStorage.setItem(SYNC_STORAGE_KEYS.LAST_SYNC_AT, "2026-01-01T00:00:00.000Z");
    const service = stubService({
      "POST /sync/pull": [
        ok({ prompts: [wire(prompt("a")), { localId: "x", title: 1 }], syncedAt: "2026-03-03T00:00:00.000Z" }),
        ok({ snippets: [], syncedAt: "2026-04-04T00:00:00.000Z" }),
      ],
    });
    const result = await pullChanges();
    expect(service.calls[0].body).toEqual({ deviceId: getDeviceId(), lastSyncAt: "2026-01-01T00:00:00.000Z" });
    expect(result.prompts.map((p) => p.id)).toEqual(["a"]);
    expect(result.snippets).toEqual([]);
    await expect(pullChanges()).rejects.toThrow();
    expect(localStorage.getItem(SYNC_STORAGE_KEYS.LAST_SYNC_AT)).toBe("2026-03-03T00:00:00.000Z");
  });

  it("sends the merged prompt only when there is one", async () => {
    signIn();
    const service = stubService({ "POST /sync/resolve-conflict": ok() });
    await resolveConflict("p", "keep_local", prompt("p"));
    await resolveConflict("p", "keep_remote");
    expect(service.calls.map((c) => Object.keys(c.body as object))).toEqual([["localId", "resolution", "mergedPrompt"], ["localId", "resolution"]]);
  });
});

describe("pending deletions", () => {
  it("are recorded with the delete, each at its time; a restored id is none; a push's drop keeps a later deletion", async () => {
    const before = await deleteStored("p1");
    await deleteStored("p2");
    const { prompts } = await getPendingDeletions();
    expect(prompts.map((d) => d.id)).toEqual(["p1", "p2"]);
    expect(prompts[0].deletedAt).toBeGreaterThanOrEqual(before);
    expect(prompts[0].deletedAt).toBeLessThanOrEqual(prompts[1].deletedAt);

    // p1 restored (a backup), p2 deleted again after a push carried its first deletion.
    await insertPromptRecord(prompt("p1"));
    const sent = await getPendingDeletions();
    await new Promise((resolve) => setTimeout(resolve, 2));
    await deleteStored("p2");
    await forgetDeletions(sent);
    const left = (await getPendingDeletions()).prompts;
    expect(left.map((d) => d.id)).toEqual(["p2"]);
    expect(left[0].deletedAt).toBeGreaterThan(prompts[1].deletedAt);
    expect(await sql().select("SELECT id FROM sync_deletions")).toEqual([{ id: "p2" }]);
  });

  it.each([
    ["ids", JSON.stringify({ prompts: ["old-p", "", 3], snippets: ["old-s"] }), [["old-p"], ["old-s"]]],
    ["an unreadable record", "{not json", [[], []]],
  ])("take over %s an earlier version kept in local storage, stamped when read", async (_label, stored, [prompts, snippets]) => {
    localStorage.setItem(LEGACY_PENDING_DELETIONS_KEY, stored);
    const before = Date.now();
    const deletions = await getPendingDeletions();
    expect([deletions.prompts.map((d) => d.id), deletions.snippets.map((d) => d.id)]).toEqual([prompts, snippets]);
    for (const d of [...deletions.prompts, ...deletions.snippets]) expect(d.deletedAt).toBeGreaterThanOrEqual(before);
    expect(localStorage.getItem(LEGACY_PENDING_DELETIONS_KEY)).toBeNull();
    expect(await getPendingDeletions()).toEqual(deletions);
  });
});

describe("merge rule", () => {
  it("keeps the local copy on a tie, replaces on a newer time, appends in order, and re-adds a deleted id only when edited after", () => {
    const local = [prompt("a", 5), prompt("b", 5)];
    const pulled = [prompt("c", 1), prompt("b", 5, { title: "pulled" }), prompt("a", 6, { title: "newer" }), prompt("gone", 9), prompt("back", 10)];
    const merged = mergePulled(local, pulled, [{ id: "gone", deletedAt: 9 }, { id: "back", deletedAt: 9 }]);
    expect(merged.map((p) => [p.id, p.title])).toEqual([["a", "newer"], ["b", "b"], ["c", "c"], ["back", "back"]]);
  });
});

async function mountSync() {
  const sync = { current: null as unknown as SyncValue };
  function Probe() {
    sync.current = useSync();
    return null;
  }
  render(
    <CommunityAuthProvider>
      <SyncProvider>
        <Probe />
      </SyncProvider>
    </CommunityAuthProvider>,
  );
  await flush();
  return sync;
}

describe("SyncProvider", () => {
  it("throws outside its provider", () => {
    function Probe() {
      useSync();
      return null;
    }
    expect(() => render(<Probe />)).toThrow("useSync must be used within SyncProvider");
  });

  it("signed out: answers the given lists and sends nothing", async () => {
    const service = stubService({});
    const sync = await mountSync();
    const lists = [prompt("a")];
    let result;
    await act(async () => void (result = await sync.current.sync(lists)));
    expect(result).toEqual({ prompts: lists, snippets: [] });
    expect(sync.current.canSync).toBe(false);
    expect(service.calls.filter((c) => c.path.startsWith("/sync"))).toEqual([]);
  });

  it("runs a cycle: syncing, then success, then idle after 2 s; status and devices once at sign-in", async () => {
    signIn();
    const push = deferred<Reply>();
    const service = stubService({
      "GET /auth/me": ok(USER),
      "GET /sync/status": ok({ promptCount: 1 }),
      "GET /sync/devices": ok([{ deviceId: "d" }]),
      "POST /sync/push": () => push.promise,
      "POST /sync/pull": pulled([prompt("a", 20, { title: "remote" }), prompt("new", 1)]),
    });
    const sync = await mountSync();
    expect([sync.current.status, sync.current.devices]).toEqual([{ promptCount: 1 }, [{ deviceId: "d" }]]);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let done!: Promise<{ prompts: Prompt[] }>;
    act(() => void (done = sync.current.sync([prompt("a", 10), prompt("b")])));
    expect(sync.current.syncState).toBe("syncing");
    push.resolve(ok({ syncedAt: "2026-01-01T00:00:00.500Z" }));
    const result = await act(() => done);
    expect(result.prompts.map((p) => [p.id, p.title])).toEqual([["a", "remote"], ["b", "b"], ["new", "new"]]);
    expect(sync.current).toMatchObject({ syncState: "success", lastSyncAt: "2026-01-01T00:00:01.000Z", error: null });
    expect((service.callsTo("POST /sync/push")[0].body as { appVersion: string }).appVersion).toBe("0.6.0");
    await act(async () => void vi.advanceTimersByTime(2000));
    expect(sync.current.syncState).toBe("idle");
  });

  it.each([
    ["a refusal", { "POST /sync/push": fail(413, "Library too large") }, "Library too large"],
    ["a network failure", { "POST /sync/push": "network" as Reply }, "Network error. Check your connection."],
    ["a body that is not JSON", { "POST /sync/push": { status: 200, text: "<html>" } as Reply }, "Invalid server response"],
    ["a pull without prompts", { "POST /sync/push": ok({}), "POST /sync/pull": ok({ snippets: [] }) }, "Invalid sync response: no prompts"],
  ])("%s: error state, the given lists back, pending deletions kept", async (_label, routes, message) => {
    signIn();
    await deleteStored("gone");
    const { prompts: deleted } = await getPendingDeletions();
    stubService(routes);
    const sync = await mountSync();
    const lists = [prompt("a")];
    let result;
    await act(async () => void (result = await sync.current.sync(lists, deleted)));
    expect(result).toEqual({ prompts: lists, snippets: [] });
    expect(sync.current.syncState).toBe("error");
    if (message) expect(sync.current.error).toBe(message);
    else expect(sync.current.error).toBeTruthy();
    // A failed push drops nothing; a failed pull after a good push has delivered them.
    expect((await getPendingDeletions()).prompts).toEqual(_label === "a pull without prompts" ? [] : deleted);
    act(() => sync.current.clearError());
    expect([sync.current.syncState, sync.current.error]).toEqual(["idle", null]);
  });

  it("the app version unreadable: the push carries 0.0.0", async () => {
    signIn();
    sql().answerShell({ ...SERVICE_SETTINGS_ANSWER, "app.version": () => Promise.reject("no version") });
    const service = stubService({ "POST /sync/push": ok({}), "POST /sync/pull": pulled([]) });
    const sync = await mountSync();
    await act(() => sync.current.sync([prompt("a")]));
    expect((service.callsTo("POST /sync/push")[0].body as { appVersion: string }).appVersion).toBe("0.0.0");
  });

  it("overlapping cycles each push; deletions stay recorded until a round runs alone", async () => {
    signIn();
    const pull = deferred<Reply>();
    const pulls: Array<Reply | Promise<Reply>> = [pull.promise, pulled([prompt("a")]), pulled([])];
    const service = stubService({ "POST /sync/push": ok({}), "POST /sync/pull": () => pulls.shift()! });
    const sync = await mountSync();
    let first!: Promise<{ prompts: Prompt[] }>;
    act(() => void (first = sync.current.sync([prompt("a")])));
    await flush();
    // Deleted while the first round waits for its pull.
    await deleteStored("a");
    const { prompts: deleted } = await getPendingDeletions();
    const second = await act(() => sync.current.sync([], deleted));
    expect(second.prompts).toEqual([]);
    pull.resolve(pulled([prompt("a")]));
    await act(() => first);
    expect((await getPendingDeletions()).prompts).toEqual(deleted);
    await act(() => sync.current.sync([], deleted));
    expect(await getPendingDeletions()).toEqual({ prompts: [], snippets: [] });
    expect(service.callsTo("POST /sync/push").map((c) => (c.body as { prompts: unknown[] }).prompts.length)).toEqual([1, 1, 1]);
  });
});
