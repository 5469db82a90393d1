// Test support: a person's devices against the real quillora-service on loopback. Each device has a
// library of its own (a real SQLite file behind the bridge) and its own local storage (device id,
// sign-in, last sync); the page is one device at a time, with its prompt store and sync mounted.
import { act, render } from "@testing-library/react";
import { startSqlService, type SqlService } from "./lib/data/sqlStdio.testutil";
import { usePromptStore, type PromptStore } from "./lib/data/stores";
import { requestLoginCode, verifyLoginCode } from "./lib/remote/auth";
import { AUTH_STORAGE_KEYS, saveAuthData, type CommunityUser } from "./lib/remote/authStorage";
import { CommunityAuthProvider } from "./lib/remote/CommunityAuth";
import type { RealService } from "./lib/remote/realService.testutil";
import { SyncProvider, useSync, type SyncValue } from "./lib/sync/SyncProvider";

/** The device's prompt store and sync; every operation is run in `act`, so it answers once React has rendered. */
export interface DeviceSession {
  store: PromptStore;
  sync: SyncValue;
}

export interface Device {
  /** Makes this device the page: its library behind the bridge, its local storage. */
  activate(): void;
  /**
   * Makes this device the page for `steps`: its library behind the bridge, its local storage, and a
   * prompt store and sync mounted on them (`current()` answers them as they are now).
   */
  run<T>(steps: (current: () => DeviceSession) => Promise<T>): Promise<T>;
  stop(): void;
}

export interface Account {
  token: string;
  user: CommunityUser;
}

let active: { storage: Map<string, string> } | null = null;

function keepStorage(into: Map<string, string>) {
  into.clear();
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i)!;
    into.set(key, localStorage.getItem(key)!);
  }
}

async function inAct<R>(call: () => R): Promise<Awaited<R>> {
  let result: Awaited<R> | undefined;
  await act(async () => {
    result = await call();
  });
  return result as Awaited<R>;
}

function operationsInAct<T extends object>(target: T): T {
  return new Proxy(target, {
    get(object, key) {
      const value: unknown = Reflect.get(object, key);
      return typeof value === "function" ? (...args: unknown[]) => inAct(() => (value as (...a: unknown[]) => unknown)(...args)) : value;
    },
  });
}

function Probe({ into }: { into: { current: DeviceSession | null } }) {
  into.current = { store: operationsInAct(usePromptStore()), sync: operationsInAct(useSync()) };
  return null;
}

async function settled(check: () => boolean) {
  for (let i = 0; i < 400 && !check(); i++) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  if (!check()) throw new Error("the device did not settle");
}

export async function startDevice(service: RealService): Promise<Device> {
  const sql: SqlService = await startSqlService();
  await sql.empty(); // loads (and migrates) this device's file: the page's handle is loaded only once
  const channel = window.__quillora_ipc!;
  sql.onCommand = (cmd) => {
    if (cmd === "app.service_settings") return Promise.resolve({ apiBaseUrl: service.baseUrl, updateUrl: "" });
    if (cmd === "app.version") return Promise.resolve("0.6.0");
    if (cmd === "event.listen") return Promise.resolve(1);
    if (cmd === "event.unlisten") return Promise.resolve(null);
    return undefined;
  };
  const device = { storage: new Map<string, string>() };
  const activate = () => {
    if (active !== device) {
      if (active) keepStorage(active.storage);
      localStorage.clear();
      for (const [key, value] of device.storage) localStorage.setItem(key, value);
      active = device;
    }
    window.__quillora_ipc = channel;
  };
  return {
    activate,
    async run<T>(steps: (current: () => DeviceSession) => Promise<T>): Promise<T> {
      activate();
      const session: { current: DeviceSession | null } = { current: null };
      const view = render(
        <CommunityAuthProvider>
          <SyncProvider>
            <Probe into={session} />
          </SyncProvider>
        </CommunityAuthProvider>,
      );
      try {
        await settled(() => session.current !== null && !session.current.store.loading);
        return await steps(() => session.current!);
      } finally {
        view.unmount();
      }
    },
    stop: () => sql.stop(),
  };
}

/** Signs an address in on the service (its code read from the outbox), on no device yet. */
export async function signInAccount(service: RealService, email: string): Promise<Account> {
  await requestLoginCode(email);
  const { accessToken, user } = await verifyLoginCode(email, service.latestCode());
  return { token: accessToken, user };
}

/** Signs the account in on the device in use (kept in the device's local storage). */
export function signInHere(account: Account): void {
  saveAuthData(account.token, account.user);
}

/** Runs requests as another account would from its own device; the device in use keeps its sign-in. */
export async function asAccount<T>(account: Account, requests: () => Promise<T>): Promise<T> {
  const own = localStorage.getItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN);
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, account.token);
  try {
    return await requests();
  } finally {
    if (own === null) localStorage.removeItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN);
    else localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, own);
  }
}
