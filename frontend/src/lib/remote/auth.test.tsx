import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, installFakeShell, resetPage } from "../view.testutil";
import { fetchCurrentUser, updateDisplayName, verifyLoginCode } from "./auth";
import { AUTH_STORAGE_KEYS, clearAuthData, getAccessToken, getStoredUser, hasAccessToken, saveAuthData } from "./authStorage";
import { CommunityAuthProvider, useCommunityAuth, type CommunityAuthValue } from "./CommunityAuth";
import { deferred, fail, ok, SERVICE_SETTINGS_ANSWER, stubService, type Reply } from "./service.testutil";

const USER = { id: "u1", displayName: "Ana", maskedEmail: "a***@example.com", plan: "free" };
const FRESH_USER = { ...USER, displayName: "Ana Souza" };

beforeEach(() => {
  installFakeShell(SERVICE_SETTINGS_ANSWER);
});
afterEach(resetPage);

function storeSignIn(token = "tok", user: unknown = USER) {
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, token);
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(user));
}

const stored = () => [localStorage.getItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN), localStorage.getItem(AUTH_STORAGE_KEYS.USER)];

/** Renders the provider; `auth.current` is its latest value. */
async function mountAuth() {
  const auth = { current: null as unknown as CommunityAuthValue };
  function Probe() {
    auth.current = useCommunityAuth();
    return null;
  }
  const view = render(
    <CommunityAuthProvider>
      <Probe />
    </CommunityAuthProvider>,
  );
  return { auth, view };
}

describe("stored sign-in", () => {
  it("saves and clears token and user together, carrying unknown fields", () => {
    saveAuthData("tok", USER);
    expect([getAccessToken(), getStoredUser(), hasAccessToken()]).toEqual(["tok", USER, true]);
    clearAuthData();
    expect(stored()).toEqual([null, null]);
  });

  it.each([
    ["not JSON", "{oops"],
    ["JSON without an id", '{"displayName":"x"}'],
    ["a number", "5"],
  ])("reads a stored user that is %s as none", (_case, text) => {
    localStorage.setItem(AUTH_STORAGE_KEYS.USER, text);
    expect(getStoredUser()).toBeNull();
  });

  it("leaves neither key when storage refuses the second write", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === AUTH_STORAGE_KEYS.ACCESS_TOKEN) throw new DOMException("full", "QuotaExceededError");
      setItem.call(this, key, value);
    });
    saveAuthData("tok", USER);
    expect(stored()).toEqual([null, null]);
    expect(logged).toHaveBeenCalledWith("Failed to save auth data:", expect.any(DOMException));
  });

  it("reads nothing and logs the clear when storage throws", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect([getAccessToken(), hasAccessToken(), getStoredUser()]).toEqual([null, false, null]);
    clearAuthData();
    expect(logged).toHaveBeenCalledWith("Failed to clear auth data:", expect.any(DOMException));
  });
});

describe("account requests", () => {
  it.each<[string, Reply]>([
    ["no token", ok({ user: USER })],
    ["an empty token", ok({ accessToken: "", user: USER })],
    ["a token that is not text", ok({ accessToken: 42, user: USER })],
    ["no user", ok({ accessToken: "tok" })],
    ["a user without an id", ok({ accessToken: "tok", user: { displayName: "x" } })],
    ["data that is not an object", ok("tok")],
  ])("a verify-code reply with %s fails as an invalid response and stores nothing", async (_case, reply) => {
    stubService({ "POST /auth/verify-code": reply });
    await expect(verifyLoginCode("a@b.co", "123456")).rejects.toMatchObject({ message: "Invalid server response" });
    expect(stored()).toEqual([null, null]);
  });

  it("sends address and code as given and yields token and user", async () => {
    const service = stubService({ "POST /auth/verify-code": ok({ accessToken: "tok", user: USER }) });
    expect(await verifyLoginCode("a@b.co", "012345")).toEqual({ accessToken: "tok", user: USER });
    expect(service.calls[0].body).toEqual({ email: "a@b.co", code: "012345" });
  });

  it("asks for the current user only with a stored token", async () => {
    const service = stubService({ "GET /auth/me": ok(USER) });
    expect(await fetchCurrentUser()).toBeNull();
    expect(service.calls).toEqual([]);
    storeSignIn("tok-9");
    expect(await fetchCurrentUser()).toEqual(USER);
    expect(service.calls[0].headers.Authorization).toBe("Bearer tok-9");
  });

  it("saves a display name, or null to clear it", async () => {
    storeSignIn();
    const service = stubService({ "PATCH /auth/me": ok(FRESH_USER) });
    expect(await updateDisplayName("Ana Souza")).toEqual(FRESH_USER);
    await updateDisplayName(null);
    expect(service.calls.map((c) => c.body)).toEqual([{ displayName: "Ana Souza" }, { displayName: null }]);
  });
});

