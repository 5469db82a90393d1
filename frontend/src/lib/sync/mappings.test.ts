import { afterEach, describe, expect, it, vi } from "vitest";
import { makePrompt } from "../data/records.testutil";
import type { Snippet } from "../data/database";
import {
  fromIsoTime,
  promptRefusal,
  promptToSyncPrompt,
  promptTombstone,
  snippetRefusal,
  snippetToSyncSnippet,
  snippetTombstone,
  syncPromptToPrompt,
  syncSnippetToSnippet,
  toIsoTime,
} from "./mappings";

afterEach(() => vi.restoreAllMocks());

const T1 = Date.UTC(2026, 0, 2, 3, 4, 5, 6);
const ISO1 = "2026-01-02T03:04:05.006Z";

describe("times", () => {
  it.each([
    [0, "1970-01-01T00:00:00.000Z"],
    [T1, ISO1],
    [253402300799999, "9999-12-31T23:59:59.999Z"],
  ])("%d goes out as %s and reads back the same", (epoch, iso) => {
    expect(toIsoTime(epoch)).toBe(iso);
    expect(fromIsoTime(iso)).toBe(epoch);
  });

  it.each([NaN, Infinity, 253402300800000, -62167219200001])("%d has no wire form", (epoch) => {
    expect(() => toIsoTime(epoch)).toThrow(RangeError);
  });

  it.each([["not a time"], [""], [null], [42]])("%j reads as no time", (text) => {
    expect(fromIsoTime(text)).toBeNull();
  });
});

describe("prompt records", () => {
  const local = makePrompt({
    id: "p1",
    title: "T",
    content: "C",
    tags: ["a"],
    category: "Work",
    createdAt: 0,
    updatedAt: T1,
    usageCount: 3,
    lastUsedAt: T1,
    isPinned: true,
    optionalBlocks: [{ title: "b", content: "x", defaultEnabled: false }],
    publishedToCommunityId: "c",
    publishedToTeamId: "tp",
    teamId: "t",
  });

  it("go out in the wire's key order without links, and read back with links null", () => {
    const wire = promptToSyncPrompt(local);
    expect(Object.keys(wire)).toEqual([
      "id", "localId", "title", "content", "tags", "category", "optionalBlocks", "isPinned", "usageCount", "lastUsedAt", "createdAt", "updatedAt", "deletedAt", "syncVersion",
    ]);
    expect(wire).toMatchObject({ id: "", localId: "p1", lastUsedAt: ISO1, createdAt: "1970-01-01T00:00:00.000Z", deletedAt: null, syncVersion: 1 });
    expect(syncPromptToPrompt(wire)).toEqual({ ...local, publishedToCommunityId: null, publishedToTeamId: null, teamId: null });
    expect(promptToSyncPrompt(local, ISO1).deletedAt).toBe(ISO1);
  });

  it.each([
    ["0", 0],
    ["null", null],
  ])("a last use of %s goes out as null", (_label, lastUsedAt) => {
    expect(promptToSyncPrompt({ ...local, lastUsedAt }).lastUsedAt).toBeNull();
  });

  it.each([
    ["an empty localId takes the wire id", { localId: "", id: "srv" }, { id: "srv" }],
    ["an absent localId takes the wire id", { localId: undefined, id: "srv" }, { id: "srv" }],
    ["tags that are not a list read as empty", { tags: "a,b" }, { tags: [] }],
    ["blocks that are not a list read as empty", { optionalBlocks: null }, { optionalBlocks: [] }],
    ["an empty last use reads as none", { lastUsedAt: "" }, { lastUsedAt: null }],
  ])("%s", (_label, change, expected) => {
    expect(syncPromptToPrompt({ ...promptToSyncPrompt(local), ...change })).toMatchObject(expected);
  });

  it.each([
    ["no id at all", { localId: "", id: "" }],
    ["a title that is not text", { title: 5 }],
    ["content that is not text", { content: null }],
    ["an update time that does not parse", { updatedAt: "yesterday" }],
    ["no creation time", { createdAt: undefined }],
  ])("a record with %s is skipped with a console line", (_label, change) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(syncPromptToPrompt({ ...promptToSyncPrompt(local), ...change })).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("tombstones carry the id, empty texts and the deletion's own time, however late they go out", () => {
    expect(promptTombstone("gone", T1)).toEqual({
      id: "", localId: "gone", title: "", content: "", tags: [], category: null, optionalBlocks: [], isPinned: false,
      usageCount: 0, lastUsedAt: null, createdAt: ISO1, updatedAt: ISO1, deletedAt: ISO1, syncVersion: 1,
    });
    expect(snippetTombstone("s", T1)).toEqual({
      id: "", localId: "s", name: "", content: "", description: null, category: null, isPinned: false,
      usageCount: 0, createdAt: ISO1, updatedAt: ISO1, deletedAt: ISO1, syncVersion: 1,
    });
  });

  it.each([
    ["a title over 1,000 characters", { title: "x".repeat(1001) }, "title"],
    ["a category over 1,000 characters", { category: "c".repeat(1001) }, "category"],
    ["content over 1 MiB of UTF-8", { content: "é".repeat(600_000) }, "content"],
    ["a NUL in the content", { content: "a\0b" }, "nul"],
    ["a NUL in a block", { optionalBlocks: [{ title: "b", content: "a\0b" }] }, "nul"],
    ["201 tags", { tags: Array.from({ length: 201 }, (_, i) => `t${i}`) }, "tags"],
    ["201 blocks", { optionalBlocks: Array.from({ length: 201 }, () => ({ title: "b", content: "c" })) }, "blocks"],
    ["blocks over 1 MiB in all", { optionalBlocks: [{ title: "b", content: "x".repeat(600_000) }, { title: "c", content: "x".repeat(600_000) }] }, "blocks"],
    ["an id over 100 characters", { id: "i".repeat(101) }, "id"],
  ])("a prompt with %s is one the service refuses, and says why", (_label, change, reason) => {
    expect(promptRefusal(promptToSyncPrompt({ ...local, ...change }))).toBe(reason);
  });

  it("a prompt at the caps is taken", () => {
    expect(promptRefusal(promptToSyncPrompt({ ...local, title: "é".repeat(1000), content: "x".repeat(1024 * 1024) }))).toBeNull();
  });
});

describe("snippet records", () => {
  const local: Snippet = { id: "s1", name: "sig", content: "Regards", description: null, category: "Mail", createdAt: 5, updatedAt: T1, usageCount: 2, isPinned: false };

  it("go out and read back unchanged", () => {
    const wire = snippetToSyncSnippet(local);
    expect(wire).toMatchObject({ id: "", localId: "s1", createdAt: "1970-01-01T00:00:00.005Z", updatedAt: ISO1, deletedAt: null, syncVersion: 1 });
    expect(syncSnippetToSnippet(wire)).toEqual(local);
  });

  it.each([
    ["a name over 1,000 characters", { name: "n".repeat(1001) }, "name"],
    ["a description over 1 MiB", { description: "d".repeat(1024 * 1024 + 1) }, "description"],
    ["a NUL in the name", { name: "a\0" }, "nul"],
    ["nothing over the caps", { content: "c".repeat(1024 * 1024) }, null],
  ])("a snippet with %s: %s", (_label, change, reason) => {
    expect(snippetRefusal(snippetToSyncSnippet({ ...local, ...change }))).toBe(reason);
  });

  it("a snippet without a text name is skipped", () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(syncSnippetToSnippet({ ...snippetToSyncSnippet(local), name: ["x"] })).toBeNull();
  });
});
