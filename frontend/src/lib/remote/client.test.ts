import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getProviders } from "../ai/client";
import { getSyncStatus } from "../sync/remote";
import { listTeams } from "../teams/teams";
import { installFakeShell, resetPage } from "../view.testutil";
import { apiRequest, buildHeaders, CommunityApiError, errorFromStatus } from "./client";
import { AUTH_STORAGE_KEYS } from "./authStorage";
import { fetchCommunityPrompts } from "./community";
import { fail, ok, SERVICE_SETTINGS_ANSWER, setOnline, stubService, type Reply } from "./service.testutil";

beforeEach(() => {
  installFakeShell(SERVICE_SETTINGS_ANSWER);
});
afterEach(resetPage);

async function failure(promise: Promise<unknown>): Promise<CommunityApiError> {
  const error = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(CommunityApiError);
  return error as CommunityApiError;
}

describe("apiRequest replies", () => {
  it.each<[string, Reply, string, string, number | undefined, boolean]>([
    ["a 204 without body", { status: 204 }, "Invalid server response", "unknown", 204, false],
    ["a 200 that is not JSON", { status: 200, text: "<html>" }, "Invalid server response", "unknown", 200, false],
    ["a 200 whose JSON is not an object", { status: 200, text: "[1]" }, "Invalid server response", "unknown", 200, false],
    ["a 503 without JSON", { status: 503, text: "Service Unavailable" }, "Invalid server response", "server_error", 503, true],
    ["a 200 with success false and no error", { status: 200, json: { success: false } }, "API error: 200", "unknown", 200, false],
    ["a 401 with its text", fail(401, "Sign in again"), "Sign in again", "unauthorized", 401, false],
    ["a 429 with its text", fail(429, "Too many codes; wait an hour"), "Too many codes; wait an hour", "rate_limited", 429, false],
    ["a 500 with an empty error", fail(500, ""), "API error: 500", "server_error", 500, true],
    ["a 422 naming the field", fail(422, "email is too long"), "email is too long", "unknown", 422, false],
    ["a 404 whose success says true", { status: 404, json: { success: true, data: 1 } }, "API error: 404", "unknown", 404, false],
  ])("%s fails", async (_case, reply, message, type, status, retryable) => {
    stubService({ "GET /x": reply });
    const error = await failure(apiRequest("/x"));
    expect({ message: error.message, type: error.type, status: error.status, retryable: error.retryable, name: error.name }).toEqual({
      message,
      type,
      status,
      retryable,
      name: "CommunityApiError",
    });
  });

  it("yields data on success, also when data is absent", async () => {
    const service = stubService({ "GET /list?limit=30&q=a%20b": ok([1, 2]), "DELETE /thing": { status: 200, json: { success: true } } });
    expect(await apiRequest("/list?limit=30&q=a%20b")).toEqual([1, 2]);
    expect(await apiRequest("/thing", { method: "DELETE" })).toBeUndefined();
    expect(service.calls.map((c) => c.path)).toEqual(["/list?limit=30&q=a%20b", "/thing"]);
  });

  it.each([
    ["the webview online", true, "Network error. Check your connection."],
    ["the webview offline by then", false, "You are offline. Check your connection."],
  ])("a request without reply with %s fails as offline", async (_case, onlineAfter, message) => {
    stubService({
      "GET /x": () => {
        setOnline(onlineAfter);
        return "network";
      },
    });
    const error = await failure(apiRequest("/x"));
    expect([error.message, error.type, error.status, error.retryable]).toEqual([message, "offline", undefined, true]);
  });

  it("sends nothing while the webview reports no network", async () => {
    const service = stubService({ "GET /x": ok() });
    setOnline(false);
    const error = await failure(apiRequest("/x"));
    expect(error.message).toBe("You are offline. Check your connection.");
    expect(service.calls).toEqual([]);
  });
});

// Every request edge speaks of a lost request in the app's own words, whatever the webview said.
describe.each<[string, string, () => Promise<unknown>]>([
  ["apiRequest", "GET /x", () => apiRequest("/x")],
  ["the community list", "GET /community/prompts?sort=top&limit=30", () => fetchCommunityPrompts({ query: "", sort: "top" })],
  ["llmRequest", "GET /llm/providers", () => getProviders()],
  ["teamsRequest", "GET /teams", () => listTeams()],
  ["syncRequest", "GET /sync/status", () => getSyncStatus()],
])("%s", (_edge, route, request) => {
  beforeEach(() => localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok"));

  it.each<[string, Reply | (() => Reply), string]>([
    ["no reply at all", "network", "Network error. Check your connection."],
    [
      "no reply, the webview off line by then",
      () => {
        setOnline(false);
        return "network";
      },
      "You are offline. Check your connection.",
    ],
  ])("fails on %s with the app's text", async (_case, reply, message) => {
    stubService({ [route]: reply });
    const error = await failure(request());
    expect([error.message, error.type]).toEqual([message, "offline"]);
  });
});

describe("apiRequest headers", () => {
  it("always sends JSON's content type and the stored token whatever the flag says", async () => {
    const service = stubService({ "GET /a": ok(), "DELETE /b": ok(), "GET /c": ok() });
    await apiRequest("/a", {}, true);
    localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok-1");
    await apiRequest("/b", { method: "DELETE" });
    await apiRequest("/c", { headers: { Authorization: "Bearer other", "X-Extra": "1" } });
    expect(service.calls.map((c) => c.headers)).toEqual([
      { "Content-Type": "application/json" },
      { "Content-Type": "application/json", Authorization: "Bearer tok-1" },
      { "Content-Type": "application/json", Authorization: "Bearer other", "X-Extra": "1" },
    ]);
  });

  it("builds headers with the token only when asked and one is stored", () => {
    expect(buildHeaders(true)).toEqual({ "Content-Type": "application/json" });
    localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "t");
    expect(buildHeaders()).toEqual({ "Content-Type": "application/json" });
    expect(buildHeaders(true)).toEqual({ "Content-Type": "application/json", Authorization: "Bearer t" });
  });
});

it.each([
  [401, "unauthorized", false],
  [429, "rate_limited", false],
  [500, "server_error", true],
  [503, "server_error", true],
  [200, "unknown", false],
  [403, "unknown", false],
  [499, "unknown", false],
])("errorFromStatus(%i) is %s", (status, type, retryable) => {
  const error = errorFromStatus(status, "text");
  expect([error.type, error.retryable, error.status, error.message]).toEqual([type, retryable, status, "text"]);
  expect(error).toBeInstanceOf(Error);
});
