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

const now = () => toIsoTime(Date.now());

/** The record a push carries for a deleted prompt. */
export function promptTombstone(localId: string): SyncPrompt {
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
    createdAt: now(),
    updatedAt: now(),
    deletedAt: now(),
    syncVersion: 1,
  };
}

/** The record a push carries for a deleted snippet. */
export function snippetTombstone(localId: string): SyncSnippet {
  return {
    id: "",
    localId,
    name: "",
    content: "",
    description: null,
    category: null,
    isPinned: false,
    usageCount: 0,
    createdAt: now(),
    updatedAt: now(),
    deletedAt: now(),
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

const MAX_TEXT_BYTES = 1024 * 1024;
const MAX_SHORT_CHARS = 1000;
const MAX_LIST = 200;
const MAX_ID_CHARS = 100;

const encoder = new TextEncoder();
const chars = (text: string) => {
  let count = 0;
  for (const _ of text) count++;
  return count;
};
const short = (text: string | null | undefined) => text == null || (chars(text) <= MAX_SHORT_CHARS && !text.includes("\0"));
const long = (text: string | null | undefined) => text == null || (!text.includes("\0") && (text.length <= MAX_TEXT_BYTES / 3 || encoder.encode(text).length <= MAX_TEXT_BYTES));

/** Why the service would refuse a prompt, or null when it takes it. */
export function promptRefusal(record: SyncPrompt): string | null {
  if (record.localId === "" || chars(record.localId) > MAX_ID_CHARS) return "id";
  if (!short(record.title) || !short(record.category)) return "title or category";
  if (!long(record.content)) return "content";
  if (record.tags.length > MAX_LIST || !record.tags.every((tag) => typeof tag === "string" && short(tag))) return "tags";
  if (record.optionalBlocks.length > MAX_LIST) return "optional blocks";
  if (!record.optionalBlocks.every((block) => short(typeof block.title === "string" ? block.title : null))) return "optional blocks";
  const blocks = JSON.stringify(record.optionalBlocks);
  if (!long(blocks) || blocks.includes("\\u0000")) return "optional blocks";
  return null;
}

/** Why the service would refuse a snippet, or null when it takes it. */
export function snippetRefusal(record: SyncSnippet): string | null {
  if (record.localId === "" || chars(record.localId) > MAX_ID_CHARS) return "id";
  if (!short(record.name) || !short(record.category)) return "name or category";
  if (!long(record.content) || !long(record.description)) return "content or description";
  return null;
}
