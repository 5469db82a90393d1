// Test support for the web-service clients: a stand-in for `fetch` that answers from a table of routes
// and records every request, and the shell's answer that hands over the service's address.
import { vi } from "vitest";

export const TEST_API_BASE_URL = "https://api.test.example";
export const TEST_UPDATE_URL = "https://quillora.test/download";
/** The shell's `app.service_settings` answer, for `installFakeShell`. */
export const SERVICE_SETTINGS_ANSWER = {
  "app.service_settings": JSON.stringify({ apiBaseUrl: TEST_API_BASE_URL, updateUrl: TEST_UPDATE_URL }),
};

export interface ServiceCall {
  method: string;
  /** The path after the base address, query included. */
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

/**
 * A reply: a status and an envelope (or raw text), "network" for a failure without reply, or "hang"
 * (until the request's signal aborts it).
 */
export type Reply = { status?: number; json?: unknown; text?: string } | "network" | "hang";

export interface StubbedService {
  calls: ServiceCall[];
  /** The calls to one route ("GET /auth/me"). */
  callsTo(route: string): ServiceCall[];
}

export const ok = (data: unknown = null): Reply => ({ status: 200, json: { success: true, data } });
export const fail = (status: number, error?: string): Reply => ({ status, json: { success: false, data: null, error } });

/**
 * Replaces `fetch` (restored by `vi.restoreAllMocks` through `resetPage`). Each route answers with its
 * reply, or with its list of replies in turn (the last one repeats); an unknown route answers 404. A
 * route ending in "*" stands for every route beginning with the rest (an exact route wins).
 */
export function stubService(
  routes: Record<string, Reply | Reply[] | ((call: ServiceCall) => Reply | Promise<Reply>)>,
): StubbedService {
  const calls: ServiceCall[] = [];
  const served = new Map<string, number>();
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const url = String(input);
    if (!url.startsWith(TEST_API_BASE_URL)) throw new TypeError(`unexpected address ${url}`);
    const method = init?.method ?? "GET";
    const path = url.slice(TEST_API_BASE_URL.length);
    const call = {
      method,
      path,
      headers: { ...(init?.headers as Record<string, string>) },
      body: typeof init?.body === "string" ? JSON.parse(init.body) : undefined,
    };
    calls.push(call);
    const route = `${method} ${path}`;
    const key = Object.hasOwn(routes, route) ? route : Object.keys(routes).find((k) => k.endsWith("*") && route.startsWith(k.slice(0, -1)));
    const entry = key === undefined ? undefined : routes[key];
    let reply: Reply;
    if (typeof entry === "function") reply = await entry(call);
    else if (Array.isArray(entry)) {
      const index = served.get(key!) ?? 0;
      served.set(key!, index + 1);
      reply = entry[Math.min(index, entry.length - 1)];
    } else reply = entry ?? fail(404, "Not found");
    const signal = init?.signal;
    const aborted = () => new DOMException("The operation was aborted.", "AbortError");
    if (signal?.aborted) throw aborted();
    if (reply === "network") throw new TypeError("Load failed");
    if (reply === "hang") return new Promise<Response>((_, reject) => signal?.addEventListener("abort", () => reject(aborted())));
    const body = reply.text ?? (reply.json === undefined ? null : JSON.stringify(reply.json));
    return new Response(body, { status: reply.status ?? 200 });
  });
  return { calls, callsTo: (route) => calls.filter((c) => `${c.method} ${c.path}` === route) };
}

/** A reply given later: `stubService({ route: () => later.promise })`, then `later.resolve(reply)`. */
export function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** Makes the webview report being on or off line (restored by `vi.restoreAllMocks`). */
export function setOnline(online: boolean) {
  vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
}
