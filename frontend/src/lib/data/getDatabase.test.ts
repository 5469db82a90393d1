// Opening the database when every load fails: three attempts, two waits of 500 ms, then the error.

import { renderHook, waitFor } from "@testing-library/react";
import { afterAll, beforeAll, expect, it, vi } from "vitest";

import { getDatabase } from "./database";
import { startSqlService, type SqlService } from "./sqlStdio.testutil";
import { usePromptStore } from "./stores";

let service: SqlService;

beforeAll(async () => {
  service = await startSqlService({ brokenFolder: true });
});
afterAll(() => service?.stop());

it("gives up after three loads 500 ms apart with the service's error", async () => {
  const started = Date.now();
  const failure = await getDatabase().then(
    () => "loaded",
    (error: unknown) => error,
  );
  const took = Date.now() - started;
  expect(String(failure)).toMatch(/^Cannot create the folder .*com\.brackenmoore\.quillora/);
  expect(service.commands).toEqual(["sql.load", "sql.load", "sql.load"]);
  expect(took).toBeGreaterThanOrEqual(1000);
  expect(took).toBeLessThan(1900); // two waits of 500 ms, not longer ones
});

it("leaves the prompt store with its error text", async () => {
  const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const hook = renderHook(() => usePromptStore());
  await waitFor(() => expect(hook.result.current.loading).toBe(false), { timeout: 4000 });
  expect(hook.result.current.error).toBe("Failed to load prompts");
  expect(hook.result.current.prompts).toEqual([]);
  expect(consoleError).toHaveBeenCalledWith("Failed to load prompts:", expect.stringMatching(/^Cannot create the folder/));
  consoleError.mockRestore();
});
