// Backup: the file text, the default names and the entry checks on their own; export and import
// against a real SQLite file (the dialogs and files answered by stand-ins).

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import {
  backupFileText,
  defaultBackupFileName,
  exportBackup,
  importBackup,
  planImport,
  validateBackup,
  type BackupContent,
} from "./backup";
import { insertPromptRecord, insertSnippetRecord, type Prompt, type Snippet } from "./database";
import { fakeDialogsAndFiles, type DialogsAndFiles } from "./dialogsAndFiles.testutil";
import { makePrompt } from "./records.testutil";
import { startSqlService, type SqlService } from "./sqlStdio.testutil";

function makeSnippet(fields: Partial<Snippet> & { id: string }): Snippet {
  return {
    name: fields.id,
    content: "",
    description: null,
    category: null,
    createdAt: 0,
    updatedAt: 0,
    usageCount: 0,
    isPinned: false,
    ...fields,
  };
}

// ---------------------------------------------------------------------------------------------------
// The file

describe("backupFileText", () => {
  const prompt = makePrompt({
    id: "p1",
    title: "Hello",
    content: "Hi {{name}}",
    tags: ["a"],
    createdAt: 1,
    updatedAt: 2,
    usageCount: 3,
    lastUsedAt: 4,
    isPinned: true,
    category: "Work",
    optionalBlocks: [{ title: "B", content: "more", defaultEnabled: false }],
  });
  // The same record built in another key order: the file's order must not follow it.
  const shuffled = Object.fromEntries(Object.entries(prompt).reverse()) as unknown as Prompt;
  const snippet = makeSnippet({ id: "s1", name: "sig", content: "Regards", createdAt: 5, updatedAt: 6 });

  it("writes the keys in the file's order with a two-space indent and no final line break", () => {
    expect(backupFileText([shuffled], [snippet], "Work", 1700000000000)).toBe(`{
  "version": 2,
  "exportedAt": 1700000000000,
  "prompts": [
    {
      "id": "p1",
      "title": "Hello",
      "content": "Hi {{name}}",
      "tags": [
        "a"
      ],
      "createdAt": 1,
      "updatedAt": 2,
      "usageCount": 3,
      "lastUsedAt": 4,
      "isPinned": true,
      "category": "Work",
      "optionalBlocks": [
        {
          "title": "B",
          "content": "more",
          "defaultEnabled": false
        }
      ],
      "publishedToCommunityId": null,
      "publishedToTeamId": null,
      "teamId": null
    }
  ],
  "snippets": [
    {
      "id": "s1",
      "name": "sig",
      "content": "Regards",
      "description": null,
      "category": null,
      "createdAt": 5,
      "updatedAt": 6,
      "usageCount": 0,
      "isPinned": false
    }
  ],
  "category": "Work"
}`);
  });

  it("leaves the snippets key out when there is no snippet", () => {
    expect(backupFileText([], [], null, 7)).toBe(`{
  "version": 2,
  "exportedAt": 7,
  "prompts": [],
  "category": null
}`);
  });
});

describe("defaultBackupFileName", () => {
  it.each([
    [null, "quillora-backup.json"],
    ["", "quillora-backup.json"],
    ["Work", "quillora-work.json"],
    ["My  Work\tand\r\nStuff", "quillora-my-work-and-stuff.json"],
    [" Padded ", "quillora--padded-.json"],
    ["No\u00a0break\u2003em\u3000wide", "quillora-no-break-em-wide.json"],
    ["Starter: HR/People", "quillora-starter:-hr-people.json"],
    ["ÉTÉ & Co. (v2)", "quillora-été-&-co.-(v2).json"],
  ])("%j gives %j", (category, name) => {
    expect(defaultBackupFileName(category)).toBe(name);
  });
});

// ---------------------------------------------------------------------------------------------------
// Checking a file

const goodPrompt = { id: "p", title: "T", content: "C", tags: [], createdAt: 1, updatedAt: 2, usageCount: 0 };
const goodSnippet = { id: "s", name: "n", content: "c", createdAt: 1, updatedAt: 2, usageCount: 0 };
const TIME = "must be a time in epoch milliseconds";
const COUNT = "must be a whole number, 0 or more";
const NAME = "must start with a letter or underscore and hold only letters, digits, underscores and inner spaces";

