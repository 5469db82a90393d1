// The page's only road to the library: the database handle, every statement the page issues, and the
// mapping between rows and records. Stateless apart from the one cached handle.

import { invoke } from "../bridge";

export const DATABASE_ADDRESS = "sqlite:quillora.db";

export interface OptionalBlock {
  title: string;
  content: string;
  /** Only the value false makes the block start switched off. */
  defaultEnabled?: boolean;
}

export interface Prompt {
  id: string;
  title: string;
  content: string;
  tags: string[];
  createdAt: number;
  updatedAt: number;
  usageCount: number;
  lastUsedAt: number | null;
  isPinned: boolean;
  category: string | null;
  optionalBlocks: OptionalBlock[];
  publishedToCommunityId: string | null;
  publishedToTeamId: string | null;
  teamId: string | null;
}

export interface PromptHistoryEntry {
  id: string;
  promptId: string;
  title: string;
  content: string;
  tags: string[];
  category: string | null;
  optionalBlocks: OptionalBlock[];
  savedAt: number;
}

export interface Snippet {
  id: string;
  name: string;
  content: string;
  description: string | null;
  category: string | null;
  createdAt: number;
  updatedAt: number;
  usageCount: number;
  isPinned: boolean;
}

/** What `insertPrompt` takes: a new prompt before it has an id and times. */
export interface NewPrompt {
  title: string;
  content: string;
  tags: string[];
  category?: string | null;
  optionalBlocks?: OptionalBlock[];
  isPinned?: boolean;
}

/** A whole prompt that arrives from outside (backup, sync); missing optional fields store NULL. */
export type PromptRecord = Omit<Prompt, "lastUsedAt" | "category" | "optionalBlocks" | PublishingField> &
  Partial<Pick<Prompt, "lastUsedAt" | "category" | "optionalBlocks" | PublishingField>>;

type PublishingField = "publishedToCommunityId" | "publishedToTeamId" | "teamId";

export interface PromptPatch {
  title?: string;
  content?: string;
  tags?: string[];
  isPinned?: boolean;
  category?: string | null;
  optionalBlocks?: OptionalBlock[];
  publishedToCommunityId?: string | null;
  publishedToTeamId?: string | null;
  teamId?: string | null;
}

export interface NewSnippet {
  name: string;
  content: string;
  description?: string | null;
  category?: string | null;
}

export interface SnippetPatch {
  name?: string;
  content?: string;
  description?: string | null;
  category?: string | null;
}

/** A whole snippet that arrives from outside (backup, sync). */
export type SnippetRecord = Omit<Snippet, "description" | "category"> &
  Partial<Pick<Snippet, "description" | "category">>;

export type SqlValue = string | number | boolean | null;
export type Row = Record<string, unknown>;
export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

// ---------------------------------------------------------------------------------------------------
// The handle

const LOAD_ATTEMPTS = 3;
const LOAD_RETRY_DELAY_MS = 500;

let handle: string | null = null;

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The one database handle of the page, loaded (and migrated) on first use. */
export async function getDatabase(): Promise<string> {
  if (handle !== null) return handle;
  for (let attempt = 1; ; attempt++) {
    try {
      const db = await invoke<string>("sql.load", { db: DATABASE_ADDRESS });
      handle = db;
      return db;
    } catch (error) {
      if (attempt >= LOAD_ATTEMPTS) throw error;
      await delay(LOAD_RETRY_DELAY_MS);
    }
  }
}

async function select(query: string, values: SqlValue[] = []): Promise<Row[]> {
  const db = await getDatabase();
  return invoke<Row[]>("sql.select", { db, query, values });
}

async function execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
  const db = await getDatabase();
  return invoke<ExecuteResult>("sql.execute", { db, query, values });
}

interface BatchStatement {
  query: string;
  values: SqlValue[];
}

/** Runs the statements in one transaction: all of them or none ("statement N: ..." names a failure). */
async function executeBatch(statements: BatchStatement[]): Promise<ExecuteResult[]> {
  const db = await getDatabase();
  return invoke<ExecuteResult[]>("sql.execute_batch", { db, statements });
}

// ---------------------------------------------------------------------------------------------------
// Rows and records

function text(value: unknown): string {
  return typeof value === "string" ? value : String(value ?? "");
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" ? value : fallback;
}

