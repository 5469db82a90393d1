// The data layer's statements against a real SQLite file built by the shell's own migrations.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import {
  getDatabase,
  getPrompt,
  historyEntryFromRow,
  insertPrompt,
  insertPromptRecord,
  insertRecords,
  insertSnippet,
  insertSnippetRecord,
  listCategories,
  listPromptHistory,
  listPromptIds,
  listPrompts,
  listSnippetKeys,
  listSnippets,
  promptFromRow,
  recordPromptUse,
  listSyncDeletions,
  removePrompt,
  removeSnippet,
  restorePromptVersion,
  snapshotPrompt,
  snippetFromRow,
  togglePromptPin,
  updatePromptFields,
  updateSnippetFields,
  type NewPrompt,
  type Prompt,
  type PromptPatch,
} from "./database";
import { makePrompt } from "./records.testutil";
import { startSqlService, type SqlService } from "./sqlStdio.testutil";

let service: SqlService;

beforeAll(async () => {
  service = await startSqlService();
});
afterAll(() => service?.stop());

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function clear() {
  await getDatabase();
  await service.empty();
}

async function storedPrompt(id: string) {
  return (await service.select("SELECT * FROM prompts WHERE id = ?", [id]))[0];
}

async function historyCount(promptId: string): Promise<number> {
  return (await service.select("SELECT count(*) AS n FROM prompt_history WHERE prompt_id = ?", [promptId]))[0].n as number;
}

function record(overrides: Partial<Prompt> = {}): Prompt {
  return makePrompt({
    id: "rec-1",
    title: "Record",
    content: "body",
    tags: ["a"],
    createdAt: 100,
    updatedAt: 200,
    usageCount: 3,
    lastUsedAt: 150,
    ...overrides,
  });
}

describe("first start", () => {
  it("creates and migrates the file on the first load, and the library is empty", async () => {
    expect(service.fileExists("quillora.db")).toBe(false);
    expect(await getDatabase()).toBe("sqlite:quillora.db");
    expect(service.fileExists("quillora.db")).toBe(true);
    expect(await service.select("SELECT count(*) AS n FROM _sql_migrations WHERE success = 1")).toEqual([{ n: 7 }]);
    expect(await listPrompts()).toEqual([]);
    expect(await listCategories()).toEqual([]);
    expect(await listSnippets()).toEqual([]);
    // The handle is kept: no second load.
    await getDatabase();
    expect(service.commands.filter((cmd) => cmd === "sql.load")).toHaveLength(1);
  });
});