describe("start-up check", () => {
  it("sends nothing without a stored token", async () => {
    const service = stubService({});
    const { auth } = await mountAuth();
    await flush();
    expect(service.calls).toEqual([]);
    expect([auth.current.isLoading, auth.current.isAuthenticated]).toEqual([false, false]);
  });

  it("shows the stored user while it checks, then the service's copy without rewriting storage", async () => {
    storeSignIn();
    const reply = deferred<Reply>();
    stubService({ "GET /auth/me": () => reply.promise });
    const { auth } = await mountAuth();
    await flush();
    expect([auth.current.user, auth.current.isAuthenticated, auth.current.isLoading]).toEqual([USER, true, true]);
    await act(async () => reply.resolve(ok(FRESH_USER)));
    expect([auth.current.user, auth.current.isLoading]).toEqual([FRESH_USER, false]);
    expect(stored()).toEqual(["tok", JSON.stringify(USER)]);
  });

  it.each<[string, boolean, Reply]>([
    ["a 401", false, fail(401, "Token expired")],
    ["no network", true, "network"],
    ["a 500", true, fail(500, "Database down")],
    ["a 503 without JSON", true, { status: 503, text: "busy" }],
    ["a reply that is not a user", true, ok({ name: "x" })],
  ])("after %s the sign-in is kept: %s", async (_case, kept, reply) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    storeSignIn();
    stubService({ "GET /auth/me": reply });
    const { auth } = await mountAuth();
    await flush();
    expect(auth.current.isAuthenticated).toBe(kept);
    expect(auth.current.isLoading).toBe(false);
    expect(stored()).toEqual(kept ? ["tok", JSON.stringify(USER)] : [null, null]);
  });

  it("counts a stored user without a token as signed out", async () => {
    localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(USER));
    stubService({});
    const { auth } = await mountAuth();
    expect(auth.current.user).toBeNull();
  });

  it("starts signed out and asks nothing when storage throws", async () => {
    storeSignIn();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    const service = stubService({ "GET /auth/me": ok(USER) });
    const { auth } = await mountAuth();
    await flush();
    expect([auth.current.user, auth.current.isLoading, service.calls.length]).toEqual([null, false, 0]);
  });

  it("does not bring back a user who signed out while the check ran", async () => {
    storeSignIn();
    const reply = deferred<Reply>();
    const service = stubService({ "GET /auth/me": () => reply.promise, "POST /auth/logout": ok() });
    const { auth } = await mountAuth();
    act(() => auth.current.logout());
    await act(async () => reply.resolve(ok(USER)));
    await flush();
    expect([auth.current.user, stored()]).toEqual([null, [null, null]]);
    expect(service.callsTo("POST /auth/logout")).toHaveLength(1);
  });
});

describe("sign-in and sign-out", () => {
  it("verifies a code: stores the pair and signs the user in", async () => {
    stubService({ "POST /auth/verify-code": ok({ accessToken: "new-tok", user: USER }) });
    const { auth } = await mountAuth();
    await flush();
    let result: boolean | undefined;
    await act(async () => {
      result = await auth.current.verifyCode("a@b.co", "123456");
    });
    expect([result, auth.current.user, auth.current.error, stored()]).toEqual([true, USER, null, ["new-tok", JSON.stringify(USER)]]);
  });

  it.each<[string, Reply, string]>([
    ["the service's text", fail(400, "Code is wrong or expired"), "Code is wrong or expired"],
    ["the fallback for an empty failure", "network", "Network error. Check your connection."],
  ])("a failed verification keeps %s in error and answers false", async (_case, reply, error) => {
    stubService({ "POST /auth/verify-code": reply });
    const { auth } = await mountAuth();
    await flush();
    let result: boolean | undefined;
    await act(async () => {
      result = await auth.current.verifyCode("a@b.co", "123456");
    });
    expect([result, auth.current.error, auth.current.isLoading, stored()]).toEqual([false, error, false, [null, null]]);
  });

  it("passes a failed code request on and keeps its text", async () => {
    stubService({ "POST /auth/request-code": fail(429, "Too many codes") });
    const { auth } = await mountAuth();
    await flush();
    await act(async () => {
      await expect(auth.current.requestCode("a@b.co")).rejects.toMatchObject({ type: "rate_limited" });
    });
    expect([auth.current.error, auth.current.isLoading]).toEqual(["Too many codes", false]);
    act(() => auth.current.clearError());
    expect(auth.current.error).toBeNull();
  });

  it.each<[string, Reply]>([
    ["answers", ok()],
    ["cannot be reached", "network"],
  ])("signs out at once and revokes the token on the service, which %s", async (_case, reply) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    storeSignIn("old-tok");
    const service = stubService({ "GET /auth/me": ok(USER), "POST /auth/logout": reply, "GET /app-config": ok({}) });
    const { auth } = await mountAuth();
    await flush();
    act(() => auth.current.logout());
    expect([auth.current.user, stored()]).toEqual([null, [null, null]]);
    await flush();
    const [revoke] = service.callsTo("POST /auth/logout");
    expect(revoke.headers.Authorization).toBe("Bearer old-tok");
    expect(logged.mock.calls.some(([text]) => text === "Failed to revoke the sign-in:")).toBe(reply === "network");
    // Later requests go without a token.
    const { apiRequest } = await import("./client");
    await apiRequest("/app-config");
    expect(service.callsTo("GET /app-config")[0].headers.Authorization).toBeUndefined();
  });

  it.each([
    ["the signed-in account", { ...USER, displayName: "Bia" }, "Bia"],
    ["another account", { ...USER, id: "u2", displayName: "Bia" }, "Ana"],
  ])("takes an updated record of %s into memory and storage, beside the token", async (_case, updated, shown) => {
    storeSignIn();
    stubService({ "GET /auth/me": ok(USER) });
    const { auth } = await mountAuth();
    await flush();
    act(() => auth.current.updateUser(updated));
    expect(auth.current.user?.displayName).toBe(shown);
    expect([getAccessToken(), getStoredUser()?.displayName]).toEqual(["tok", shown]);
  });

  it("refuses to be read outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Outside() {
      useCommunityAuth();
      return null;
    }
    expect(() => render(<Outside />)).toThrow("useCommunityAuth must be used within CommunityAuthProvider");
  });
});