// A list column that does not hold a JSON list (hand-edited file, old bug) reads as empty rather than
// breaking every view that iterates it.
function parseList(value: unknown): unknown[] {
  if (typeof value !== "string" || value === "") return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

function parseTags(value: unknown): string[] {
  return parseList(value).filter((tag): tag is string => typeof tag === "string");
}

function parseBlocks(value: unknown): OptionalBlock[] {
  return parseList(value).filter(
    (block): block is OptionalBlock => typeof block === "object" && block !== null && !Array.isArray(block),
  );
}

export function promptFromRow(row: Row): Prompt {
  return {
    id: text(row.id),
    title: text(row.title),
    content: text(row.content),
    tags: parseTags(row.tags),
    createdAt: numberOr(row.created_at, 0),
    updatedAt: numberOr(row.updated_at, 0),
    usageCount: numberOr(row.usage_count, 0),
    lastUsedAt: typeof row.last_used_at === "number" ? row.last_used_at : null,
    isPinned: row.is_pinned === 1,
    category: textOrNull(row.category),
    optionalBlocks: parseBlocks(row.optional_blocks),
    publishedToCommunityId: textOrNull(row.published_to_community_id),
    publishedToTeamId: textOrNull(row.published_to_team_id),
    teamId: textOrNull(row.team_id),
  };
}

export function historyEntryFromRow(row: Row): PromptHistoryEntry {
  return {
    id: text(row.id),
    promptId: text(row.prompt_id),
    title: text(row.title),
    content: text(row.content),
    tags: parseTags(row.tags),
    category: textOrNull(row.category),
    optionalBlocks: parseBlocks(row.optional_blocks),
    savedAt: numberOr(row.saved_at, 0),
  };
}

export function snippetFromRow(row: Row): Snippet {
  return {
    id: text(row.id),
    name: text(row.name),
    content: text(row.content),
    description: textOrNull(row.description),
    category: textOrNull(row.category),
    createdAt: numberOr(row.created_at, 0),
    updatedAt: numberOr(row.updated_at, 0),
    usageCount: numberOr(row.usage_count, 0),
    isPinned: row.is_pinned === 1,
  };
}

// Writing rules shared by every statement.
const json = (list: unknown[] | null | undefined): string => JSON.stringify(list ?? []);
const flag = (value: unknown): number => (value === true ? 1 : 0);
const orNull = <T>(value: T | null | undefined): T | null => (value === undefined ? null : value);
const newId = (): string => crypto.randomUUID();

// ---------------------------------------------------------------------------------------------------
// Prompts

export async function listPrompts(): Promise<Prompt[]> {
  const rows = await select("SELECT * FROM prompts ORDER BY is_pinned DESC, updated_at DESC");
  return rows.map(promptFromRow);
}

export async function getPrompt(id: string): Promise<Prompt | null> {
  const rows = await select("SELECT * FROM prompts WHERE id = ?", [id]);
  return rows.length > 0 ? promptFromRow(rows[0]) : null;
}

export async function insertPrompt(input: NewPrompt): Promise<Prompt> {
  const id = newId();
  const now = Date.now();
  await execute(
    "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, last_used_at, is_pinned, category, optional_blocks, published_to_community_id, published_to_team_id, team_id) VALUES (?, ?, ?, ?, ?, ?, 0, NULL, ?, ?, ?, NULL, NULL, NULL)",
    [
      id,
      input.title,
      input.content,
      input.tags === undefined ? null : JSON.stringify(input.tags),
      now,
      now,
      flag(input.isPinned),
      orNull(input.category),
      json(input.optionalBlocks),
    ],
  );
  return {
    id,
    title: input.title,
    content: input.content,
    tags: input.tags,
    createdAt: now,
    updatedAt: now,
    usageCount: 0,
    lastUsedAt: null,
    isPinned: input.isPinned ?? false,
    category: input.category ?? null,
    optionalBlocks: input.optionalBlocks ?? [],
    publishedToCommunityId: null,
    publishedToTeamId: null,
    teamId: null,
  };
}

// The columns a patch may set, in statement order. Column names come only from these tables, never
// from the patch's keys.
type PatchColumns<Patch> = ReadonlyArray<{
  column: string;
  value: (patch: Patch) => SqlValue | undefined;
}>;

/**
 * The SET list of a partial update (the columns the patch gives, then `updated_at` unless it is null)
 * and its values.
 */
function patchAssignments<Patch>(
  columns: PatchColumns<Patch>,
  patch: Patch,
  updatedAt: number | null,
): { sets: string; values: SqlValue[] } {
  const sets: string[] = [];
  const values: SqlValue[] = [];
  for (const { column, value } of columns) {
    const bound = value(patch);
    if (bound === undefined) continue;
    sets.push(`${column} = ?`);
    values.push(bound);
  }
  if (updatedAt !== null) {
    sets.push("updated_at = ?");
    values.push(updatedAt);
  }
  return { sets: sets.join(", "), values };
}

const PROMPT_PATCH_COLUMNS: PatchColumns<PromptPatch> = [
  { column: "title", value: (p) => (typeof p.title === "string" ? p.title : undefined) },
  { column: "content", value: (p) => (typeof p.content === "string" ? p.content : undefined) },
  { column: "tags", value: (p) => (Array.isArray(p.tags) ? JSON.stringify(p.tags) : undefined) },
  { column: "is_pinned", value: (p) => (p.isPinned === undefined ? undefined : flag(p.isPinned)) },
  { column: "category", value: (p) => p.category },
  { column: "optional_blocks", value: (p) => (p.optionalBlocks === undefined ? undefined : json(p.optionalBlocks)) },
  { column: "published_to_community_id", value: (p) => p.publishedToCommunityId },
  { column: "published_to_team_id", value: (p) => p.publishedToTeamId },
  { column: "team_id", value: (p) => p.teamId },
];

const LINK_FIELDS: ReadonlyArray<string> = ["publishedToCommunityId", "publishedToTeamId", "teamId"];

/**
 * Whether a patch sets publication links and nothing else. Links stay on the device that published
 * (they do not travel), so such a change is no edit and keeps `updated_at`: a prompt published from a
 * library that has not yet pulled a newer edit made elsewhere must not pass as newer than that edit.
 */
export function patchSetsOnlyLinks(patch: PromptPatch): boolean {
  const given = Object.entries(patch).filter(([, value]) => value !== undefined);
  return given.length > 0 && given.every(([key]) => LINK_FIELDS.includes(key));
}

/** Whether a patch changes what the history keeps: the title, the content or the blocks. */
export function patchTakesSnapshot(patch: PromptPatch): boolean {
  return patch.title !== undefined || patch.content !== undefined || patch.optionalBlocks !== undefined;
}

/** Partial update of a prompt; answers the `updated_at` it stored, which the record in memory takes too. */
export async function updatePromptFields(id: string, patch: PromptPatch, skipHistory = false): Promise<number> {
  const now = Date.now();
  if (!skipHistory && patchTakesSnapshot(patch)) await snapshotPrompt(id);
  const { sets, values } = patchAssignments(PROMPT_PATCH_COLUMNS, patch, patchSetsOnlyLinks(patch) ? null : now);
  await execute(`UPDATE prompts SET ${sets} WHERE id = ?`, [...values, id]);
  return now;
}

export async function togglePromptPin(id: string): Promise<boolean> {
  const rows = await select("SELECT is_pinned FROM prompts WHERE id = ?", [id]);
  if (rows.length === 0) return false;
  const pinned = rows[0].is_pinned !== 1;
  await execute("UPDATE prompts SET is_pinned = ? WHERE id = ?", [pinned ? 1 : 0, id]);
  return pinned;
}

/** Deletes a prompt and records the deletion for synchronisation, in one transaction. */
export async function removePrompt(id: string): Promise<void> {
  await deletionsBatch([{ query: "DELETE FROM prompts WHERE id = ?", values: [id] }, recordDeletionStatement("prompt", id)]);
}

/** Counts one use; answers the `last_used_at` it stored. */
export async function recordPromptUse(id: string): Promise<number> {
  const now = Date.now();
  await execute("UPDATE prompts SET usage_count = usage_count + 1, last_used_at = ? WHERE id = ?", [now, id]);
  return now;
}

export async function listCategories(): Promise<string[]> {
  const rows = await select("SELECT DISTINCT category FROM prompts WHERE category IS NOT NULL ORDER BY category");
  return rows.map((row) => text(row.category));
}

function promptRecordValues(prompt: PromptRecord): SqlValue[] {
  return [
    orNull(prompt.title),
    orNull(prompt.content),
    prompt.tags === undefined || prompt.tags === null ? null : JSON.stringify(prompt.tags),
    orNull(prompt.createdAt),
    orNull(prompt.updatedAt),
    orNull(prompt.usageCount),
    orNull(prompt.lastUsedAt),
    flag(prompt.isPinned),
    orNull(prompt.category),
    json(prompt.optionalBlocks),
    orNull(prompt.publishedToCommunityId),
    orNull(prompt.publishedToTeamId),
    orNull(prompt.teamId),
  ];
}

const INSERT_PROMPT_RECORD =
  "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, usage_count, last_used_at, is_pinned, category, optional_blocks, published_to_community_id, published_to_team_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const insertPromptRecordStatement = (prompt: PromptRecord): BatchStatement => ({
  query: INSERT_PROMPT_RECORD,
  values: [orNull(prompt.id), ...promptRecordValues(prompt)],
});