describe("prompts", () => {
  beforeEach(clear);

  it("inserts with the writing rules and answers what it stored", async () => {
    const before = Date.now();
    const input: NewPrompt = {
      title: "T",
      content: "C {{x}}",
      tags: ["one", "two words"],
      optionalBlocks: [{ title: "B", content: "more", defaultEnabled: false }],
    };
    const prompt = await insertPrompt(input);
    expect(prompt.id).toMatch(UUID_V4);
    expect(prompt.createdAt).toBeGreaterThanOrEqual(before);
    const row = await storedPrompt(prompt.id);
    expect(row).toMatchObject({
      tags: '["one","two words"]',
      optional_blocks: '[{"title":"B","content":"more","defaultEnabled":false}]',
      is_pinned: 0,
      category: null,
      usage_count: 0,
      last_used_at: null,
      created_at: prompt.createdAt,
      updated_at: prompt.createdAt,
      published_to_community_id: null,
    });
    expect(await getPrompt(prompt.id)).toEqual(prompt);

    const pinned = await insertPrompt({ title: "P", content: "", tags: [], isPinned: true, category: "Work" });
    expect(await storedPrompt(pinned.id)).toMatchObject({ is_pinned: 1, category: "Work", tags: "[]", optional_blocks: "[]" });
  });

  it("rejects a prompt without tags with SQLite's own error", async () => {
    await expect(insertPrompt({ title: "T", content: "C" } as unknown as NewPrompt)).rejects.toBe(
      "NOT NULL constraint failed: prompts.tags",
    );
  });

  it("lists pinned first, then newest update first", async () => {
    await insertPromptRecord(record({ id: "old", updatedAt: 1 }));
    await insertPromptRecord(record({ id: "new", updatedAt: 3 }));
    await insertPromptRecord(record({ id: "pinned-old", updatedAt: 0, isPinned: true }));
    expect((await listPrompts()).map((p) => p.id)).toEqual(["pinned-old", "new", "old"]);
    expect(await getPrompt("missing")).toBeNull();
  });

  it("takes a snapshot exactly when the patch carries title, content or blocks", async () => {
    const cases: Array<{ patch: PromptPatch; skipHistory?: boolean; snapshot: boolean }> = [
      { patch: { title: "same" }, snapshot: true },
      { patch: { content: "same" }, snapshot: true },
      { patch: { optionalBlocks: [] }, snapshot: true },
      { patch: { tags: ["x"] }, snapshot: false },
      { patch: { category: "Other" }, snapshot: false },
      { patch: { isPinned: true }, snapshot: false },
      { patch: { publishedToCommunityId: "c1", publishedToTeamId: "t1", teamId: "team" }, snapshot: false },
      { patch: { title: "new", content: "new" }, skipHistory: true, snapshot: false },
    ];
    for (const { patch, skipHistory, snapshot } of cases) {
      const prompt = await insertPrompt({ title: "same", content: "same", tags: [] });
      await updatePromptFields(prompt.id, patch, skipHistory);
      expect(await historyCount(prompt.id), JSON.stringify(patch)).toBe(snapshot ? 1 : 0);
    }
  });

  it.each<[string, PromptPatch, boolean]>([
    ["a link", { publishedToCommunityId: "c1" }, false],
    ["all three links, cleared", { publishedToCommunityId: null, publishedToTeamId: null, teamId: null }, false],
    ["links beside fields left undefined", { teamId: "t", title: undefined }, false],
    ["links with tags", { teamId: "t", tags: ["x"] }, true],
    ["tags alone", { tags: [] }, true],
    ["nothing", {}, true],
  ])("%s: stamps updated_at %s", async (_label, patch, stamped) => {
    await insertPromptRecord(record({ id: "p", updatedAt: 1 }));
    await updatePromptFields("p", patch, true);
    expect((await storedPrompt("p")).updated_at !== 1).toBe(stamped);
  });

  it("snapshots what the database holds, then writes only the patched columns", async () => {
    const prompt = await insertPrompt({ title: "v1", content: "c1", tags: ["t"], category: "Cat", isPinned: true });
    const updatedAt = await updatePromptFields(prompt.id, { title: "v2" });
    const [entry] = await listPromptHistory(prompt.id);
    expect(entry).toMatchObject({ promptId: prompt.id, title: "v1", content: "c1", tags: ["t"], category: "Cat" });
    expect(entry.id).toMatch(UUID_V4);
    const row = await storedPrompt(prompt.id);
    expect(row).toMatchObject({ title: "v2", content: "c1", tags: '["t"]', category: "Cat", is_pinned: 1, updated_at: updatedAt });
    expect(row.updated_at as number).toBeGreaterThanOrEqual(prompt.updatedAt);
  });

  it("stores NULL for null optional fields, and it stays after a reload", async () => {
    const prompt = await insertPrompt({ title: "T", content: "C", tags: [], category: "Cat" });
    await updatePromptFields(prompt.id, { publishedToCommunityId: "c1", publishedToTeamId: "t1", teamId: "team" });
    await updatePromptFields(prompt.id, { category: null, publishedToCommunityId: null, publishedToTeamId: null, teamId: null });
    expect(await getPrompt(prompt.id)).toMatchObject({
      category: null,
      publishedToCommunityId: null,
      publishedToTeamId: null,
      teamId: null,
    });
  });

  it("takes column names from its own list, never from the patch's keys", async () => {
    const prompt = await insertPrompt({ title: "T", content: "C", tags: [] });
    const hostile = { "title = 'x', usage_count": 99, id: "stolen", created_at: 1, title: "safe" } as unknown as PromptPatch;
    await updatePromptFields(prompt.id, hostile, true);
    const row = await storedPrompt(prompt.id);
    expect(row).toMatchObject({ id: prompt.id, title: "safe", usage_count: 0, created_at: prompt.createdAt });
  });

  it("pins and records use without touching updated_at", async () => {
    const prompt = await insertPromptRecord(record({ id: "p", updatedAt: 42 })).then(() => "p");
    expect(await togglePromptPin(prompt)).toBe(true);
    expect(await togglePromptPin(prompt)).toBe(false);
    await recordPromptUse(prompt);
    const row = await storedPrompt(prompt);
    expect(row).toMatchObject({ is_pinned: 0, updated_at: 42, usage_count: 4 });
    expect(row.last_used_at as number).toBeGreaterThan(42);

    expect(await togglePromptPin("nobody")).toBe(false);
    expect(await service.select("SELECT count(*) AS n FROM prompts")).toEqual([{ n: 1 }]);
  });

  it("lists distinct categories by character code, empty text included", async () => {
    for (const [id, category] of [["1", "beta"], ["2", "Alpha"], ["3", ""], ["4", "beta"], ["5", null]] as const)
      await insertPromptRecord(record({ id, category }));
    expect(await listCategories()).toEqual(["", "Alpha", "beta"]);
  });

  it("inserts whole records as they are and refuses incomplete or duplicate ones", async () => {
    const whole = record({ id: "r", isPinned: true, category: "C", optionalBlocks: [{ title: "b", content: "x" }], teamId: "t" });
    await insertPromptRecord(whole);
    expect(await getPrompt("r")).toEqual(whole);
    await expect(insertPromptRecord(whole)).rejects.toBe("UNIQUE constraint failed: prompts.id");
    const { title: _title, ...untitled } = record({ id: "u" });
    await expect(insertPromptRecord(untitled as Prompt)).rejects.toBe("NOT NULL constraint failed: prompts.title");
    const { optionalBlocks: _blocks, lastUsedAt: _used, ...sparse } = record({ id: "s" });
    await insertPromptRecord(sparse);
    expect(await storedPrompt("s")).toMatchObject({ optional_blocks: "[]", last_used_at: null });
  });

  it("removes a prompt with its history, and records the deletion and its time in the same step", async () => {
    const prompt = await insertPrompt({ title: "T", content: "C", tags: [] });
    for (let i = 0; i < 3; i++) await snapshotPrompt(prompt.id);
    const before = Date.now();
    const batches = service.commands.filter((cmd) => cmd === "sql.execute_batch").length;
    await removePrompt(prompt.id);
    expect(await historyCount(prompt.id)).toBe(0);
    expect(service.commands.filter((cmd) => cmd === "sql.execute_batch")).toHaveLength(batches + 1);
    const [deletion] = await listSyncDeletions();
    expect(deletion).toMatchObject({ kind: "prompt", id: prompt.id });
    expect(deletion.deletedAt).toBeGreaterThanOrEqual(before);
    await removePrompt(prompt.id); // an unknown id is no failure
    await snapshotPrompt("nobody"); // nor is a snapshot of one
    expect(await service.select("SELECT count(*) AS n FROM prompt_history")).toEqual([{ n: 0 }]);
  });
});