describe("validateBackup", () => {
  it.each<[string, unknown, string]>([
    ["no object", [], "Invalid backup file format"],
    ["null", null, "Invalid backup file format"],
    ["no prompts", { snippets: [] }, "Invalid backup file format"],
    ["prompts not a list", { prompts: { 0: goodPrompt } }, "Invalid backup file format"],
    ["a prompt that is no object", { prompts: [goodPrompt, "p"] }, "prompt 2: must be an object"],
    ["a prompt without id", { prompts: [{ ...goodPrompt, id: undefined }] }, 'prompt 1: "id" must be non-empty text'],
    ["an empty id", { prompts: [{ ...goodPrompt, id: "" }] }, 'prompt 1: "id" must be non-empty text'],
    ["a title that is no text", { prompts: [goodPrompt, goodPrompt, { ...goodPrompt, title: 5 }] }, 'prompt 3: "title" must be text'],
    ["a title with a lone surrogate", { prompts: [{ ...goodPrompt, title: "a\ud800b" }] }, 'prompt 1: "title" must be text'],
    ["no content", { prompts: [{ ...goodPrompt, content: null }] }, 'prompt 1: "content" must be text'],
    ["tags as text", { prompts: [{ ...goodPrompt, tags: "a,b" }] }, 'prompt 1: "tags" must be a list of texts'],
    ["a tag that is no text", { prompts: [{ ...goodPrompt, tags: ["a", 1] }] }, 'prompt 1: "tags" must be a list of texts'],
    ["createdAt as text", { prompts: [{ ...goodPrompt, createdAt: "1" }] }, `prompt 1: "createdAt" ${TIME}`],
    ["a createdAt past any date", { prompts: [goodPrompt, { ...goodPrompt, createdAt: 1e20 }] }, `prompt 2: "createdAt" ${TIME}`],
    ["a createdAt before 1970", { prompts: [{ ...goodPrompt, createdAt: -1 }] }, `prompt 1: "createdAt" ${TIME}`],
    ["a fractional updatedAt", { prompts: [{ ...goodPrompt, updatedAt: 2.5 }] }, `prompt 1: "updatedAt" ${TIME}`],
    ["no updatedAt", { prompts: [{ ...goodPrompt, updatedAt: undefined }] }, `prompt 1: "updatedAt" ${TIME}`],
    ["a negative usageCount", { prompts: [{ ...goodPrompt, usageCount: -5 }] }, `prompt 1: "usageCount" ${COUNT}`],
    ["a fractional usageCount", { prompts: [goodPrompt, goodPrompt, { ...goodPrompt, usageCount: 1.5 }] }, `prompt 3: "usageCount" ${COUNT}`],
    ["an endless usageCount", { prompts: [{ ...goodPrompt, usageCount: Infinity }] }, `prompt 1: "usageCount" ${COUNT}`],
    ["a usageCount past exact integers", { prompts: [{ ...goodPrompt, usageCount: 2 ** 53 }] }, `prompt 1: "usageCount" ${COUNT}`],
    ["lastUsedAt as text", { prompts: [{ ...goodPrompt, lastUsedAt: "x" }] }, `prompt 1: "lastUsedAt" ${TIME} or null`],
    ["a lastUsedAt past any date", { prompts: [{ ...goodPrompt, lastUsedAt: 8.64e15 + 1 }] }, `prompt 1: "lastUsedAt" ${TIME} or null`],
    ["isPinned as text", { prompts: [{ ...goodPrompt, isPinned: "yes" }] }, 'prompt 1: "isPinned" must be true, false or null'],
    ["category as number", { prompts: [{ ...goodPrompt, category: 5 }] }, 'prompt 1: "category" must be text or null'],
    ["a community id as number", { prompts: [{ ...goodPrompt, publishedToCommunityId: 1 }] }, 'prompt 1: "publishedToCommunityId" must be text or null'],
    ["a team publication as list", { prompts: [{ ...goodPrompt, publishedToTeamId: [] }] }, 'prompt 1: "publishedToTeamId" must be text or null'],
    ["teamId as boolean", { prompts: [{ ...goodPrompt, teamId: true }] }, 'prompt 1: "teamId" must be text or null'],
    ["blocks as text", { prompts: [{ ...goodPrompt, optionalBlocks: "none" }] }, 'prompt 1: "optionalBlocks" must be a list'],
    ["a block that is no object", { prompts: [{ ...goodPrompt, optionalBlocks: [[]] }] }, "prompt 1: block 1: must be an object"],
    ["a block without title", { prompts: [{ ...goodPrompt, optionalBlocks: [{ title: "a", content: "" }, { content: "" }] }] }, 'prompt 1: block 2: "title" must be text'],
    ["a block without content", { prompts: [{ ...goodPrompt, optionalBlocks: [{ title: "a" }] }] }, 'prompt 1: block 1: "content" must be text'],
    ["defaultEnabled as text", { prompts: [{ ...goodPrompt, optionalBlocks: [{ title: "a", content: "", defaultEnabled: "no" }] }] }, 'prompt 1: block 1: "defaultEnabled" must be true or false'],
    ["a snippet that is no object", { prompts: [], snippets: [null] }, "snippet 1: must be an object"],
    ["a snippet id as number", { prompts: [], snippets: [{ ...goodSnippet, id: 1 }] }, 'snippet 1: "id" must be text'],
    ["a snippet without name", { prompts: [], snippets: [goodSnippet, { ...goodSnippet, name: undefined }] }, `snippet 2: "name" ${NAME}`],
    ["a snippet name no reference takes", { prompts: [], snippets: [{ ...goodSnippet, name: "bad-name!" }] }, `snippet 1: "name" ${NAME}`],
    ["a snippet name of spaces", { prompts: [], snippets: [{ ...goodSnippet, name: "   " }] }, `snippet 1: "name" ${NAME}`],
    ["an empty snippet name", { prompts: [], snippets: [goodSnippet, { ...goodSnippet, name: "" }] }, `snippet 2: "name" ${NAME}`],
    ["a snippet name with a space at its end", { prompts: [], snippets: [{ ...goodSnippet, name: "sig " }] }, `snippet 1: "name" ${NAME}`],
    ["a snippet name starting with a digit", { prompts: [], snippets: [{ ...goodSnippet, name: "1st" }] }, `snippet 1: "name" ${NAME}`],
    ["a snippet without content", { prompts: [], snippets: [{ ...goodSnippet, content: undefined }] }, 'snippet 1: "content" must be text'],
    ["a description as number", { prompts: [], snippets: [{ ...goodSnippet, description: 1 }] }, 'snippet 1: "description" must be text or null'],
    ["a snippet category as list", { prompts: [], snippets: [{ ...goodSnippet, category: [] }] }, 'snippet 1: "category" must be text or null'],
    ["a snippet createdAt as text", { prompts: [], snippets: [{ ...goodSnippet, createdAt: "" }] }, `snippet 1: "createdAt" ${TIME}`],
    ["a snippet createdAt past any date", { prompts: [], snippets: [{ ...goodSnippet, createdAt: 1e20 }] }, `snippet 1: "createdAt" ${TIME}`],
    ["no snippet updatedAt", { prompts: [], snippets: [{ ...goodSnippet, updatedAt: null }] }, `snippet 1: "updatedAt" ${TIME}`],
    ["a snippet usageCount as NaN", { prompts: [], snippets: [{ ...goodSnippet, usageCount: NaN }] }, `snippet 1: "usageCount" ${COUNT}`],
    ["a negative snippet usageCount", { prompts: [], snippets: [{ ...goodSnippet, usageCount: -5 }] }, `snippet 1: "usageCount" ${COUNT}`],
    ["a snippet isPinned null", { prompts: [], snippets: [{ ...goodSnippet, isPinned: null }] }, 'snippet 1: "isPinned" must be true or false'],
  ])("refuses %s", (_, parsed, message) => {
    expect(() => validateBackup(parsed)).toThrow(new Error(message));
  });

  it("fills what may be missing, keeps the rest as given and ignores other keys", () => {
    const content = validateBackup({
      version: 99,
      prompts: [
        { ...goodPrompt, extra: { deep: true } },
        { ...goodPrompt, id: "q", isPinned: null, category: null, optionalBlocks: null, lastUsedAt: null, usageCount: 2, createdAt: 0 },
        { ...goodPrompt, id: "r", isPinned: true, category: "Dev", optionalBlocks: [{ title: "b", content: "c", note: 1 }], teamId: "t" },
      ],
      snippets: [{ ...goodSnippet, unknown: 1 }, { ...goodSnippet, id: "s2", name: "_My sig 2", isPinned: true, description: "d \ud83d\ude80" }],
    });
    const defaults = { isPinned: false, category: null, optionalBlocks: [], lastUsedAt: null, publishedToCommunityId: null, publishedToTeamId: null, teamId: null };
    expect(content.prompts).toEqual([
      { ...goodPrompt, ...defaults },
      { ...goodPrompt, ...defaults, id: "q", usageCount: 2, createdAt: 0 },
      { ...goodPrompt, ...defaults, id: "r", isPinned: true, category: "Dev", optionalBlocks: [{ title: "b", content: "c", note: 1 }], teamId: "t" },
    ]);
    expect(content.snippets).toEqual([
      { ...goodSnippet, description: null, category: null, isPinned: false },
      { ...goodSnippet, id: "s2", name: "_My sig 2", description: "d \ud83d\ude80", category: null, isPinned: true },
    ]);
  });

  it("does not look at snippets that are not a list", () => {
    expect(validateBackup({ prompts: [], snippets: { s: goodSnippet } }).snippets).toBeNull();
  });
});