export async function insertPromptRecord(prompt: PromptRecord): Promise<void> {
  const { query, values } = insertPromptRecordStatement(prompt);
  await execute(query, values);
}

/** The ids of every stored prompt. */
export async function listPromptIds(): Promise<string[]> {
  const rows = await select("SELECT id FROM prompts");
  return rows.map((row) => text(row.id));
}

// ---------------------------------------------------------------------------------------------------
// History

export async function snapshotPrompt(promptId: string): Promise<void> {
  const prompt = await getPrompt(promptId);
  if (!prompt) return;
  await execute(
    "INSERT INTO prompt_history (id, prompt_id, title, content, tags, category, optional_blocks, saved_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
    [newId(), promptId, prompt.title, prompt.content, JSON.stringify(prompt.tags), prompt.category, json(prompt.optionalBlocks), Date.now()],
  );
}

export async function listPromptHistory(promptId: string): Promise<PromptHistoryEntry[]> {
  const rows = await select("SELECT * FROM prompt_history WHERE prompt_id = ? ORDER BY saved_at DESC", [promptId]);
  return rows.map(historyEntryFromRow);
}

export async function restorePromptVersion(promptId: string, entryId: string): Promise<void> {
  const rows = await select("SELECT * FROM prompt_history WHERE id = ? AND prompt_id = ?", [entryId, promptId]);
  if (rows.length === 0) throw new Error("History entry not found");
  const entry = historyEntryFromRow(rows[0]);
  await snapshotPrompt(promptId);
  await execute(
    "UPDATE prompts SET title = ?, content = ?, tags = ?, category = ?, optional_blocks = ?, updated_at = ? WHERE id = ?",
    [entry.title, entry.content, JSON.stringify(entry.tags), entry.category, json(entry.optionalBlocks), Date.now(), promptId],
  );
}