describe("history and rollback", () => {
  beforeEach(clear);

  it("restores an entry, keeping it and recording the replaced state", async () => {
    const prompt = await insertPrompt({ title: "v1", content: "c1", tags: ["a"], category: "One", isPinned: true });
    await updatePromptFields(prompt.id, { publishedToCommunityId: "pub" });
    await updatePromptFields(prompt.id, { title: "v2", content: "c2", tags: ["b"], category: null, optionalBlocks: [{ title: "x", content: "y" }] });
    const [v1] = await listPromptHistory(prompt.id);
    expect(v1.title).toBe("v1");
    await recordPromptUse(prompt.id);

    await restorePromptVersion(prompt.id, v1.id);
    const history = await listPromptHistory(prompt.id);
    expect(history.map((entry) => entry.title).sort()).toEqual(["v1", "v2"]);
    expect(history[0].savedAt).toBeGreaterThanOrEqual(history[1].savedAt);
    expect(await getPrompt(prompt.id)).toMatchObject({
      title: "v1",
      content: "c1",
      tags: ["a"],
      category: "One",
      optionalBlocks: [],
      isPinned: true,
      usageCount: 1,
      publishedToCommunityId: "pub",
    });
  });

  it("refuses another prompt's entry and writes nothing", async () => {
    const mine = await insertPrompt({ title: "mine", content: "c", tags: [] });
    const other = await insertPrompt({ title: "other", content: "c", tags: [] });
    await updatePromptFields(other.id, { title: "other v2" });
    const [otherEntry] = await listPromptHistory(other.id);
    const before = await storedPrompt(mine.id);

    await expect(restorePromptVersion(mine.id, otherEntry.id)).rejects.toThrow("History entry not found");
    expect(await historyCount(mine.id)).toBe(0);
    expect(await storedPrompt(mine.id)).toEqual(before);
  });
});

