import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { invoke, listen } from "./bridge";

// A stand-in for the shell's raw channel: answers from a table, records what it was sent.
function installChannel(answer: (request: { cmd: string; args: Record<string, unknown> }) => unknown) {
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  window.__quillora_ipc = {
    post: async (text: string) => {
      const request = JSON.parse(text);
      sent.push(request);
      const result = answer(request);
      if (result instanceof Error) throw result;
      return JSON.stringify(result);
    },
  };
  return sent;
}

describe("bridge", () => {
  let nextId = 1;
  beforeEach(() => {
    nextId = 1;
  });
  afterEach(() => {
    delete window.__quillora_ipc;
  });

  it("sends the command with its arguments and parses the answer", async () => {
    const sent = installChannel(() => ({ rows: [1, 2] }));
    await expect(invoke("sql.select", { query: "SELECT 1", values: [] })).resolves.toEqual({ rows: [1, 2] });
    expect(sent).toEqual([{ cmd: "sql.select", args: { query: "SELECT 1", values: [] } }]);
  });

  it("rejects with the shell's error text", async () => {
    installChannel(() => new Error("Command sql.drop is not allowed"));
    await expect(invoke("sql.drop")).rejects.toBe("Command sql.drop is not allowed");
  });

  it("rejects when the shell is absent", async () => {
    await expect(invoke("app.version")).rejects.toBe("The shell bridge is not available");
  });

  it("delivers events to listeners until they unlisten", async () => {
    const sent = installChannel((request) => (request.cmd === "event.listen" ? nextId++ : null));
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await listen("open-new-prompt", (payload) => first.push(payload));
    await listen("open-new-prompt", (payload) => second.push(payload));
    const deliver = (event: string, payload: unknown) =>
      window.__quillora_ipc!.receive!(JSON.stringify({ event, payload }));

    deliver("open-new-prompt", null);
    deliver("something-else", 1);
    await stopFirst();
    deliver("open-new-prompt", 2);

    expect(first).toEqual([null]);
    expect(second).toEqual([null, 2]);
    expect(sent.at(-1)).toEqual({ cmd: "event.unlisten", args: { event: "open-new-prompt", id: 1 } });
  });
});