// ---------------------------------------------------------------------------------------------------
// Snippets

export async function listSnippets(): Promise<Snippet[]> {
  const rows = await select("SELECT * FROM snippets ORDER BY is_pinned DESC, updated_at DESC");
  return rows.map(snippetFromRow);
}

export async function insertSnippet(input: NewSnippet): Promise<Snippet> {
  const id = newId();
  const now = Date.now();
  await execute(
    "INSERT INTO snippets (id, name, content, description, category, created_at, updated_at, usage_count, is_pinned) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0)",
    [id, input.name, input.content, orNull(input.description), orNull(input.category), now, now],
  );
  return {
    id,
    name: input.name,
    content: input.content,
    description: input.description ?? null,
    category: input.category ?? null,
    createdAt: now,
    updatedAt: now,
    usageCount: 0,
    isPinned: false,
  };
}

const SNIPPET_PATCH_COLUMNS: PatchColumns<SnippetPatch> = [
  { column: "name", value: (p) => (typeof p.name === "string" ? p.name : undefined) },
  { column: "content", value: (p) => (typeof p.content === "string" ? p.content : undefined) },
  { column: "description", value: (p) => p.description },
  { column: "category", value: (p) => p.category },
];

/** Partial update of a snippet; answers the rows changed (0 for an unknown id) and the `updated_at` stored. */
export async function updateSnippetFields(id: string, patch: SnippetPatch): Promise<{ changed: number; updatedAt: number }> {
  const now = Date.now();
  const { sets, values } = patchAssignments(SNIPPET_PATCH_COLUMNS, patch, now);
  const result = await execute(`UPDATE snippets SET ${sets} WHERE id = ?`, [...values, id]);
  return { changed: result.rowsAffected, updatedAt: now };
}

/** Deletes a snippet and records the deletion for synchronisation, in one transaction. */
export async function removeSnippet(id: string): Promise<void> {
  await deletionsBatch([{ query: "DELETE FROM snippets WHERE id = ?", values: [id] }, recordDeletionStatement("snippet", id)]);
}

