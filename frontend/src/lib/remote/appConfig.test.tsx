import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, installFakeShell, resetPage } from "../view.testutil";
import { AppConfigProvider, useAppConfig, type AppConfigValue } from "./AppConfig";
import { APP_CONFIG_STORAGE_KEYS, CONFIG_CACHE_TTL_MS, DEFAULT_APP_CONFIG, DEFAULT_FLAGS, toAppConfig, type AppConfig } from "./appConfig";
import { fail, ok, SERVICE_SETTINGS_ANSWER, stubService, TEST_UPDATE_URL, type Reply } from "./service.testutil";
import { compareVersions, isVersionLower } from "./versions";

const NOW = Date.UTC(2026, 0, 10, 12);
const MINUTE = 60 * 1000;

const SERVED = {
  minAppVersion: "0.5.0",
  latestVersion: "0.6.1",
  updateUrl: "https://quillora.test/get",
  releaseNotesUrl: "https://quillora.test/notes",
  flags: { ...DEFAULT_FLAGS, syncEnabled: true },
  assets: { updateIllustration: "https://quillora.test/update.png" },
};
const CACHED: AppConfig = { ...DEFAULT_APP_CONFIG, latestVersion: "0.6.0", updateUrl: "https://quillora.test/cached" };

beforeEach(() => {
  installFakeShell(SERVICE_SETTINGS_ANSWER);
  vi.spyOn(Date, "now").mockReturnValue(NOW);
});
afterEach(resetPage);

function cache(config: unknown, fetchedAt: string | number) {
  localStorage.setItem(APP_CONFIG_STORAGE_KEYS.APP_CONFIG, typeof config === "string" ? config : JSON.stringify(config));
  localStorage.setItem(APP_CONFIG_STORAGE_KEYS.APP_CONFIG_FETCHED_AT, String(fetchedAt));
}

async function mountConfig() {
  const value = { current: null as unknown as AppConfigValue };
  function Probe() {
    value.current = useAppConfig();
    return null;
  }
  render(
    <AppConfigProvider>
      <Probe />
    </AppConfigProvider>,
  );
  await flush();
  return value;
}

describe("configuration cache", () => {
  it.each<[string, number, boolean]>([
    ["5 h 59 min old", NOW - 359 * MINUTE, false],
    ["6 h old", NOW - CONFIG_CACHE_TTL_MS, true],
    ["from the future (a clock set back)", NOW + MINUTE, true],
  ])("a copy %s asks the service: %s", async (_case, fetchedAt, asks) => {
    cache(CACHED, fetchedAt);
    const service = stubService({ "GET /app-config": ok(SERVED) });
    const config = await mountConfig();
    expect(service.calls).toHaveLength(asks ? 1 : 0);
    expect(config.current.config).toEqual(asks ? SERVED : CACHED);
    expect(config.current.isLoading).toBe(false);
  });

  it.each<[string, () => void]>([
    ["the time missing", () => localStorage.setItem(APP_CONFIG_STORAGE_KEYS.APP_CONFIG, JSON.stringify(CACHED))],
    ["the copy missing", () => localStorage.setItem(APP_CONFIG_STORAGE_KEYS.APP_CONFIG_FETCHED_AT, String(NOW))],
    ["the copy unreadable", () => cache("{not json", NOW)],
    ["the copy not an object", () => cache("[1,2]", NOW)],
    ["the time not a number", () => cache(CACHED, "yesterday")],
    ["the time empty", () => cache(CACHED, "")],
  ])("with %s there is no copy: the service is asked and its answer stored", async (_case, arrange) => {
    arrange();
    const service = stubService({ "GET /app-config": ok(SERVED) });
    const config = await mountConfig();
    expect(service.calls).toHaveLength(1);
    expect(config.current.config).toEqual(SERVED);
    expect(JSON.parse(localStorage.getItem(APP_CONFIG_STORAGE_KEYS.APP_CONFIG)!)).toEqual(SERVED);
    expect(localStorage.getItem(APP_CONFIG_STORAGE_KEYS.APP_CONFIG_FETCHED_AT)).toBe(String(NOW));
  });

  it("goes on when storage refuses to keep the copy", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    stubService({ "GET /app-config": ok(SERVED) });
    const config = await mountConfig();
    expect([config.current.config, config.current.error]).toEqual([SERVED, null]);
  });
});

