import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { withSqlService } from "../../lib/data/sqlStdio.testutil";
import { makePrompt } from "../../lib/data/records.testutil";
import { setLanguage } from "../../lib/i18n";
import { AUTH_STORAGE_KEYS } from "../../lib/remote/authStorage";
import { CommunityAuthProvider } from "../../lib/remote/CommunityAuth";
import { deferred, fail, ok, SERVICE_SETTINGS_ANSWER, stubService, type Reply } from "../../lib/remote/service.testutil";
import { SYNC_STORAGE_KEYS } from "../../lib/sync/device";
import { SyncProvider, useSync, type SyncValue } from "../../lib/sync/SyncProvider";
import { flush, resetPage } from "../../lib/view.testutil";
import { leftOutText, relativeSyncTime, SyncIndicator } from "./SyncIndicator";

// A round reads the pending deletions from the library's database: the real SQL service answers.
withSqlService(SERVICE_SETTINGS_ANSWER);

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  resetPage();
  setLanguage("en");
});

function signIn() {
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify({ id: "u", displayName: null, maskedEmail: "m" }));
}

async function mount(compact: boolean) {
  const sync = { current: null as unknown as SyncValue };
  function Probe() {
    sync.current = useSync();
    return null;
  }
  const view = render(
    <CommunityAuthProvider>
      <SyncProvider>
        <Probe />
        <SyncIndicator compact={compact} />
      </SyncProvider>
    </CommunityAuthProvider>,
  );
  await flush();
  return { sync, button: () => view.container.querySelector<HTMLButtonElement>("button.sync-indicator") };
}

describe("relativeSyncTime", () => {
  const now = Date.UTC(2026, 5, 1, 12, 0, 0);
  const ago = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    ["a time slightly ahead", -30_000, "just now"],
    ["59 s", 59_000, "just now"],
    ["59 min", 59 * 60_000, "59m ago"],
    ["60 min", 60 * 60_000, "1h ago"],
    ["23 h 59 min", (24 * 60 - 1) * 60_000, "23h ago"],
  ])("%s reads as %s", (_label, ms, text) => {
    expect(relativeSyncTime(ago(ms), now)).toBe(text);
  });

  it("24 hours reads as the date", () => {
    const then = ago(24 * 3_600_000);
    expect(relativeSyncTime(then, now)).toBe(new Date(then).toLocaleDateString());
  });
});

describe("SyncIndicator", () => {
  it("draws nothing while nobody is signed in", async () => {
    stubService({});
    const { button } = await mount(false);
    expect(button()).toBeNull();
  });

  it("shows each state with its class, label and tooltip", async () => {
    signIn();
    localStorage.setItem(SYNC_STORAGE_KEYS.LAST_SYNC_AT, new Date(Date.now() - 5 * 60_000).toISOString());
    const push = deferred<Reply>();
    stubService({ "GET /auth/me": ok({ id: "u" }), "POST /sync/push": () => push.promise, "POST /sync/pull": ok({ prompts: [] }) });
    const { sync, button } = await mount(false);
    expect(button()!.className).toBe("sync-indicator sync-state-idle");
    expect(button()!.textContent).toBe("5m ago");

    let round!: Promise<unknown>;
    act(() => void (round = sync.current.sync([])));
    expect(button()!.className).toBe("sync-indicator sync-state-syncing syncing");
    expect(button()!.title).toBe("Syncing...");
    push.resolve(ok({}));
    await act(() => round);
    expect([button()!.className, button()!.textContent]).toEqual(["sync-indicator sync-state-success", "Synced"]);
  });

  it("compact: the word Sync, and the error as tooltip", async () => {
    signIn();
    stubService({ "GET /auth/me": ok({ id: "u" }), "POST /sync/push": fail(403, "Token revoked") });
    const { sync, button } = await mount(true);
    expect(button()!.textContent).toBe("Sync");
    expect(button()!.title).toBe("Not synced");
    await act(() => sync.current.sync([]));
    expect(button()!.className).toBe("sync-indicator compact sync-state-error");
    expect(button()!.title).toBe("Token revoked");
  });

  it("records left out of the push: amber, how many, and each title with why, until a push carries all", async () => {
    signIn();
    const pushes: Reply[] = [ok({}), ok({})];
    stubService({ "GET /auth/me": ok({ id: "u" }), "POST /sync/push": () => pushes.shift()!, "POST /sync/pull": ok({ prompts: [] }) });
    const { sync, button } = await mount(true);
    const long = makePrompt({ id: "long", title: "t".repeat(1200), createdAt: 1, updatedAt: 1 });
    const big = makePrompt({ id: "big", title: "Big", content: "x".repeat(2 * 1024 * 1024), createdAt: 1, updatedAt: 1 });
    const fine = makePrompt({ id: "fine", title: "Fine", createdAt: 1, updatedAt: 1 });
    const snippet = { id: "s", name: "n".repeat(1001), content: "c", description: null, category: null, createdAt: 1, updatedAt: 1, usageCount: 0, isPinned: false };
    await act(() => sync.current.sync([long, fine, big], [], [snippet]));
    expect(button()!.className).toBe("sync-indicator compact sync-state-success sync-partial");
    expect(button()!.textContent).toBe("Not synced: 3");
    expect(button()!.title).toBe(
      `Not synced: 3\n${long.title} — title over 1,000 characters\nBig — content over 1 MiB\n@{${snippet.name}} — name over 1,000 characters`,
    );
    await act(() => sync.current.sync([fine]));
    expect([button()!.className, button()!.textContent]).toEqual(["sync-indicator compact sync-state-success", "Sync"]);
  });

  it("says it in Portuguese too", () => {
    setLanguage("pt-BR");
    expect(leftOutText([{ kind: "prompt", id: "p", title: "Relatório", reason: "content" }])).toBe("Não sincronizados: 1\nRelatório — conteúdo com mais de 1 MiB");
  });
});