const insertSnippetRecordStatement = (snippet: SnippetRecord): BatchStatement => ({
  query:
    "INSERT INTO snippets (id, name, content, description, category, created_at, updated_at, usage_count, is_pinned) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
  values: [
    orNull(snippet.id),
    orNull(snippet.name),
    orNull(snippet.content),
    orNull(snippet.description),
    orNull(snippet.category),
    orNull(snippet.createdAt),
    orNull(snippet.updatedAt),
    orNull(snippet.usageCount),
    flag(snippet.isPinned),
  ],
});

export async function insertSnippetRecord(snippet: SnippetRecord): Promise<void> {
  const { query, values } = insertSnippetRecordStatement(snippet);
  await execute(query, values);
}

/** The id and name of every stored snippet. */
export async function listSnippetKeys(): Promise<Array<Pick<Snippet, "id" | "name">>> {
  const rows = await select("SELECT id, name FROM snippets");
  return rows.map((row) => ({ id: text(row.id), name: text(row.name) }));
}

// ---------------------------------------------------------------------------------------------------
// Whole records in bulk

/**
 * Inserts whole records, the prompts first, in one transaction: either every record is stored or none
 * is. Rejects with "statement N: " and the database's error, N counting the prompts and then the
 * snippets from 1.
 */
export async function insertRecords(prompts: readonly PromptRecord[], snippets: readonly SnippetRecord[]): Promise<void> {
  const statements = [...prompts.map(insertPromptRecordStatement), ...snippets.map(insertSnippetRecordStatement)];
  if (statements.length > 0) await executeBatch(statements);
}

// ---------------------------------------------------------------------------------------------------
// Synchronised records in bulk

/** What became of one synchronised record: stored new, written over an older row, or neither. */
export type SyncedWrite = "inserted" | "replaced" | "kept";

const INSERT_PROMPT_IF_NEW = INSERT_PROMPT_RECORD.replace("INSERT INTO", "INSERT OR IGNORE INTO");

/**
 * Stores synchronised prompts in one transaction, each by the same rule: inserted when its id is new,
 * else written over a stored row that is older (the row's publication links stay where the record has
 * none: the wire never carries them), else kept as stored. Before a row is written over with another
 * title, content or blocks, that row goes into the prompt's history. Every statement is one that cannot
 * fail on an expected clash, so one record never undoes the others.
 */
export async function storeSyncedPrompts(prompts: readonly Prompt[]): Promise<SyncedWrite[]> {
  const savedAt = Date.now();
  const statements: BatchStatement[] = [];
  for (const prompt of prompts) {
    const values = promptRecordValues(prompt);
    statements.push(
      { query: INSERT_PROMPT_IF_NEW, values: [prompt.id, ...values] },
      {
        query:
          "INSERT INTO prompt_history (id, prompt_id, title, content, tags, category, optional_blocks, saved_at) SELECT ?, id, title, content, tags, category, optional_blocks, ? FROM prompts WHERE id = ? AND updated_at < ? AND (title IS NOT ? OR content IS NOT ? OR optional_blocks IS NOT ?)",
        values: [newId(), savedAt, prompt.id, prompt.updatedAt, prompt.title, prompt.content, json(prompt.optionalBlocks)],
      },
      {
        query:
          "UPDATE prompts SET title = ?, content = ?, tags = ?, created_at = ?, updated_at = ?, usage_count = ?, last_used_at = ?, is_pinned = ?, category = ?, optional_blocks = ?, published_to_community_id = COALESCE(?, published_to_community_id), published_to_team_id = COALESCE(?, published_to_team_id), team_id = COALESCE(?, team_id) WHERE id = ? AND updated_at < ?",
        values: [...values, prompt.id, prompt.updatedAt],
      },
    );
  }
  if (statements.length === 0) return [];
  const results = await executeBatch(statements);
  return prompts.map((_, i) => {
    if (results[3 * i].rowsAffected > 0) return "inserted";
    return results[3 * i + 2].rowsAffected > 0 ? "replaced" : "kept";
  });
}

/**
 * Stores synchronised snippets in one transaction: inserted when new, else written over an older row
 * with the record's own times (stamped "now", a pulled copy would beat edits made elsewhere at the next
 * push), else kept. A name another snippet holds skips the record ("kept"); the caller tells that apart.
 */
