// Local records <-> the service's wire records. Local times are epoch milliseconds; wire times are ISO
// text in UTC with three fraction digits ("…sssZ"). Publication links never travel.
import type { OptionalBlock, Prompt, Snippet } from "../data/database";

export interface SyncPrompt {
  id: string;
  localId: string;
  title: string;
  content: string;
  tags: string[];
  category: string | null;
  optionalBlocks: OptionalBlock[];
  isPinned: boolean;
  usageCount: number;
  lastUsedAt: string | null;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
  syncVersion: 1;
}

export interface SyncSnippet {
  id: string;
  localId: string;
  name: string;
  content: string;
  description: string | null;
  category: string | null;
  isPinned: boolean;
  usageCount: number;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
  syncVersion: 1;
}

const ISO_FORM = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

/** An epoch time as wire text; throws a RangeError for a time the wire form cannot hold. */
export function toIsoTime(epochMs: number): string {
  const text = Number.isFinite(epochMs) ? new Date(epochMs).toISOString() : "";
  if (!ISO_FORM.test(text)) throw new RangeError(`time ${String(epochMs)} has no wire form`);
  return text;
}

/** Wire text as an epoch time; null when it does not parse. */
export function fromIsoTime(text: unknown): number | null {
  if (typeof text !== "string" || text === "") return null;
  const time = Date.parse(text);
  return Number.isNaN(time) ? null : time;
}

export function promptToSyncPrompt(prompt: Prompt, deletedAt?: string): SyncPrompt {
  return {
    id: "",
    localId: prompt.id,
    title: prompt.title,
    content: prompt.content,
    tags: prompt.tags ?? [],
    category: prompt.category,
    optionalBlocks: prompt.optionalBlocks ?? [],
    isPinned: prompt.isPinned ?? false,
    usageCount: prompt.usageCount ?? 0,
    lastUsedAt: prompt.lastUsedAt ? toIsoTime(prompt.lastUsedAt) : null,
    createdAt: toIsoTime(prompt.createdAt),
    updatedAt: toIsoTime(prompt.updatedAt),
    deletedAt: deletedAt ?? null,
    syncVersion: 1,
  };
}

export function snippetToSyncSnippet(snippet: Snippet, deletedAt?: string): SyncSnippet {
  return {
    id: "",
    localId: snippet.id,
    name: snippet.name,
    content: snippet.content,
    description: snippet.description,
    category: snippet.category,
    isPinned: snippet.isPinned ?? false,
    usageCount: snippet.usageCount ?? 0,
    createdAt: toIsoTime(snippet.createdAt),
    updatedAt: toIsoTime(snippet.updatedAt),
    deletedAt: deletedAt ?? null,
    syncVersion: 1,
  };
}

/** The record a push carries for a prompt deleted here at `deletedAt` (epoch milliseconds). */
export function promptTombstone(localId: string, deletedAt: number): SyncPrompt {
  const time = toIsoTime(deletedAt);
  return {
    id: "",
    localId,
    title: "",
    content: "",
    tags: [],
    category: null,
    optionalBlocks: [],
    isPinned: false,
    usageCount: 0,
    lastUsedAt: null,
    createdAt: time,
    updatedAt: time,
    deletedAt: time,
    syncVersion: 1,
  };
}

/** The record a push carries for a snippet deleted here at `deletedAt`. */
export function snippetTombstone(localId: string, deletedAt: number): SyncSnippet {
  const time = toIsoTime(deletedAt);
  return {
    id: "",
    localId,
    name: "",
    content: "",
    description: null,
    category: null,
    isPinned: false,
    usageCount: 0,
    createdAt: time,
    updatedAt: time,
    deletedAt: time,
    syncVersion: 1,
  };
}

// ---- reading what the service sent: one odd record is skipped, never the whole pull

type WireRecord = Record<string, unknown>;

