// The clipboard functions' roads: the service, the webview's clipboard as the fallback, and never a
// failure. The service itself is the shell's (tested there and end to end); here it is a stand-in.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { readFromClipboard, writeClipboardText } from "./clipboard";

type Behaviour = { ok: true; value?: unknown } | { ok: false; error: string };
let service: Record<string, Behaviour>;
let webview: { readText?: () => Promise<string>; writeText?: (text: string) => Promise<void> } | undefined;
const sent: Array<{ cmd: string; args: unknown }> = [];

beforeEach(() => {
  sent.length = 0;
  window.__quillora_ipc = {
    post: async (text: string) => {
      const request = JSON.parse(text) as { cmd: string; args: unknown };
      sent.push(request);
      const behaviour = service[request.cmd];
      if (!behaviour || !behaviour.ok) throw new Error(behaviour ? behaviour.error : "not available");
      return JSON.stringify(behaviour.value ?? null);
    },
  };
  Object.defineProperty(navigator, "clipboard", { configurable: true, get: () => webview });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("writeClipboardText", () => {
  it.each([
    { name: "service works", serviceOk: true, webviewOk: false, result: true, webviewUsed: false },
    { name: "service fails, webview works", serviceOk: false, webviewOk: true, result: true, webviewUsed: true },
    { name: "both fail", serviceOk: false, webviewOk: false, result: false, webviewUsed: true },
  ])("$name", async ({ serviceOk, webviewOk, result, webviewUsed }) => {
    service = { "clipboard.write_text": serviceOk ? { ok: true } : { ok: false, error: "no display" } };
    const written: string[] = [];
    webview = {
      writeText: async (text) => {
        written.push(text);
        if (!webviewOk) throw new Error("denied");
      },
    };
    expect(await writeClipboardText("héllo\nworld")).toBe(result);
    expect(sent).toEqual([{ cmd: "clipboard.write_text", args: { text: "héllo\nworld" } }]);
    expect(written).toEqual(webviewUsed ? ["héllo\nworld"] : []);
    if (!serviceOk) expect(console.error).toHaveBeenCalledWith("Failed to copy to clipboard:", "no display");
  });

  it("answers false when the webview has no clipboard at all", async () => {
    service = {};
    webview = undefined;
    expect(await writeClipboardText("x")).toBe(false);
  });
});

describe("readFromClipboard", () => {
  it.each([
    { name: "service text", svc: { ok: true, value: "from service" } as Behaviour, web: "from webview", result: "from service" },
    { name: "service answers no text", svc: { ok: true, value: null } as Behaviour, web: "from webview", result: "" },
    { name: "service fails", svc: { ok: false, error: "x" } as Behaviour, web: "from webview", result: "from webview" },
    { name: "both fail", svc: { ok: false, error: "x" } as Behaviour, web: null, result: "" },
  ])("$name", async ({ svc, web, result }) => {
    service = { "clipboard.read_text": svc };
    const reads: number[] = [];
    webview = {
      readText: async () => {
        reads.push(1);
        if (web === null) throw new Error("denied");
        return web;
      },
    };
    expect(await readFromClipboard()).toBe(result);
    expect(reads.length).toBe(svc.ok ? 0 : 1);
    expect(console.log).toHaveBeenCalledWith("readFromClipboard called");
  });

  it("never writes the clipboard's text to the console", async () => {
    service = { "clipboard.read_text": { ok: false, error: "x" } };
    webview = { readText: async () => "secret-token" };
    expect(await readFromClipboard()).toBe("secret-token");
    const logged = JSON.stringify([vi.mocked(console.log).mock.calls, vi.mocked(console.error).mock.calls]);
    expect(logged).not.toContain("secret-token");
    expect(console.log).toHaveBeenCalledWith("Browser fallback result:", "12 characters");
  });
});