export async function storeSyncedSnippets(snippets: readonly Snippet[]): Promise<SyncedWrite[]> {
  const statements: BatchStatement[] = [];
  for (const snippet of snippets) {
    const insert = insertSnippetRecordStatement(snippet);
    statements.push(
      { query: insert.query.replace("INSERT INTO", "INSERT OR IGNORE INTO"), values: insert.values },
      {
        query:
          "UPDATE OR IGNORE snippets SET name = ?, content = ?, description = ?, category = ?, created_at = ?, updated_at = ?, usage_count = ?, is_pinned = ? WHERE id = ? AND updated_at < ?",
        values: [...insert.values.slice(1), snippet.id, snippet.updatedAt],
      },
    );
  }
  if (statements.length === 0) return [];
  const results = await executeBatch(statements);
  return snippets.map((_, i) => {
    if (results[2 * i].rowsAffected > 0) return "inserted";
    return results[2 * i + 1].rowsAffected > 0 ? "replaced" : "kept";
  });
}

// ---------------------------------------------------------------------------------------------------
// Deletions the service has not been told about yet

export type DeletionKind = "prompt" | "snippet";

export interface RecordedDeletion {
  kind: DeletionKind;
  id: string;
  /** When the record was deleted here: the tombstone's time, so a later edit elsewhere wins. */
  deletedAt: number;
}

// The page's own table beside the declared schema, whose migrations are part of the file format (a
// file with one more could no longer be opened by an earlier build): made in the batch that first needs it.
const DELETIONS_TABLE: BatchStatement = {
  query:
    "CREATE TABLE IF NOT EXISTS sync_deletions (kind TEXT NOT NULL, id TEXT NOT NULL, deleted_at INTEGER NOT NULL, PRIMARY KEY (kind, id))",
  values: [],
};

function deletionsBatch(statements: BatchStatement[]): Promise<ExecuteResult[]> {
  return executeBatch([DELETIONS_TABLE, ...statements]);
}

// Part of the delete's own transaction: the record of a deletion is on disk as soon as the delete is.
// Deleting an id again stamps the later time.
function recordDeletionStatement(kind: DeletionKind, id: string): BatchStatement {
  return { query: "INSERT OR REPLACE INTO sync_deletions (kind, id, deleted_at) VALUES (?, ?, ?)", values: [kind, id, Date.now()] };
}

/**
 * The recorded deletions, oldest first. A deletion whose record is stored again (a backup restored, a
 * newer copy pulled from elsewhere) no longer counts.
 */
export async function listSyncDeletions(): Promise<RecordedDeletion[]> {
  let rows: Row[];
  try {
    rows = await select(
      "SELECT kind, id, deleted_at FROM sync_deletions AS d WHERE NOT EXISTS (SELECT 1 FROM prompts WHERE d.kind = 'prompt' AND prompts.id = d.id) AND NOT EXISTS (SELECT 1 FROM snippets WHERE d.kind = 'snippet' AND snippets.id = d.id) ORDER BY deleted_at, kind, id",
    );
  } catch (error) {
    // Nothing was ever deleted in this file: reading makes no table, so a read writes nothing.
    if (String(error).includes("no such table: sync_deletions")) return [];
    throw error;
  }
  return rows
    .filter((row) => row.kind === "prompt" || row.kind === "snippet")
    .map((row) => ({ kind: row.kind as DeletionKind, id: text(row.id), deletedAt: numberOr(row.deleted_at, 0) }));
}

/** Records deletions made earlier at an unknown time, stamped `deletedAt`; an id already recorded keeps its time. */
export async function addSyncDeletions(kind: DeletionKind, ids: readonly string[], deletedAt: number): Promise<void> {
  if (ids.length === 0) return;
  await deletionsBatch(
    ids.map((id) => ({ query: "INSERT OR IGNORE INTO sync_deletions (kind, id, deleted_at) VALUES (?, ?, ?)", values: [kind, id, deletedAt] })),
  );
}

/**
 * Drops the given deletions (a push carried them), each unless it was deleted again since, and every
 * deletion whose record is stored again.
 */
export async function dropSyncDeletions(sent: readonly RecordedDeletion[]): Promise<void> {
  await deletionsBatch([
    ...sent.map(({ kind, id, deletedAt }) => ({
      query: "DELETE FROM sync_deletions WHERE kind = ? AND id = ? AND deleted_at = ?",
      values: [kind, id, deletedAt],
    })),
    {
      query:
        "DELETE FROM sync_deletions WHERE (kind = 'prompt' AND id IN (SELECT id FROM prompts)) OR (kind = 'snippet' AND id IN (SELECT id FROM snippets))",
      values: [],
    },
  ]);
}
