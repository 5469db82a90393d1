import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { invoke, listen } from "./bridge";
import { startSqlService, type SqlService } from "./data/sqlStdio.testutil";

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

  it.each([
    ["", []],
    ["AA==", [0]],
    ["AP8=", [0, 255]],
    ["AP8Q", [0, 255, 16]],
    ["3q2+7w==", [0xde, 0xad, 0xbe, 0xef]],
  ])("hands bytes sent as %j to the caller as a Uint8Array", async (base64, bytes) => {
    installChannel(() => ({ $bytes: base64 }));
    const answer = await invoke<Uint8Array>("fs.read_file", { path: "/home/ann/x.bin" });
    expect(answer).toBeInstanceOf(Uint8Array);
    expect(Array.from(answer)).toEqual(bytes);
  });

  it("decodes bytes inside rows and leaves every other value as it came", async () => {
    const rows = [
      { id: "a", data: { $bytes: "AQI=" }, note: '{"$bytes":"AQI="}', meta: { $bytes: "AQI=", other: 1 } },
      { id: "b", data: null, note: "", meta: null },
    ];
    installChannel(() => rows);
    const answer = await invoke<Record<string, unknown>[]>("sql.select", { query: "SELECT ..." });
    expect(answer[0].data).toEqual(new Uint8Array([1, 2]));
    expect(answer[0].note).toBe('{"$bytes":"AQI="}');
    expect(answer[0].meta).toEqual({ $bytes: "AQI=", other: 1 });
    expect(answer[1]).toEqual(rows[1]);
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

  it("leaves alone the channel of the document that replaced this one", async () => {
    // Seen from a page that was reloaded, `window` leads to the new document, whose channel was made in
    // that document's realm.
    const vm = "node:vm";
    const { runInNewContext } = (await import(/* @vite-ignore */ vm)) as { runInNewContext(code: string, scope: object): unknown };
    const posted: string[] = [];
    const foreign = runInNewContext("({ post: async (text) => { posted.push(text); return '1'; }, receive: null })", {
      posted,
    }) as { post(text: string): Promise<unknown>; receive?: ((text: string) => void) | null };
    window.__quillora_ipc = foreign as NonNullable<typeof window.__quillora_ipc>;

    await expect(listen("open-new-prompt", () => undefined)).rejects.toBe("The shell bridge is not available");
    expect(foreign.receive).toBeNull();
    expect(posted).toEqual([]);
  });

  describe("with the real SQL service", () => {
    let service: SqlService;
    beforeEach(async () => {
      service = await startSqlService();
    });
    afterEach(() => service.stop());

    it("answers a BLOB as a Uint8Array beside the other column types", async () => {
      const db = await invoke<string>("sql.load", { db: "sqlite:quillora.db" });
      const rows = await invoke<Record<string, unknown>[]>("sql.select", {
        db,
        query: "SELECT X'00FF10' AS bytes, zeroblob(0) AS empty, 'text' AS label, 7 AS number, NULL AS missing",
        values: [],
      });
      expect(rows).toEqual([
        { bytes: new Uint8Array([0, 255, 16]), empty: new Uint8Array(0), label: "text", number: 7, missing: null },
      ]);
    });
  });
});
