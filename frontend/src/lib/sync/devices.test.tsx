// Two (or more) devices against the real quillora-service, each with its own library file and local
// storage: what one device does reaches the others as the person expects, and nothing is lost,
// reverted or sent to another account unasked.
import { act, cleanup } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { insertRecords, listPromptHistory, listPrompts, listSnippets, type Prompt } from "../data/database";
import { serviceProgram, startRealService, type RealService } from "../remote/realService.testutil";
import { createAccount, startDevice, type Account, type Device, type RunningApp } from "./devices.testutil";

const program = serviceProgram();

// Several rounds against two real services per test: on a loaded machine a test takes many seconds.
describe.skipIf(!program)("sync between devices", { timeout: 120_000 }, () => {
  let service: RealService;
  let devices: Device[] = [];
  let accounts = 0;

  beforeAll(async () => {
    service = await startRealService(program!);
  }, 30_000);
  afterAll(() => service?.stop());
  afterEach(() => {
    cleanup();
    for (const device of devices) device.stop();
    devices = [];
    localStorage.clear();
    vi.restoreAllMocks();
  });

  async function device(): Promise<Device> {
    const made = await startDevice(service);
    devices.push(made);
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    return made;
  }

  /** A new account (each test its own); a device must be in use, for the service's address. */
  const account = (name: string) => createAccount(service, `${name}.${++accounts}@example.com`);

  /** What the service holds for the account, as a pull answers it (live records only). */
  async function library(of: Account) {
    const response = await fetch(`${service.baseUrl}/sync/pull`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${of.token}` },
      body: JSON.stringify({ deviceId: "test", lastSyncAt: null }),
    });
    const { data } = (await response.json()) as { data: { prompts: Array<Record<string, unknown>>; snippets: Array<Record<string, unknown>> } };
    return data;
  }
  const titles = async (of: Account) => (await library(of)).prompts.map((p) => p.title).sort();

  /** Runs `act` in the app on the device, started and ended around it (as an offline session when no round is asked). */
  async function session<T>(on: Device, work: (app: RunningApp) => Promise<T>): Promise<T> {
    const app = await on.open();
    try {
      return await work(app);
    } finally {
      app.close();
    }
  }

  const create = (app: RunningApp, title: string, content = `${title} text`) =>
    act(() => app.prompts().createPrompt({ title, content, tags: [] }));
  const byTitle = (app: RunningApp, title: string) => app.prompts().prompts.find((p) => p.title === title);
  /** Lets the clock move on, so two actions on two devices get two times. */
  const later = () => new Promise((resolve) => setTimeout(resolve, 5));

  /** A new account signed in on `count` new devices. */
  async function signedIn(name: string, count: number): Promise<{ owner: Account; on: Device[] }> {
    const on = [await device()];
    on[0].use();
    const owner = await account(name);
    while (on.length < count) on.push(await device());
    for (const each of on) each.signIn(owner);
    return { owner, on };
  }

  /** One account on devices A and B, both holding the synced prompt "Weekly report". */
  async function twoDevicesWithReport() {
    const { owner, on: [a, b] } = await signedIn("ana", 2);
    const report = await session(a, async (app) => {
      const made = await create(app, "Weekly report", "old text");
      await app.round();
      return made;
    });
    await session(b, async (app) => {
      await app.round();
      expect(byTitle(app, "Weekly report")?.id).toBe(report.id);
    });
    return { a, b, owner, report };
  }

  it.each([
    ["edited elsewhere after it was deleted, the editor syncing first", "delete first", "B first", true],
    ["edited elsewhere after it was deleted, the deleter syncing first", "delete first", "A first", true],
    ["edited elsewhere before it was deleted, the editor syncing first", "edit first", "B first", false],
    ["edited elsewhere before it was deleted, the deleter syncing first", "edit first", "A first", false],
  ])("a prompt deleted offline and %s: the later of the two wins", async (_label, first, syncsFirst, lives) => {
    const { a, b, owner, report } = await twoDevicesWithReport();
    const remove = () => session(a, (app) => act(() => app.prompts().deletePrompt(report.id)));
    const edit = () => session(b, (app) => act(() => app.prompts().updatePrompt(report.id, { content: "B's text" })));
    if (first === "delete first") {
      await remove();
      await later();
      await edit();
    } else {
      await edit();
      await later();
      await remove();
    }
    for (const on of syncsFirst === "A first" ? [a, b, a] : [b, a, a]) await session(on, (app) => app.round().then(() => undefined));

    expect(await titles(owner)).toEqual(lives ? ["Weekly report"] : []);
    a.use();
    const onA = await listPrompts();
    expect(onA.map((p) => [p.id, p.content])).toEqual(lives ? [[report.id, "B's text"]] : []);
  });

  it.each([
    ["a crash right after the delete, before any round", false],
    ["a backup holding it restored after the delete", true],
  ])("%s: deleted stays deleted, restored stays restored", async (_label, restored) => {
    const { a, owner, report } = await twoDevicesWithReport();
    // Local storage reaches the disk up to half a second late: a crash keeps what it held before.
    const onDisk = a.snapshot();
    await session(a, (app) => act(() => app.prompts().deletePrompt(report.id)));
    a.restore(onDisk);
    if (restored) {
      a.use();
      await insertRecords([report], []);
    }
    const after = await session(a, async (app) => {
      await app.round();
      return app.prompts().prompts.map((p) => p.id);
    });
    expect(after).toEqual(restored ? [report.id] : []);
    expect(await titles(owner)).toEqual(restored ? ["Weekly report"] : []);
  });

  it("the same snippet name on two devices: both stored everywhere, the pulled one renamed here only", async () => {
    const { owner, on: [a, b] } = await signedIn("sam", 2);
    await session(a, (app) => act(() => app.snippets().createSnippet({ name: "sig", content: "Regards, A" })));
    await session(b, (app) => act(() => app.snippets().createSnippet({ name: "sig", content: "Regards, B" })));

    // Each round: what the device shows is what its library file holds, and `@{sig}` is its own.
    const round = async (on: Device) => {
      const seen = await session(on, async (app) => ({ renames: await app.round(), map: app.snippets().snippetMap }));
      on.use();
      expect(seen.map).toEqual(new Map((await listSnippets()).map((s) => [s.name, s.content])));
      return { renames: seen.renames.map((r) => [r.from, r.to]), map: seen.map };
    };
    expect(await round(a)).toEqual({ renames: [], map: new Map([["sig", "Regards, A"]]) });
    expect(await round(b)).toEqual({ renames: [["sig", "sig 2"]], map: new Map([["sig", "Regards, B"], ["sig 2", "Regards, A"]]) });
    expect(await round(a)).toEqual({ renames: [["sig", "sig 2"]], map: new Map([["sig", "Regards, A"], ["sig 2", "Regards, B"]]) });
    expect(await round(b)).toEqual({ renames: [], map: new Map([["sig", "Regards, B"], ["sig 2", "Regards, A"]]) });
    // The service keeps both under their own names: a name given here stays here.
    expect((await library(owner)).snippets.map((s) => [s.name, s.content]).sort()).toEqual([
      ["sig", "Regards, A"],
      ["sig", "Regards, B"],
    ]);
  });

  it.each([
    ["added", true],
    ["kept on the device", false],
  ])("another account signing in is asked before its first push; the prompts %s", async (_label, add) => {
    const a = await device();
    a.use();
    const ana = await account("ana");
    const bob = await account("bob");
    const other = await device();
    other.signIn(bob);
    await session(other, async (app) => {
      await create(app, "Bob's own");
      await app.round();
    });
    a.signIn(ana);
    await session(a, async (app) => {
      await create(app, "Ana's secret");
      await create(app, "Ana's notes");
      await app.round();
    });
    a.signOut();
    a.signIn(bob);

    const secret = await session(a, async (app) => {
      await app.round();
      const question = app.sync().accountQuestion;
      const asked = [byTitle(app, "Ana's notes")!.id, byTitle(app, "Ana's secret")!.id];
      expect(question).toMatchObject({ userId: bob.user.id, maskedEmail: bob.user.maskedEmail, snippets: [] });
      expect([...question!.prompts].sort()).toEqual([...asked].sort());
      // Pulled, nothing pushed: Bob's library is here, nothing of this device is there.
      expect(app.prompts().prompts.map((p) => p.title).sort()).toEqual(["Ana's notes", "Ana's secret", "Bob's own"]);
      expect(await titles(bob)).toEqual(["Bob's own"]);

      act(() => app.sync().answerAccountQuestion(add));
      await app.round();
      await create(app, "Made as Bob");
      await app.round();
      return byTitle(app, "Ana's secret")!.id;
    });
    expect(await titles(bob)).toEqual(add ? ["Ana's notes", "Ana's secret", "Bob's own", "Made as Bob"] : ["Bob's own", "Made as Bob"]);
    expect(await titles(ana)).toEqual(["Ana's notes", "Ana's secret"]);

    // The answer holds at the next start and at Bob's next sign-in; an edit of a kept prompt stays kept.
    a.signOut();
    a.signIn(bob);
    await session(a, async (app) => {
      await act(() => app.prompts().updatePrompt(secret, { content: "edited as Bob" }));
      await app.round();
      expect(app.sync().accountQuestion).toBeNull();
    });
    const held = (await library(bob)).prompts.map((p) => [p.title, p.content]).sort();
    expect(held).toEqual(
      add
        ? [["Ana's notes", "Ana's notes text"], ["Ana's secret", "edited as Bob"], ["Bob's own", "Bob's own text"], ["Made as Bob", "Made as Bob text"]]
        : [["Bob's own", "Bob's own text"], ["Made as Bob", "Made as Bob text"]],
    );
  });

  it.each([
    ["more uses here", 5, 0, 5],
    ["more uses there", 1, 3, 3],
  ])("a newer copy from elsewhere keeps %s: the greater count, the later use; the pin is the newer record's", async (_label, usesHere, usesThere, expected) => {
    const { a, b, report } = await twoDevicesWithReport();
    const use = async (app: RunningApp, times: number) => {
      for (let i = 0; i < times; i++) await act(() => app.prompts().incrementUsage(report.id));
    };
    const lastUseHere = await session(a, async (app) => {
      await use(app, usesHere);
      await act(() => app.prompts().togglePin(report.id));
      return app.prompts().prompts[0].lastUsedAt ?? 0;
    });
    await later();
    const lastUseThere = await session(b, async (app) => {
      await use(app, usesThere);
      await act(() => app.prompts().updatePrompt(report.id, { tags: ["weekly"] }));
      await app.round();
      return app.prompts().prompts[0].lastUsedAt ?? 0;
    });
    const merged = await session(a, async (app) => {
      await app.round();
      return app.prompts().prompts[0];
    });
    a.use();
    const stored = (await listPrompts())[0];
    for (const record of [merged, stored])
      expect(record).toMatchObject({ tags: ["weekly"], usageCount: expected, lastUsedAt: Math.max(lastUseHere, lastUseThere), isPinned: false });
  });

  it("records over the service's caps are left out, listed with why; the rest syncs", async () => {
    const { owner, on: [a] } = await signedIn("cap", 1);
    const now = Date.now();
    const record = (id: string, title: string, content: string): Prompt => ({
      id, title, content, tags: [], createdAt: now, updatedAt: now, usageCount: 0, lastUsedAt: null, isPinned: false,
      category: null, optionalBlocks: [], publishedToCommunityId: null, publishedToTeamId: null, teamId: null,
    });
    const longTitle = "t".repeat(1200);
    await insertRecords([record("long", longTitle, "fine"), record("big", "Big", "x".repeat(2 * 1024 * 1024)), record("ok", "Fine", "fine")], []);
    const leftOut = await session(a, async (app) => {
      await app.round();
      expect(app.sync().syncState).toBe("success");
      return app.sync().leftOut;
    });
    expect(leftOut.map((item) => [item.id, item.title, item.reason]).sort()).toEqual([
      ["big", "Big", "content"],
      ["long", longTitle, "title"],
    ]);
    expect(await titles(owner)).toEqual(["Fine"]);
  });

  it("a device's own edits come back as they went: a pull of unchanged records writes nothing", async () => {
    const { on: [a] } = await signedIn("own", 1);
    const id = await session(a, async (app) => {
      const made = await create(app, "Draft");
      // The clock moves on between every reading, as it does on a busy machine.
      let clock = Date.now();
      const now = vi.spyOn(Date, "now").mockImplementation(() => (clock += 3));
      await act(() => app.prompts().updatePrompt(made.id, { title: "Final" }));
      await act(() => app.snippets().createSnippet({ name: "sig", content: "Regards" }));
      await act(() => app.snippets().updateSnippet(app.snippets().snippets[0].id, { content: "Cheers" }));
      now.mockRestore();
      await app.round();
      return made.id;
    });
    a.use();
    const history = await listPromptHistory(id);
    const commands = a.sql.commands.length;
    await session(a, async (app) => {
      const before = [app.prompts().prompts, app.snippets().snippets];
      await app.round();
      expect([app.prompts().prompts, app.snippets().snippets]).toEqual(before);
    });
    const writes = a.sql.commands.slice(commands).filter((cmd) => cmd === "sql.execute" || cmd === "sql.execute_batch");
    expect(writes).toEqual([]);
    expect(await listPromptHistory(id)).toEqual(history);
  });
});
