// Test support: devices that sync through one real quillora-service. Each device is its own library
// file (a real SQL service) and its own local storage (device id, sign-in, last sync, account); one at a
// time is the page's. `open` mounts the stores under the real providers, as a start of the app does, and
// `round` runs one synchronisation round the way the triggers do, merged into both stores.
import { act, render, waitFor } from "@testing-library/react";
import { startSqlService, type SqlService } from "../data/sqlStdio.testutil";
import { usePromptStore, useSnippetStore, type PromptStore, type SnippetRename, type SnippetStore } from "../data/stores";
import { requestLoginCode, verifyLoginCode } from "../remote/auth";
import { clearAuthData, saveAuthData, type CommunityUser } from "../remote/authStorage";
import { CommunityAuthProvider, useCommunityAuth } from "../remote/CommunityAuth";
import type { RealService } from "../remote/realService.testutil";
import { SyncProvider, useSync, type SyncValue } from "./SyncProvider";
import { syncRound } from "./useSyncTriggers";

export interface RunningApp {
  prompts: () => PromptStore;
  snippets: () => SnippetStore;
  sync: () => SyncValue;
  /** One round as the triggers run it; answers the pulled snippets kept under new names. */
  round: () => Promise<SnippetRename[]>;
  /** The app ends; what its local storage holds stays (a crash: `snapshot` before, `restore` after). */
  close: () => void;
}

/** An account of the service: its token and user, as a verified code gives them. */
export interface Account {
  token: string;
  user: CommunityUser;
}

/** Signs in once with a real code from the service's outbox (the service limits codes per hour). */
export async function createAccount(service: RealService, email: string): Promise<Account> {
  await requestLoginCode(email);
  const { accessToken, user } = await verifyLoginCode(email, service.latestCode());
  return { token: accessToken, user };
}

export interface Device {
  sql: SqlService;
  /** Makes this device the page's: its library file and its local storage. */
  use: () => void;
  /** Stores the account's sign-in on this device, as the sign-in modal does. */
  signIn: (account: Account) => void;
  signOut: () => void;
  /** Starts the app on this device. */
  open: () => Promise<RunningApp>;
  /** What local storage holds now, to put back with `restore` (a crash loses what was written since). */
  snapshot: () => Map<string, string>;
  restore: (storage: Map<string, string>) => void;
  stop: () => void;
}

let current: { storage: Map<string, string> } | null = null;

function readStorage(): Map<string, string> {
  const storage = new Map<string, string>();
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i)!;
    storage.set(key, localStorage.getItem(key)!);
  }
  return storage;
}

function writeStorage(storage: Map<string, string>): void {
  localStorage.clear();
  for (const [key, value] of storage) localStorage.setItem(key, value);
}

export async function startDevice(service: RealService): Promise<Device> {
  const sql = await startSqlService();
  await sql.empty();
  sql.answerShell({ "app.service_settings": JSON.stringify({ apiBaseUrl: service.baseUrl, updateUrl: "" }), "app.version": '"0.6.0"' });
  const state = { storage: new Map<string, string>() };
  const device: Device = {
    sql,
    use: () => {
      if (current === state) return;
      if (current) current.storage = readStorage();
      writeStorage(state.storage);
      sql.install();
      current = state;
    },
    signIn: ({ token, user }) => {
      device.use();
      saveAuthData(token, user);
    },
    signOut: () => {
      device.use();
      clearAuthData();
    },
    open: async () => {
      device.use();
      return openApp();
    },
    snapshot: () => {
      device.use();
      return readStorage();
    },
    restore: (storage) => {
      device.use();
      writeStorage(storage);
    },
    stop: () => {
      if (current === state) current = null;
      sql.stop();
    },
  };
  return device;
}

interface Hooks {
  prompts: PromptStore;
  snippets: SnippetStore;
  sync: SyncValue;
  authLoading: boolean;
}

async function openApp(): Promise<RunningApp> {
  const hooks = { current: null as Hooks | null };
  function Probe() {
    hooks.current = { prompts: usePromptStore(), snippets: useSnippetStore(), sync: useSync(), authLoading: useCommunityAuth().isLoading };
    return null;
  }
  const view = render(
    <CommunityAuthProvider>
      <SyncProvider>
        <Probe />
      </SyncProvider>
    </CommunityAuthProvider>,
  );
  const now = () => hooks.current!;
  // Two real services on a shared machine: a start can take seconds.
  await waitFor(
    () => {
      if (now().prompts.loading || now().snippets.loading || now().authLoading) throw new Error("still starting");
    },
    { timeout: 20_000 },
  );
  return {
    prompts: () => now().prompts,
    snippets: () => now().snippets,
    sync: () => now().sync,
    round: async () => {
      let renames: SnippetRename[] = [];
      await act(async () => {
        const result = await syncRound(now().sync.sync, now().prompts.prompts, now().snippets.snippets);
        await now().prompts.mergeSyncedPrompts(result.prompts);
        renames = await now().snippets.mergeSyncedSnippets(result.snippets);
      });
      return renames;
    },
    close: () => view.unmount(),
  };
}