function isRecord(value: unknown): value is WireRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The local id: `localId`, or the service's `id` when that is empty or absent. */
function localIdOf(record: WireRecord): string | null {
  if (typeof record.localId === "string" && record.localId !== "") return record.localId;
  if (typeof record.id === "string" && record.id !== "") return record.id;
  return null;
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function skip(kind: string, record: unknown, reason: string): null {
  const id = isRecord(record) ? (record.localId ?? record.id) : undefined;
  console.warn(`Skipped a synced ${kind} (${reason}):`, id ?? record);
  return null;
}

/** A pulled prompt as a local record, or null (with a console line) when it cannot be one. */
export function syncPromptToPrompt(record: unknown): Prompt | null {
  if (!isRecord(record)) return skip("prompt", record, "not a record");
  const id = localIdOf(record);
  if (id === null) return skip("prompt", record, "no id");
  if (typeof record.title !== "string" || typeof record.content !== "string") return skip("prompt", record, "no text title or content");
  const createdAt = fromIsoTime(record.createdAt);
  const updatedAt = fromIsoTime(record.updatedAt);
  if (createdAt === null || updatedAt === null) return skip("prompt", record, "a time that does not parse");
  return {
    id,
    title: record.title,
    content: record.content,
    tags: list(record.tags).filter((tag): tag is string => typeof tag === "string"),
    createdAt,
    updatedAt,
    usageCount: typeof record.usageCount === "number" && Number.isFinite(record.usageCount) ? record.usageCount : 0,
    lastUsedAt: fromIsoTime(record.lastUsedAt),
    isPinned: record.isPinned === true,
    category: textOrNull(record.category),
    optionalBlocks: list(record.optionalBlocks).filter((block): block is OptionalBlock => isRecord(block)),
    publishedToCommunityId: null,
    publishedToTeamId: null,
    teamId: null,
  };
}

/** A pulled snippet as a local record, or null (with a console line) when it cannot be one. */
export function syncSnippetToSnippet(record: unknown): Snippet | null {
  if (!isRecord(record)) return skip("snippet", record, "not a record");
  const id = localIdOf(record);
  if (id === null) return skip("snippet", record, "no id");
  if (typeof record.name !== "string" || typeof record.content !== "string") return skip("snippet", record, "no text name or content");
  const createdAt = fromIsoTime(record.createdAt);
  const updatedAt = fromIsoTime(record.updatedAt);
  if (createdAt === null || updatedAt === null) return skip("snippet", record, "a time that does not parse");
  return {
    id,
    name: record.name,
    content: record.content,
    description: textOrNull(record.description),
    category: textOrNull(record.category),
    createdAt,
    updatedAt,
    usageCount: typeof record.usageCount === "number" && Number.isFinite(record.usageCount) ? record.usageCount : 0,
    isPinned: record.isPinned === true,
  };
}

// ---- what the service accepts in a push (service/README.md); a record beyond it would fail every round

export const MAX_TEXT_BYTES = 1024 * 1024;
export const MAX_SHORT_CHARS = 1000;
export const MAX_LIST = 200;
const MAX_ID_CHARS = 100;

/**
 * Why the service would refuse a record: its id, a time with no wire form, a NUL character, or the
 * field over its cap (service/README.md).
 */
export type RefusalReason = "id" | "time" | "nul" | "title" | "category" | "content" | "tags" | "blocks" | "name" | "description";

const encoder = new TextEncoder();
/** Characters as the service counts them: code points. */
export const charCount = (text: string) => {
  let count = 0;
  for (const _ of text) count++;
  return count;
};
const hasNul = (text: string | null | undefined) => text != null && text.includes("\0");
const tooLong = (text: string | null | undefined) => text != null && charCount(text) > MAX_SHORT_CHARS;
const tooLarge = (text: string | null | undefined) => text != null && text.length > MAX_TEXT_BYTES / 3 && encoder.encode(text).length > MAX_TEXT_BYTES;
const badId = (id: string) => id === "" || charCount(id) > MAX_ID_CHARS;

/** The fields of a prompt that the service caps: what the editor checks before a save. */
export type PromptFields = Pick<Prompt, "title" | "content" | "tags" | "category" | "optionalBlocks">;

/** Why the service would refuse a prompt with these fields, or null when it takes them. */
export function promptFieldsRefusal(fields: PromptFields): RefusalReason | null {
  const blocks = fields.optionalBlocks ?? [];
  const blocksText = JSON.stringify(blocks);
  const tags = fields.tags ?? [];
  if ([fields.title, fields.content, fields.category].some(hasNul) || tags.some((tag) => typeof tag === "string" && hasNul(tag)) || blocksText.includes("\\u0000")) return "nul";
  if (tooLong(fields.title)) return "title";
  if (tooLong(fields.category)) return "category";
  if (tooLarge(fields.content)) return "content";
  if (tags.length > MAX_LIST || !tags.every((tag) => typeof tag === "string" && !tooLong(tag))) return "tags";
  if (blocks.length > MAX_LIST || blocks.some((block) => typeof block.title === "string" && tooLong(block.title)) || tooLarge(blocksText)) return "blocks";
  return null;
}

/** Why the service would refuse a prompt, or null when it takes it. */
export function promptRefusal(record: SyncPrompt): RefusalReason | null {
  return badId(record.localId) ? "id" : promptFieldsRefusal(record);
}

/** Why the service would refuse a snippet, or null when it takes it. */
export function snippetRefusal(record: SyncSnippet): RefusalReason | null {
  if (badId(record.localId)) return "id";
  if ([record.name, record.content, record.description, record.category].some(hasNul)) return "nul";
  if (tooLong(record.name)) return "name";
  if (tooLong(record.category)) return "category";
  if (tooLarge(record.content)) return "content";
  if (tooLarge(record.description)) return "description";
  return null;
}