describe("configuration fetch failures", () => {
  it.each<[string, Reply, string]>([
    ["no network", "network", "Network error. Check your connection."],
    ["an error reply", fail(503, "Maintenance"), "Maintenance"],
    ["data that is not an object", ok("0.7.0"), "Invalid server response"],
    ["data that is a list", ok([SERVED]), "Invalid server response"],
  ])("after %s a stale copy stays in force and nothing is cached", async (_case, reply, error) => {
    cache(CACHED, NOW - 7 * 60 * MINUTE);
    stubService({ "GET /app-config": reply });
    const config = await mountConfig();
    expect([config.current.config, config.current.error, config.current.isLoading]).toEqual([CACHED, error, false]);
    expect(localStorage.getItem(APP_CONFIG_STORAGE_KEYS.APP_CONFIG_FETCHED_AT)).toBe(String(NOW - 7 * 60 * MINUTE));
  });

  it("without a copy keeps the built-in configuration with the shell's download page", async () => {
    stubService({ "GET /app-config": "network" });
    const config = await mountConfig();
    expect(config.current.config).toEqual({ ...DEFAULT_APP_CONFIG, updateUrl: TEST_UPDATE_URL });
    expect(localStorage.getItem(APP_CONFIG_STORAGE_KEYS.APP_CONFIG)).toBeNull();
  });

  it("keeps the configuration it holds when a forced check fails", async () => {
    const service = stubService({ "GET /app-config": [ok(SERVED), fail(500, "")] });
    const config = await mountConfig();
    localStorage.clear();
    await act(async () => void expect(await config.current.refreshConfig()).toBe("API error: 500"));
    expect(service.calls).toHaveLength(2);
    expect([config.current.config, config.current.error]).toEqual([SERVED, "API error: 500"]);
  });
});

it("refreshConfig asks the service even with a fresh copy, loading meanwhile", async () => {
  cache(CACHED, NOW - MINUTE);
  const service = stubService({ "GET /app-config": ok(SERVED) });
  const config = await mountConfig();
  expect(service.calls).toHaveLength(0);
  let refreshed: Promise<string | null> = Promise.resolve(null);
  act(() => {
    refreshed = config.current.refreshConfig();
  });
  expect(config.current.isLoading).toBe(true);
  await act(async () => void expect(await refreshed).toBeNull());
  expect([service.calls.length, config.current.config, config.current.isLoading]).toEqual([1, SERVED, false]);
});

describe("reading a configuration", () => {
  it.each<[string, unknown, Partial<AppConfig>]>([
    ["without flags or assets: the defaults", { latestVersion: "1.0.0" }, { flags: DEFAULT_FLAGS, assets: { updateIllustration: null } }],
    [
      "flags lacking one: that one off",
      { flags: { updatesEnabled: true } },
      { flags: { communityVotingEnabled: false, updatesEnabled: true, communityEnabled: false, communityPublishEnabled: false, syncEnabled: false } },
    ],
    ["flags and assets that are not objects: missing", { flags: "all", assets: [1] }, { flags: DEFAULT_FLAGS, assets: { updateIllustration: null } }],
    ["versions that are not text: empty", { minAppVersion: 7, latestVersion: null }, { minAppVersion: "", latestVersion: "" }],
    [
      "links that are not https: absent",
      { releaseNotesUrl: "http://quillora.test/notes", assets: { updateIllustration: "javascript:alert(1)" } },
      { releaseNotesUrl: null, assets: { updateIllustration: null } },
    ],
    ["a missing download page: the built-in one", { updateUrl: 5 }, { updateUrl: "" }],
  ])("%s", (_case, data, expected) => {
    expect(toAppConfig(data)).toMatchObject(expected);
  });

  it("replaces the defaults whole rather than field by field", () => {
    expect(toAppConfig({ latestVersion: "1.0.0" })).toMatchObject({ minAppVersion: "", latestVersion: "1.0.0" });
  });

  it("refuses data that is not an object", () => {
    for (const data of [null, "x", 3, [], undefined]) expect(toAppConfig(data)).toBeNull();
  });

  it("refuses to be read outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Outside() {
      useAppConfig();
      return null;
    }
    expect(() => render(<Outside />)).toThrow("useAppConfig must be used within AppConfigProvider");
  });
});

it.each<[string, string, number]>([
  ["1.2", "1.2.0", 0],
  ["0.10.0", "0.9.9", 1],
  ["1.2.3.9", "1.2.3", 0],
  ["0.6.0", "0.6.1", -1],
  ["0.7.0", "0.6.9", 1],
  ["1.x.0", "1.0.0", 0],
  ["1.2.3-beta", "1.2.0", 0],
  ["", "0.0.0", 0],
  ["2", "10", -1],
])("compareVersions(%s, %s) is %i", (a, b, expected) => {
  expect(compareVersions(a, b)).toBe(expected);
  expect(compareVersions(b, a)).toBe(expected === 0 ? 0 : -expected);
  expect(isVersionLower(a, b)).toBe(expected === -1);
});
