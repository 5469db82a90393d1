// The stores over the real SQL service: memory follows the database, merges and their writes,
// categories, console lines and error texts.

import { act, renderHook, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { getDatabase, listPromptHistory, listPrompts, listSnippets, type Prompt, type Snippet } from "./database";
import { getPendingDeletions } from "../sync/pendingDeletions";
import { makePrompt } from "./records.testutil";
import { startSqlService, type SqlService } from "./sqlStdio.testutil";
import {
  combineSynced,
  mergeByUpdatedAt,
  usePromptStore,
  useSnippetStore,
  withFreeNames,
  type PromptStore,
  type SnippetRename,
  type SnippetStore,
} from "./stores";

let service: SqlService;

beforeAll(async () => {
  service = await startSqlService();
});
afterAll(() => service?.stop());

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(async () => {
  localStorage.clear();
  await getDatabase();
  await service.empty();
  consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => consoleError.mockRestore());

function prompt(id: string, overrides: Partial<Prompt> = {}): Prompt {
  return makePrompt({ id, title: id, content: "c", createdAt: 1, updatedAt: 10, ...overrides });
}

function snippet(id: string, overrides: Partial<Snippet> = {}): Snippet {
  return { id, name: id, content: `content of ${id}`, description: null, category: null, createdAt: 1, updatedAt: 10, usageCount: 0, isPinned: false, ...overrides };
}

async function seedPrompts(...prompts: Prompt[]) {
  for (const p of prompts)
    await service.execute(
      "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, is_pinned, category) VALUES (?, ?, ?, '[]', ?, ?, ?, ?)",
      [p.id, p.title, p.content, p.createdAt, p.updatedAt, p.isPinned ? 1 : 0, p.category],
    );
}

async function promptStore() {
  const hook = renderHook(() => usePromptStore());
  await waitFor(() => expect(hook.result.current.loading).toBe(false));
  return hook.result as { current: PromptStore };
}

async function snippetStore() {
  const hook = renderHook(() => useSnippetStore());
  await waitFor(() => expect(hook.result.current.loading).toBe(false));
  return hook.result as { current: SnippetStore };
}

describe("PromptStore", () => {
  it("loads the library once when created", async () => {
    await seedPrompts(prompt("a", { category: "b" }), prompt("b", { category: "B", updatedAt: 20 }), prompt("c", { isPinned: true, updatedAt: 1 }));
    const loadsBefore = service.commands.length;
    const hook = renderHook(() => usePromptStore());
    expect(hook.result.current.loading).toBe(true);
    await waitFor(() => expect(hook.result.current.loading).toBe(false));
    const store = hook.result.current;
    expect(store.error).toBeNull();
    expect(store.prompts.map((p) => p.id)).toEqual(["c", "b", "a"]);
    expect(store.categories).toEqual(["B", "b"]);
    expect(service.commands.slice(loadsBefore).filter((cmd) => cmd === "sql.select")).toHaveLength(2);
  });

  it("creates at the front and adds only new non-empty categories, sorted by code", async () => {
    await seedPrompts(prompt("old", { category: "b" }));
    const store = await promptStore();
    let created!: Prompt;
    await act(async () => {
      created = await store.current.createPrompt({ title: "New", content: "x", tags: ["t"], category: "B" });
    });
    expect(store.current.prompts.map((p) => p.id)).toEqual([created.id, "old"]);
    expect(store.current.categories).toEqual(["B", "b"]);
    for (const category of [undefined, null, "", "b"])
      await act(async () => void (await store.current.createPrompt({ title: "n", content: "", tags: [], category })));
    expect(store.current.categories).toEqual(["B", "b"]);
    expect((await listPrompts()).length).toBe(6);
  });

  it("leaves memory unchanged and logs when the database refuses a create", async () => {
    const store = await promptStore();
    const failing = store.current.createPrompt({ title: "T", content: "C" } as never);
    await expect(act(() => failing)).rejects.toBe("NOT NULL constraint failed: prompts.tags");
    expect(consoleError).toHaveBeenCalledWith("Failed to create prompt:", "NOT NULL constraint failed: prompts.tags");
    expect(store.current.prompts).toEqual([]);
  });

  it("merges updates into memory; an emptied category stays until a delete recomputes", async () => {
    await seedPrompts(prompt("a", { category: "Old" }), prompt("b"));
    const store = await promptStore();
    await act(() => store.current.updatePrompt("a", { title: "A2", category: null, publishedToCommunityId: "pub" }));
    expect(store.current.prompts.find((p) => p.id === "a")).toMatchObject({ title: "A2", category: null, publishedToCommunityId: "pub" });
    expect(store.current.prompts.find((p) => p.id === "a")!.updatedAt).toBeGreaterThan(10);
    expect(store.current.categories).toEqual(["Old"]);
    await act(() => store.current.updatePrompt("b", { category: "New" }));
    expect(store.current.categories).toEqual(["New", "Old"]);
    await act(() => store.current.updatePrompt("missing", { title: "ghost" }));
    expect(store.current.prompts).toHaveLength(2);

    await act(() => store.current.deletePrompt("a"));
    expect(store.current.prompts.map((p) => p.id)).toEqual(["b"]);
    expect(store.current.categories).toEqual(["New"]);
  });

  it("counts uses and pins in memory and in the database", async () => {
    await seedPrompts(prompt("a"));
    const store = await promptStore();
    // Two operations that finish in either order both keep their changes.
    await act(async () => {
      await Promise.all([store.current.incrementUsage("a"), store.current.togglePin("a"), store.current.incrementUsage("a")]);
    });
    expect(store.current.prompts[0]).toMatchObject({ usageCount: 2, isPinned: true, updatedAt: 10 });
    expect(store.current.prompts[0].lastUsedAt).not.toBeNull();
    expect((await listPrompts())[0]).toMatchObject({ usageCount: 2, isPinned: true, updatedAt: 10 });
    let answer: boolean | undefined;
    await act(async () => void (answer = await store.current.togglePin("nobody")));
    expect(answer).toBe(false);
  });

  it("rolls back to an entry and refuses another prompt's entry", async () => {
    await seedPrompts(prompt("a", { category: "One" }), prompt("b"));
    const store = await promptStore();
    await act(() => store.current.updatePrompt("a", { title: "a2", content: "c2", category: "Two", optionalBlocks: [] }));
    await act(() => store.current.updatePrompt("b", { title: "b2", content: "c", optionalBlocks: [] }));
    const [entryA] = await store.current.getHistory("a");
    const [entryB] = await store.current.getHistory("b");

    await act(() => store.current.rollbackToVersion("a", entryA.id));
    expect(store.current.prompts.find((p) => p.id === "a")).toMatchObject({ title: "a", category: "One" });
    expect(await store.current.getHistory("a")).toHaveLength(2);

    const refused = store.current.rollbackToVersion("a", entryB.id);
    await expect(act(() => refused)).rejects.toThrow("History entry not found");
    expect(consoleError).toHaveBeenCalledWith("Failed to rollback:", expect.any(Error));
    expect(await store.current.getHistory("a")).toHaveLength(2);
  });

  it("keeps the lists and reports when a refresh fails", async () => {
    await seedPrompts(prompt("a", { category: "K" }));
    const store = await promptStore();
    await service.execute("ALTER TABLE prompts RENAME TO prompts_away");
    try {
      await act(() => store.current.refresh());
      expect(store.current.error).toBe("Failed to load prompts");
      expect(store.current.loading).toBe(false);
      expect(store.current.prompts.map((p) => p.id)).toEqual(["a"]);
      expect(store.current.categories).toEqual(["K"]);
      expect(consoleError).toHaveBeenCalledWith("Failed to load prompts:", "no such table: prompts");
      expect(await store.current.getHistory("a")).toEqual([]);
    } finally {
      await service.execute("ALTER TABLE prompts_away RENAME TO prompts");
    }
    await act(() => store.current.refresh());
    expect(store.current.error).toBeNull();
  });

  describe("while a refresh runs", () => {
    // Holds the service's replies to the named commands until released; the statements themselves run
    // at once, so a held read has seen exactly what was written before it was sent.
    function holdReplies(...commands: string[]) {
      const channel = window.__quillora_ipc!;
      const real = channel.post;
      const held: Array<{ cmd: string; release: () => void }> = [];
      channel.post = (text: string) => {
        const cmd = (JSON.parse(text) as { cmd: string }).cmd;
        const reply = real(text);
        if (!commands.includes(cmd)) return reply;
        return new Promise<unknown>((resolve, reject) => held.push({ cmd, release: () => void reply.then(resolve, reject) }));
      };
      return {
        waitHeld: (cmd: string, count: number) => vi.waitFor(() => expect(held.filter((h) => h.cmd === cmd)).toHaveLength(count)),
        /** Takes the replies to `cmd` held so far; the answer releases them. */
        take(cmd: string) {
          const taken = held.filter((h) => h.cmd === cmd);
          for (const h of taken) held.splice(held.indexOf(h), 1);
          return () => taken.forEach((h) => h.release());
        },
        release(cmd: string) {
          this.take(cmd)();
        },
        restore: () => (channel.post = real),
      };
    }

    it.each(["older", "newer"])("of two overlapping refreshes the newer wins when the %s one ends last", async (last) => {
      await seedPrompts(prompt("a"));
      const store = await promptStore();
      const gate = holdReplies("sql.select");
      try {
        let older!: Promise<void>, newer!: Promise<void>;
        act(() => void (older = store.current.refresh()));
        await gate.waitHeld("sql.select", 2);
        const answerOlder = gate.take("sql.select");
        await seedPrompts(prompt("b", { updatedAt: 20, category: "New" }));
        act(() => void (newer = store.current.refresh()));
        await gate.waitHeld("sql.select", 2);
        const answerNewer = gate.take("sql.select");
        const [first, second] = last === "older" ? [newer, older] : [older, newer];
        (last === "older" ? answerNewer : answerOlder)();
        await act(() => first);
        expect(store.current.loading).toBe(last === "newer");
        (last === "older" ? answerOlder : answerNewer)();
        await act(() => second);
        expect(store.current.loading).toBe(false);
        expect(store.current.prompts.map((p) => p.id)).toEqual(["b", "a"]);
        expect(store.current.categories).toEqual(["New"]);
      } finally {
        gate.restore();
      }
    });

    type Change = [string, (store: PromptStore) => Promise<unknown>, (store: PromptStore) => unknown, unknown];
    const changes: Change[] = [
      ["a create", (s) => s.createPrompt({ title: "made", content: "x", tags: [], category: "Made" }),
        (s) => [s.prompts.map((p) => p.title), s.categories], [["made", "a", "b"], ["Made"]]],
      ["a delete", (s) => s.deletePrompt("b"), (s) => s.prompts.map((p) => p.id), ["a"]],
      ["a use", (s) => s.incrementUsage("b"), (s) => s.prompts.find((p) => p.id === "b")!.usageCount, 1],
      ["an update", (s) => s.updatePrompt("b", { title: "renamed" }, true), (s) => s.prompts.map((p) => p.title).sort(), ["a", "renamed"]],
    ];

    it.each(changes)("%s that completes during it is kept once, whether the read saw it or not", async (_, change, shown, expected) => {
      await seedPrompts(prompt("a", { updatedAt: 30 }), prompt("b"));
      const store = await promptStore();
      // A delete writes in one batch with its record for synchronisation; the others in one statement.
      const write = _ === "a delete" ? "sql.execute_batch" : "sql.execute";
      const gate = holdReplies("sql.select", write);
      try {
        // Written before the read: the change's reply arrives while the refresh runs.
        let changed!: Promise<unknown>, refreshed!: Promise<void>;
        act(() => void (changed = change(store.current)));
        await gate.waitHeld(write, 1);
        act(() => void (refreshed = store.current.refresh()));
        await gate.waitHeld("sql.select", 2);
        gate.release(write);
        await act(() => changed);
        gate.release("sql.select");
        await act(() => refreshed);
        expect(shown(store.current)).toEqual(expected);
      } finally {
        gate.restore();
      }
    });

    it.each(changes)("%s written after the refresh read is kept", async (_, change, shown, expected) => {
      await seedPrompts(prompt("a", { updatedAt: 30 }), prompt("b"));
      const store = await promptStore();
      const gate = holdReplies("sql.select");
      try {
        let refreshed!: Promise<void>;
        act(() => void (refreshed = store.current.refresh()));
        await gate.waitHeld("sql.select", 2);
        gate.restore();
        await act(() => change(store.current));
        gate.release("sql.select");
        await act(() => refreshed);
        expect(store.current.loading).toBe(false);
        expect(shown(store.current)).toEqual(expected);
      } finally {
        gate.restore();
      }
    });
  });

  it("merges synced prompts by updatedAt and stores what it took", async () => {
    await seedPrompts(prompt("tie", { updatedAt: 10, title: "local tie" }), prompt("older", { updatedAt: 9, category: "Local" }));
    const store = await promptStore();
    const incoming = [
      prompt("new2", { updatedAt: 5, category: "z" }),
      prompt("tie", { updatedAt: 10, title: "remote tie" }),
      prompt("older", { updatedAt: 11, title: "remote newer", category: "Remote" }),
      prompt("new1", { updatedAt: 50, usageCount: 4, tags: ["s"] }),
    ];
    await act(() => store.current.mergeSyncedPrompts(incoming));
    const byId = (id: string) => store.current.prompts.find((p) => p.id === id);
    // Local order kept, newer replaced in place, unknown ones appended in the given order.
    expect(store.current.prompts.map((p) => p.id)).toEqual(["tie", "older", "new2", "new1"]);
    expect(byId("tie")!.title).toBe("local tie");
    expect(byId("older")!.title).toBe("remote newer");
    expect(store.current.categories).toEqual(["Remote", "z"]);

    // What memory shows survives a refresh.
    await act(() => store.current.refresh());
    expect(store.current.prompts.map((p) => [p.id, p.title, p.updatedAt])).toEqual([
      ["new1", "new1", 50],
      ["older", "remote newer", 11],
      ["tie", "local tie", 10],
      ["new2", "new2", 5],
    ]);
    expect(byId("new1")).toMatchObject({ usageCount: 4, tags: ["s"] });
  });
});

describe("synchronised merges", () => {
  it("keeps local links, puts a replaced version into history and never re-adds a pending deletion", async () => {
    await seedPrompts(prompt("same", { title: "Local", content: "local text", updatedAt: 10 }), prompt("pinned-only", { updatedAt: 10 }));
    await service.execute("UPDATE prompts SET published_to_community_id = 'c1', published_to_team_id = 'tp1', team_id = 't1' WHERE id = 'same'");
    const store = await promptStore();
    await act(() => store.current.deletePrompt("pinned-only"));
    expect((await getPendingDeletions()).prompts.map((d) => d.id)).toEqual(["pinned-only"]);

    await act(() =>
      store.current.mergeSyncedPrompts([
        prompt("same", { title: "Remote", content: "remote text", updatedAt: 20 }),
        prompt("pinned-only", { updatedAt: 30, isPinned: true }),
      ]),
    );
    const expected = { title: "Remote", content: "remote text", publishedToCommunityId: "c1", publishedToTeamId: "tp1", teamId: "t1" };
    expect(store.current.prompts.map((p) => p.id)).toEqual(["same"]);
    expect(store.current.prompts[0]).toMatchObject(expected);
    const stored = await listPrompts();
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ ...expected, updatedAt: 20 });
    const history = await listPromptHistory("same");
    expect(history.map((h) => [h.title, h.content])).toEqual([["Local", "local text"]]);
  });

  it.each([
    ["the same texts", 0, { usageCount: 9 }],
    ["another title", 1, { title: "Other" }],
    ["other blocks", 1, { optionalBlocks: [{ title: "b", content: "x" }] }],
  ])("a pulled copy with %s leaves %i history entries", async (_label, entries, change) => {
    await seedPrompts(prompt("p", { updatedAt: 10 }));
    const store = await promptStore();
    await act(() => store.current.mergeSyncedPrompts([prompt("p", { updatedAt: 11, ...change })]));
    expect(await listPromptHistory("p")).toHaveLength(entries);
    expect((await listPrompts())[0]).toMatchObject({ updatedAt: 11, ...change });
  });

  it("keeps a stored row newer than memory and deletes nothing the merge leaves out", async () => {
    await seedPrompts(prompt("a", { updatedAt: 10 }), prompt("b", { updatedAt: 10 }));
    const store = await promptStore();
    // Edited elsewhere in the file after the store read it.
    await service.execute("UPDATE prompts SET title = 'newest', updated_at = 99 WHERE id = 'a'");
    await act(() => store.current.mergeSyncedPrompts([prompt("a", { title: "pulled", updatedAt: 50 })]));
    const stored = await listPrompts();
    expect(stored.map((p) => [p.id, p.title])).toEqual([["a", "newest"], ["b", "b"]]);
    expect(await listPromptHistory("a")).toEqual([]);
  });

  it("a merge that takes nothing keeps the very same lists and writes nothing", async () => {
    await seedPrompts(prompt("a", { updatedAt: 10 }));
    const store = await promptStore();
    const before = store.current.prompts;
    const commands = service.commands.length;
    await act(() => store.current.mergeSyncedPrompts([prompt("a", { title: "older", updatedAt: 9 }), prompt("a", { updatedAt: 10 })]));
    expect(store.current.prompts).toBe(before);
    // The one command reads the pending deletions.
    expect(service.commands.slice(commands)).toEqual(["sql.select"]);
  });

  it("writes a pulled snippet with its own time, only over an older row, and skips pending deletions", async () => {
    await service.execute("INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('s', 'sig', 'local', 1, 10), ('gone', 'bye', 'x', 1, 10)");
    const store = await snippetStore();
    await act(() => store.current.deleteSnippet("gone"));
    await act(() =>
      store.current.mergeSyncedSnippets([
        snippet("s", { name: "sig", content: "pulled", updatedAt: 20 }),
        snippet("gone", { name: "bye", updatedAt: 40 }),
      ]),
    );
    expect(store.current.snippets.map((s) => s.id)).toEqual(["s"]);
    const stored = await listSnippets();
    expect(stored.map((s) => [s.id, s.content, s.updatedAt])).toEqual([["s", "pulled", 20]]);
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe("SnippetStore", () => {
  it("loads, creates at the front, patches and deletes; snippetMap follows the list", async () => {
    await service.execute(
      "INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('s1', 'sig', 'Regards', 1, 1)",
    );
    const store = await snippetStore();
    expect(store.current.snippetMap).toEqual(new Map([["sig", "Regards"]]));
    let created!: Snippet;
    await act(async () => void (created = await store.current.createSnippet({ name: "Sig", content: "Other case" })));
    expect(store.current.snippets.map((s) => s.name)).toEqual(["Sig", "sig"]);
    await act(() => store.current.updateSnippet("s1", { description: null, content: "Cheers" }));
    expect(store.current.snippets[1]).toMatchObject({ content: "Cheers", description: null });
    expect(store.current.snippetMap.get("sig")).toBe("Cheers");
    await act(() => store.current.deleteSnippet(created.id));
    expect([...store.current.snippetMap.keys()]).toEqual(["sig"]);

    const duplicate = store.current.createSnippet({ name: "sig", content: "dup" });
    await expect(act(() => duplicate)).rejects.toBe("UNIQUE constraint failed: snippets.name");
    expect(store.current.snippets).toHaveLength(1);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it("stores pulled snippets before showing them; one whose name is taken here is kept as 'name 2'", async () => {
    await service.execute("INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('mine', 'sig', 'local', 1, 10)");
    const store = await snippetStore();
    let renames: SnippetRename[] = [];
    await act(async () => {
      renames = await store.current.mergeSyncedSnippets([
        snippet("mine", { name: "sig", content: "remote newer", updatedAt: 20 }),
        snippet("fresh", { name: "greet", usageCount: 3, isPinned: true }),
        snippet("clash", { name: "sig", content: "clashing", updatedAt: 30 }),
      ]);
    });
    expect(renames).toEqual([{ id: "clash", from: "sig", to: "sig 2" }]);
    expect(store.current.snippets.map((s) => [s.id, s.name])).toEqual([["mine", "sig"], ["fresh", "greet"], ["clash", "sig 2"]]);
    // Every name on screen expands to the stored snippet of that name.
    const stored = await listSnippets();
    expect(new Map(stored.map((s) => [s.name, s.content]))).toEqual(store.current.snippetMap);
    expect(store.current.snippetMap.get("sig")).toBe("remote newer");
    expect(stored.find((s) => s.id === "fresh")).toMatchObject({ usageCount: 3, isPinned: true, updatedAt: 10 });
    // The new name keeps the pulled time: the service's copy is not older, so the name stays here.
    expect(stored.find((s) => s.id === "clash")).toMatchObject({ name: "sig 2", updatedAt: 30 });
    expect(consoleError).not.toHaveBeenCalled();

    // The same copy pulled again changes nothing.
    const before = store.current.snippets;
    await act(async () => void (renames = await store.current.mergeSyncedSnippets([snippet("clash", { name: "sig", content: "clashing", updatedAt: 30 })])));
    expect([renames, store.current.snippets]).toEqual([[], before]);
  });

  it("shows none of the pulled snippets it could not store", async () => {
    await service.execute("INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('a', 'alpha', 'x', 1, 10)");
    const store = await snippetStore();
    // Taken in the file after the store read it: the free name is not free after all.
    await service.execute("INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('b', 'alpha 2', 'y', 1, 10)");
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await act(async () => void (await store.current.mergeSyncedSnippets([snippet("c", { name: "alpha", updatedAt: 20 })])));
    expect(store.current.snippets.map((s) => s.id)).toEqual(["a"]);
    expect((await listSnippets()).map((s) => s.id).sort()).toEqual(["a", "b"]);
  });

  it("an update that changes no row fails and changes nothing", async () => {
    await service.execute("INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('s', 'sig', 'x', 1, 10)");
    const store = await snippetStore();
    await service.execute("DELETE FROM snippets WHERE id = 's'");
    await expect(act(() => store.current.updateSnippet("s", { content: "y" }))).rejects.toThrow("This snippet is no longer stored");
    expect(store.current.snippets[0]).toMatchObject({ content: "x", updatedAt: 10 });
  });

  it("reports a failed load with its own text", async () => {
    await service.execute("ALTER TABLE snippets RENAME TO snippets_away");
    try {
      const hook = renderHook(() => useSnippetStore());
      await waitFor(() => expect(hook.result.current.loading).toBe(false));
      expect(hook.result.current.error).toBe("Failed to load snippets");
      expect(consoleError).toHaveBeenCalledWith("Failed to load snippets:", "no such table: snippets");
    } finally {
      await service.execute("ALTER TABLE snippets_away RENAME TO snippets");
    }
  });
});

describe("one time per edit", () => {
  it("memory takes the times the row stored (edit, last use), however the clock moves between readings", async () => {
    await seedPrompts(prompt("p"));
    await service.execute("INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES ('s', 'sig', 'x', 1, 10)");
    const prompts = await promptStore();
    const snippets = await snippetStore();
    let clock = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => (clock += 7));
    await act(() => prompts.current.updatePrompt("p", { title: "Edited" }));
    await act(() => prompts.current.incrementUsage("p"));
    await act(() => snippets.current.updateSnippet("s", { content: "y" }));
    vi.mocked(Date.now).mockRestore();
    const stored = (await listPrompts())[0];
    expect([prompts.current.prompts[0].updatedAt, prompts.current.prompts[0].lastUsedAt]).toEqual([stored.updatedAt, stored.lastUsedAt]);
    expect(snippets.current.snippets[0].updatedAt).toBe((await listSnippets())[0].updatedAt);
  });
});

describe("withFreeNames", () => {
  const named = (id: string, name: string) => snippet(id, { name });
  it.each([
    ["a name held here", [named("a", "sig")], [named("b", "sig")], ["sig 2"]],
    ["in another letter case, past a taken number", [named("a", "sig"), named("c", "sig 2")], [named("b", "SIG")], ["SIG 3"]],
    ["two pulled with one name", [], [named("a", "sig"), named("b", "sig")], ["sig", "sig 2"]],
    ["a newer copy of a snippet renamed before", [named("a", "sig"), named("b", "sig 2")], [named("b", "sig")], ["sig 2"]],
    ["its own name, held by nobody else", [named("a", "sig")], [named("a", "Sig")], ["Sig"]],
  ])("%s", (_label, local, taken, names) => {
    const merged = mergeByUpdatedAt(local, taken).merged;
    expect(withFreeNames(merged, taken).records.map((s) => s.name)).toEqual(names);
  });
});

describe("combineSynced", () => {
  it.each([
    ["more uses here", { usageCount: 5, lastUsedAt: 300 }, { usageCount: 0, lastUsedAt: null }, { usageCount: 5, lastUsedAt: 300 }],
    ["more uses there", { usageCount: 1, lastUsedAt: 100 }, { usageCount: 4, lastUsedAt: 200 }, { usageCount: 4, lastUsedAt: 200 }],
    ["never used here", { usageCount: 0, lastUsedAt: null }, { usageCount: 2, lastUsedAt: 50 }, { usageCount: 2, lastUsedAt: 50 }],
  ])("%s: the greater count and the later use stay; the pin and texts are the newer copy's", (_label, here, there, expected) => {
    const local = prompt("p", { ...here, isPinned: true, title: "old", publishedToCommunityId: "c1" });
    const incoming = prompt("p", { ...there, isPinned: false, title: "new", updatedAt: 20 });
    expect(combineSynced(local, incoming)).toEqual({ ...incoming, ...expected, publishedToCommunityId: "c1" });
  });
});

describe("mergeByUpdatedAt", () => {
  it("replaces only on a strictly newer time and appends unknown ids in order", () => {
    const local = [{ id: "a", updatedAt: 5 }, { id: "b", updatedAt: 5 }];
    const { merged, taken } = mergeByUpdatedAt(local, [
      { id: "c", updatedAt: 1 },
      { id: "b", updatedAt: 5 },
      { id: "a", updatedAt: 6 },
      { id: "d", updatedAt: 0 },
    ]);
    expect(merged).toEqual([{ id: "a", updatedAt: 6 }, { id: "b", updatedAt: 5 }, { id: "c", updatedAt: 1 }, { id: "d", updatedAt: 0 }]);
    expect(taken.map((r) => r.id)).toEqual(["c", "a", "d"]);
  });
});
