import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { installFakeShell, resetPage } from "../view.testutil";
import { SERVICE_SETTINGS_ANSWER } from "./service.testutil";

// Each test takes a fresh copy of the modules, since the settings are read once per page.
beforeEach(() => vi.resetModules());
afterEach(resetPage);

async function addressesUsed(answers: Record<string, string>) {
  const shell = installFakeShell(answers);
  const fetch = vi.spyOn(globalThis, "fetch").mockImplementation(async () => new Response('{"success":true,"data":1}'));
  const { apiRequest } = await import("./client");
  await Promise.all([apiRequest("/a"), apiRequest("/b")]);
  await apiRequest("/c");
  return { urls: fetch.mock.calls.map(([url]) => String(url)), asked: shell.commands().filter((c) => c === "app.service_settings").length };
}

it("goes to the address the shell hands over, asked once for the page's life", async () => {
  expect(await addressesUsed(SERVICE_SETTINGS_ANSWER)).toEqual({
    urls: ["https://api.test.example/a", "https://api.test.example/b", "https://api.test.example/c"],
    asked: 1,
  });
});

it.each([
  ["the shell answers nothing", { "app.service_settings": "" }],
  ["the answer has no address", { "app.service_settings": JSON.stringify({ updateUrl: "https://x.test/download" }) }],
])("falls back to the loopback service when %s", async (_case, answers) => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const { urls } = await addressesUsed(answers);
  expect(urls[0]).toBe("http://127.0.0.1:8787/a");
  expect(logged).toHaveBeenCalledWith("Failed to read the service settings:", expect.anything());
});