describe("snippets", () => {
  beforeEach(clear);

  it("inserts, keeps names unique exactly, and patches with nulls", async () => {
    const snippet = await insertSnippet({ name: "sig", content: "Regards", description: "closing" });
    expect(snippet).toMatchObject({ usageCount: 0, isPinned: false, category: null });
    expect(snippet.id).toMatch(UUID_V4);
    await insertSnippet({ name: "SIG", content: "other case" });
    await expect(insertSnippet({ name: "sig", content: "dup" })).rejects.toBe("UNIQUE constraint failed: snippets.name");

    const { changed, updatedAt } = await updateSnippetFields(snippet.id, { description: null, content: "Cheers" });
    expect(changed).toBe(1);
    const [row] = await service.select("SELECT * FROM snippets WHERE id = ?", [snippet.id]);
    expect(row).toMatchObject({ name: "sig", content: "Cheers", description: null, updated_at: updatedAt });
    expect(updatedAt).toBeGreaterThanOrEqual(snippet.updatedAt);
    expect((await updateSnippetFields("nobody", { name: "x" })).changed).toBe(0);

    await removeSnippet(snippet.id);
    expect((await listSnippets()).map((s) => s.name)).toEqual(["SIG"]);
  });

  it("inserts whole records with their own counters and refuses incomplete ones", async () => {
    const whole = { id: "s1", name: "n", content: "c", description: null, category: "k", createdAt: 1, updatedAt: 2, usageCount: 7, isPinned: true };
    await insertSnippetRecord(whole);
    expect(await listSnippets()).toEqual([whole]);
    await expect(insertSnippetRecord({ ...whole, id: "s2", name: undefined } as unknown as typeof whole)).rejects.toBe(
      "NOT NULL constraint failed: snippets.name",
    );
  });
});

describe("whole records in bulk", () => {
  beforeEach(clear);

  const snippet = { id: "s1", name: "sig", content: "c", description: null, category: null, createdAt: 1, updatedAt: 2, usageCount: 0, isPinned: false };

  it("stores prompts and snippets in one go and lists their keys", async () => {
    await insertRecords([record({ id: "a" }), record({ id: "b", isPinned: true })], [snippet]);
    expect((await listPrompts()).map((p) => p.id)).toEqual(["b", "a"]);
    expect(await listSnippets()).toEqual([snippet]);
    expect((await listPromptIds()).sort()).toEqual(["a", "b"]);
    expect(await listSnippetKeys()).toEqual([{ id: "s1", name: "sig" }]);
    // Nothing to store sends nothing.
    const sent = service.commands.length;
    await insertRecords([], []);
    expect(service.commands.length).toBe(sent);
  });

  it("stores nothing when one record is refused, and names it", async () => {
    await insertSnippetRecord({ ...snippet, id: "stored" });
    await expect(insertRecords([record({ id: "a" }), record({ id: "b" })], [{ ...snippet, id: "s2" }])).rejects.toBe(
      "statement 3: UNIQUE constraint failed: snippets.name",
    );
    expect(await listPromptIds()).toEqual([]);
    expect((await listSnippets()).map((s) => s.id)).toEqual(["stored"]);
  });
});

describe("row mappers", () => {
  beforeEach(clear);

  it("reads a list column that is not a JSON list as an empty list", async () => {
    const bad = ["not json", '{"a":1}', '"text"', "", "null"];
    for (const [i, text] of bad.entries())
      await service.execute(
        "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, optional_blocks) VALUES (?, 't', 'c', ?, 1, 1, ?)",
        [`p${i}`, text, text],
      );
    for (const prompt of await listPrompts()) {
      expect(prompt.tags).toEqual([]);
      expect(prompt.optionalBlocks).toEqual([]);
    }
  });

  it("maps every column by the record rules", () => {
    expect(
      promptFromRow({
        id: "i", title: "t", content: "c", tags: '["x",3]', created_at: 1, updated_at: 2, usage_count: 3,
        last_used_at: null, is_pinned: 2, category: null, optional_blocks: null,
        published_to_community_id: "c", published_to_team_id: null, team_id: "tm",
      }),
    ).toEqual({
      id: "i", title: "t", content: "c", tags: ["x"], createdAt: 1, updatedAt: 2, usageCount: 3, lastUsedAt: null,
      isPinned: false, category: null, optionalBlocks: [], publishedToCommunityId: "c", publishedToTeamId: null, teamId: "tm",
    });
    expect(historyEntryFromRow({ id: "h", prompt_id: "p", title: "t", content: "c", tags: "[]", category: "k", optional_blocks: "", saved_at: 9 }))
      .toEqual({ id: "h", promptId: "p", title: "t", content: "c", tags: [], category: "k", optionalBlocks: [], savedAt: 9 });
    expect(snippetFromRow({ id: "s", name: "n", content: "c", description: null, category: null, created_at: 1, updated_at: 2, usage_count: 0, is_pinned: 1 }))
      .toMatchObject({ description: null, isPinned: true });
  });
});