describe("planImport", () => {
  const content = (prompts: string[], snippets: Array<[string, string]>): BackupContent =>
    validateBackup({
      prompts: prompts.map((id) => ({ ...goodPrompt, id })),
      snippets: snippets.map(([id, name]) => ({ ...goodSnippet, id, name })),
    });
  const library = { promptIds: new Set(["old"]), snippetIds: new Set(["s-old"]), snippetNames: new Set(["sig"]) };

  it("skips what the library holds: prompts by id, snippets by id or by name in any letter case", () => {
    const plan = planImport(content(["old", "new", "old"], [["s-old", "x"], ["s1", "SIG"], ["s2", "Sign"], ["s3", "sign"]]), library);
    expect(plan.prompts.map((p) => p.id)).toEqual(["new"]);
    expect(plan.snippets.map((s) => s.id)).toEqual(["s2", "s3"]);
    expect(plan.skipped).toBe(4);
  });

  it.each<[string, BackupContent, string]>([
    ["two new prompts with one id", content(["a", "b", "a"], []), 'prompt 3: id "a" appears twice in the file'],
    ["two new snippets with one id", content([], [["s", "one"], ["s", "two"]]), 'snippet 2: id "s" appears twice in the file'],
    ["two new snippets with one name", content([], [["s1", "team"], ["s2", "team"]]), 'snippet 2: name "team" appears twice in the file'],
  ])("refuses %s", (_, file, message) => {
    expect(() => planImport(file, library)).toThrow(new Error(message));
  });
});

// ---------------------------------------------------------------------------------------------------
// The flows on a real file

let service: SqlService;
let shell: DialogsAndFiles;

beforeAll(async () => {
  service = await startSqlService();
});
afterAll(() => service?.stop());

beforeEach(async () => {
  await service.empty();
  service.commands.length = 0;
  shell = fakeDialogsAndFiles();
  service.onCommand = shell.handle;
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

async function dump(): Promise<string> {
  const prompts = await service.select("SELECT * FROM prompts ORDER BY id");
  const snippets = await service.select("SELECT * FROM snippets ORDER BY id");
  return JSON.stringify({ prompts, snippets });
}

async function seed() {
  await insertPromptRecord(makePrompt({ id: "w1", title: "Work one", category: "Work", updatedAt: 3 }));
  await insertPromptRecord(makePrompt({ id: "h1", title: "Home one", category: "Home", updatedAt: 2 }));
  await insertPromptRecord(makePrompt({ id: "n1", title: "None", updatedAt: 1, isPinned: true }));
  await insertSnippetRecord(makeSnippet({ id: "s1", name: "sig", content: "Regards" }));
}

const written = (path = "/home/ann/Documents/out.json") => JSON.parse(shell.files.get(path)!) as Record<string, unknown>;
const ids = (list: unknown) => (list as Array<{ id: string }>).map((entry) => entry.id);

describe("exportBackup", () => {
  it("writes the whole library where the user chose, with the default name offered", async () => {
    await seed();
    const before = Date.now();
    await expect(exportBackup(null)).resolves.toBe("written");
    const file = written();
    expect(ids(file.prompts)).toEqual(["n1", "w1", "h1"]);
    expect(ids(file.snippets)).toEqual(["s1"]);
    expect(file.category).toBeNull();
    expect(file.exportedAt).toBeGreaterThanOrEqual(before);
  });

  it("keeps one category's prompts and every snippet", async () => {
    await seed();
    await expect(exportBackup("Work")).resolves.toBe("written");
    expect(ids(written().prompts)).toEqual(["w1"]);
    expect(ids(written().snippets)).toEqual(["s1"]);
    expect(written().category).toBe("Work");
  });

  it("offers the default file name and the JSON filter", async () => {
    await seed();
    const asked: unknown[] = [];
    service.onCommand = (cmd, args) => {
      if (cmd === "dialog.save") asked.push(args);
      return shell.handle(cmd, args);
    };
    await exportBackup(null);
    await exportBackup("Work");
    const filters = [{ name: "JSON", extensions: ["json"] }];
    expect(asked).toEqual([
      { defaultPath: "quillora-backup.json", filters },
      { defaultPath: "quillora-work.json", filters },
    ]);
  });

  it("finds nothing to export in an empty library or a category no prompt holds, and opens no dialog", async () => {
    await expect(exportBackup(null)).resolves.toBe("empty");
    expect(console.warn).toHaveBeenCalledWith("No data to export");
    await seed();
    await expect(exportBackup("Gone")).resolves.toBe("empty");
    expect(service.commands).not.toContain("dialog.save");
  });

  it("exports the snippets alone from a library without prompts", async () => {
    await insertSnippetRecord(makeSnippet({ id: "s1", name: "sig" }));
    await expect(exportBackup(null)).resolves.toBe("written");
    expect(written()).toMatchObject({ prompts: [], category: null });
    expect(ids(written().snippets)).toEqual(["s1"]);
  });

  it("writes nothing when the dialog is cancelled", async () => {
    await seed();
    shell.saveAnswer = null;
    await expect(exportBackup(null)).resolves.toBe("cancelled");
    expect(shell.files.size).toBe(0);
  });

  it("rejects with the file service's error and logs it", async () => {
    await seed();
    shell.writeError = "Permission denied: /readonly/out.json";
    await expect(exportBackup(null)).rejects.toThrow("Permission denied: /readonly/out.json");
    expect(console.error).toHaveBeenCalledWith("Export failed:", "Permission denied: /readonly/out.json");
  });
});

describe("importBackup", () => {
  const put = (text: string) => shell.files.set("/home/ann/Documents/in.json", text);
  const file = (prompts: unknown[], snippets?: unknown) => JSON.stringify({ version: 2, exportedAt: 1, prompts, snippets, category: null });

  it("stores new entries whole and skips known ones, even when they differ", async () => {
    await seed();
    const full = {
      id: "new",
      title: "New",
      content: "Body",
      tags: ["x", "y z"],
      createdAt: 10,
      updatedAt: 20,
      usageCount: 7,
      lastUsedAt: 15,
      isPinned: true,
      category: "Dev",
      optionalBlocks: [{ title: "B", content: "more", defaultEnabled: false }],
      publishedToCommunityId: "c1",
      publishedToTeamId: "tp",
      teamId: "t1",
    };
    put(
      file(
        [{ ...goodPrompt, id: "w1", title: "Changed elsewhere" }, full],
        [{ ...goodSnippet, id: "s9", name: "SIG" }, { ...goodSnippet, id: "s2", name: "team", description: "d", isPinned: true }],
      ),
    );
    await expect(importBackup()).resolves.toEqual({ imported: 2, skipped: 2 });
    expect(await service.select("SELECT * FROM prompts WHERE id = 'new'")).toEqual([
      {
        id: "new",
        title: "New",
        content: "Body",
        tags: '["x","y z"]',
        created_at: 10,
        updated_at: 20,
        usage_count: 7,
        last_used_at: 15,
        is_pinned: 1,
        category: "Dev",
        optional_blocks: '[{"title":"B","content":"more","defaultEnabled":false}]',
        published_to_community_id: "c1",
        published_to_team_id: "tp",
        team_id: "t1",
      },
    ]);
    expect(await service.select("SELECT title FROM prompts WHERE id = 'w1'")).toEqual([{ title: "Work one" }]);
    expect(await service.select("SELECT id, name, description, is_pinned FROM snippets ORDER BY id")).toEqual([
      { id: "s1", name: "sig", description: null, is_pinned: 0 },
      { id: "s2", name: "team", description: "d", is_pinned: 1 },
    ]);
  });

  it("stores missing pin, category and blocks as unpinned, none and an empty list", async () => {
    put(file([goodPrompt]));
    await expect(importBackup()).resolves.toEqual({ imported: 1, skipped: 0 });
    expect(await service.select("SELECT is_pinned, category, optional_blocks, last_used_at, team_id FROM prompts")).toEqual([
      { is_pinned: 0, category: null, optional_blocks: "[]", last_used_at: null, team_id: null },
    ]);
  });

  it("skips everything when the file just exported comes back", async () => {
    await seed();
    await exportBackup(null);
    shell.files.set("/home/ann/Documents/in.json", shell.files.get("/home/ann/Documents/out.json")!);
    const before = await dump();
    await expect(importBackup()).resolves.toEqual({ imported: 0, skipped: 4 });
    expect(await dump()).toBe(before);
  });

  it("reads a file that starts with a UTF-8 byte-order mark", async () => {
    put(`\uFEFF${file([goodPrompt], [goodSnippet])}`);
    await expect(importBackup()).resolves.toEqual({ imported: 2, skipped: 0 });
  });

  it("imports the snippets alone from an empty prompt list, and ignores snippets that are no list", async () => {
    put(file([], [goodSnippet]));
    await expect(importBackup()).resolves.toEqual({ imported: 1, skipped: 0 });
    put(file([{ ...goodPrompt, id: "p2" }], "not a list"));
    await expect(importBackup()).resolves.toEqual({ imported: 1, skipped: 0 });
    expect(await service.select("SELECT count(*) AS n FROM snippets")).toEqual([{ n: 1 }]);
  });

  it("answers null and writes nothing when no single file was chosen", async () => {
    for (const answer of [null, ["/a.json", "/b.json"]]) {
      shell.openAnswer = answer;
      await expect(importBackup()).resolves.toBeNull();
    }
    expect(service.commands).not.toContain("fs.read_text_file");
    expect(service.commands).not.toContain("sql.execute_batch");
  });

  const badFiles: Array<[string, () => void, string]> = [
    ["text that is no JSON", () => put("{ not json"), "The file is not valid JSON"],
    ["an empty file", () => put(""), "The file is not valid JSON"],
    ["no prompts list", () => put(JSON.stringify({ version: 2, prompts: "none" })), "Invalid backup file format"],
    [
      "a bad entry after good ones",
      () => put(file([{ ...goodPrompt, id: "a" }, { ...goodPrompt, id: "b" }, { ...goodPrompt, id: "c", title: 3 }])),
      'prompt 3: "title" must be text',
    ],
    ["a bad snippet after good prompts", () => put(file([goodPrompt], [goodSnippet, { ...goodSnippet, id: "s2", name: 1 }])), `snippet 2: "name" ${NAME}`],
    ["a use count of -5 after good entries", () => put(file([goodPrompt, { ...goodPrompt, id: "b", usageCount: -5 }])), `prompt 2: "usageCount" ${COUNT}`],
    [
      "two new prompts with one id",
      () => put(file(["a", "b", "c", "d", "e", "f", "abc"].map((id) => ({ ...goodPrompt, id })).concat({ ...goodPrompt, id: "abc" }))),
      'prompt 8: id "abc" appears twice in the file',
    ],
    ["two new snippets with one name", () => put(file([goodPrompt], [goodSnippet, { ...goodSnippet, id: "s2" }])), 'snippet 2: name "n" appears twice in the file'],
    ["a file that cannot be read", () => (shell.openAnswer = "/home/ann/missing.json"), "No such file: /home/ann/missing.json"],
  ];

  it.each(badFiles)("refuses %s and leaves the library as it was", async (_, prepare, message) => {
    await seed();
    prepare();
    const before = await dump();
    await expect(importBackup()).rejects.toThrow(new Error(message));
    expect(console.error).toHaveBeenCalledWith("Import failed:", expect.anything());
    expect(await dump()).toBe(before);
  });

  it("stores nothing when a write that raced in makes an insert fail", async () => {
    await seed();
    put(file([{ ...goodPrompt, id: "a" }, { ...goodPrompt, id: "raced" }], [{ ...goodSnippet, id: "s2" }]));
    service.onCommand = (cmd, args) => {
      if (cmd !== "sql.execute_batch") return shell.handle(cmd, args);
      // Another write stores one of the file's prompts after the import looked at the library.
      return service
        .execute("INSERT INTO prompts (id, title, content, tags, created_at, updated_at) VALUES ('raced', 't', 'c', '[]', 1, 1)")
        .then(() => service.send(cmd, args))
        .then((text) => JSON.parse(text) as unknown);
    };
    const before = await dump();
    await expect(importBackup()).rejects.toThrow("statement 2: UNIQUE constraint failed: prompts.id");
    const after = JSON.parse(await dump()) as { prompts: Array<{ id: string }>; snippets: unknown[] };
    expect(after.prompts.map((p) => p.id)).toEqual(["h1", "n1", "raced", "w1"]);
    expect(JSON.stringify(after.snippets)).toBe(JSON.stringify(JSON.parse(before).snippets));
  });
});
