// Backup: the library (or one category's prompts) with every snippet, written to a JSON file that the
// user places, and such a file read back: new prompts and snippets are added, known ones skipped. An
// import is checked whole before anything is written and lands in one transaction, so a bad file or a
// refused insert leaves the library as it was.

import { errorText, invoke } from "../bridge";
import { SNIPPET_NAME_RULE } from "../template";
import {
  insertRecords,
  listPromptIds,
  listPrompts,
  listSnippetKeys,
  listSnippets,
  type OptionalBlock,
  type Prompt,
  type PromptRecord,
  type Snippet,
  type SnippetRecord,
} from "./database";

export const BACKUP_VERSION = 2;
const JSON_FILTERS = [{ name: "JSON", extensions: ["json"] }];

export interface ImportResult {
  /** Prompts and snippets added. */
  imported: number;
  /** Prompts and snippets the library already held. */
  skipped: number;
}

/** What a backup file holds once checked; `snippets` is null when the file has no list of them. */
export interface BackupContent {
  prompts: PromptRecord[];
  snippets: SnippetRecord[] | null;
}

// ---------------------------------------------------------------------------------------------------
// The file

// Entries are rebuilt field by field so that the file's key order never depends on how a record was made.
function promptEntry(prompt: Prompt): Prompt {
  return {
    id: prompt.id,
    title: prompt.title,
    content: prompt.content,
    tags: prompt.tags,
    createdAt: prompt.createdAt,
    updatedAt: prompt.updatedAt,
    usageCount: prompt.usageCount,
    lastUsedAt: prompt.lastUsedAt,
    isPinned: prompt.isPinned,
    category: prompt.category,
    optionalBlocks: prompt.optionalBlocks,
    publishedToCommunityId: prompt.publishedToCommunityId,
    publishedToTeamId: prompt.publishedToTeamId,
    teamId: prompt.teamId,
  };
}

function snippetEntry(snippet: Snippet): Snippet {
  return {
    id: snippet.id,
    name: snippet.name,
    content: snippet.content,
    description: snippet.description,
    category: snippet.category,
    createdAt: snippet.createdAt,
    updatedAt: snippet.updatedAt,
    usageCount: snippet.usageCount,
    isPinned: snippet.isPinned,
  };
}

/** The file's text: two-space indentation, no line break at the end; no `snippets` key without snippets. */
export function backupFileText(
  prompts: readonly Prompt[],
  snippets: readonly Snippet[],
  category: string | null,
  exportedAt: number,
): string {
  const file = {
    version: BACKUP_VERSION,
    exportedAt,
    prompts: prompts.map(promptEntry),
    ...(snippets.length > 0 ? { snippets: snippets.map(snippetEntry) } : {}),
    category,
  };
  return JSON.stringify(file, null, 2);
}

/**
 * "quillora-backup.json" for a whole export; for one category "quillora-" + the category lower-cased,
 * each run of white space and each "/" (which no file name may hold) turned into "-", + ".json".
 */
export function defaultBackupFileName(category: string | null | undefined): string {
  if (!category) return "quillora-backup.json";
  return `quillora-${category.toLowerCase().replace(/\p{White_Space}+/gu, "-").replaceAll("/", "-")}.json`;
}

// ---------------------------------------------------------------------------------------------------
// Checking a file

type Entry = Record<string, unknown>;

const isObject = (value: unknown): value is Entry => typeof value === "object" && value !== null && !Array.isArray(value);
// A lone UTF-16 surrogate (a JSON "\ud800" escape) is no text: it has no UTF-8 form to store.
// (`isWellFormed` is native and fast; the page's type library predates it.)
const isText = (value: unknown): value is string =>
  typeof value === "string" && (value as string & { isWellFormed(): boolean }).isWellFormed();
const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";
const isMissing = (value: unknown): value is null | undefined => value === undefined || value === null;

interface Rule {
  test: (value: unknown) => boolean;
  says: string;
}

const TEXT: Rule = { test: isText, says: "must be text" };
const ID: Rule = { test: (v) => isText(v) && v !== "", says: "must be non-empty text" };
// Counts and times are stored as SQLite integers; a time must be one the page's dates can show.
const MAX_TIME = 8.64e15;
const COUNT: Rule = { test: (v) => Number.isSafeInteger(v) && (v as number) >= 0, says: "must be a whole number, 0 or more" };
const TIME: Rule = {
  test: (v) => Number.isSafeInteger(v) && (v as number) >= 0 && (v as number) <= MAX_TIME,
  says: "must be a time in epoch milliseconds",
};
// A name a reference `@{name}` can use: references are looked up trimmed, so spaces at the ends never match.
const SNIPPET_NAME: Rule = {
  test: (v) => isText(v) && SNIPPET_NAME_RULE.test(v) && v === v.trim(),
  says: "must start with a letter or underscore and hold only letters, digits, underscores and inner spaces",
};
const TEXTS: Rule = { test: (v) => Array.isArray(v) && v.every(isText), says: "must be a list of texts" };
const orNull = (rule: Rule): Rule => ({ test: (v) => isMissing(v) || rule.test(v), says: `${rule.says} or null` });
const TIME_OR_NULL = orNull(TIME);
const TEXT_OR_NULL = orNull(TEXT);
const BOOLEAN_OR_NULL: Rule = { test: (v) => isMissing(v) || isBoolean(v), says: "must be true, false or null" };
const BOOLEAN_OR_ABSENT: Rule = { test: (v) => v === undefined || isBoolean(v), says: "must be true or false" };

const PROMPT_RULES: Record<string, Rule> = {
  id: ID,
  title: TEXT,
  content: TEXT,
  tags: TEXTS,
  createdAt: TIME,
  updatedAt: TIME,
  usageCount: COUNT,
  lastUsedAt: TIME_OR_NULL,
  isPinned: BOOLEAN_OR_NULL,
  category: TEXT_OR_NULL,
  publishedToCommunityId: TEXT_OR_NULL,
  publishedToTeamId: TEXT_OR_NULL,
  teamId: TEXT_OR_NULL,
};

const SNIPPET_RULES: Record<string, Rule> = {
  id: TEXT,
  name: SNIPPET_NAME,
  content: TEXT,
  description: TEXT_OR_NULL,
  category: TEXT_OR_NULL,
  createdAt: TIME,
  updatedAt: TIME,
  usageCount: COUNT,
  isPinned: BOOLEAN_OR_ABSENT,
};

function checkFields(entry: unknown, rules: Record<string, Rule>, where: string): Entry {
  if (!isObject(entry)) throw new Error(`${where}: must be an object`);
  for (const [key, rule] of Object.entries(rules))
    if (!rule.test(entry[key])) throw new Error(`${where}: "${key}" ${rule.says}`);
  return entry;
}

function checkBlocks(value: unknown, where: string): OptionalBlock[] {
  if (isMissing(value)) return [];
  if (!Array.isArray(value)) throw new Error(`${where}: "optionalBlocks" must be a list`);
  value.forEach((block: unknown, index) => {
    const at = `${where}: block ${index + 1}`;
    if (!isObject(block)) throw new Error(`${at}: must be an object`);
    if (!isText(block.title)) throw new Error(`${at}: "title" must be text`);
    if (!isText(block.content)) throw new Error(`${at}: "content" must be text`);
    if (!BOOLEAN_OR_ABSENT.test(block.defaultEnabled)) throw new Error(`${at}: "defaultEnabled" must be true or false`);
  });
  return value as OptionalBlock[];
}

function checkPrompt(value: unknown, index: number): PromptRecord {
  const where = `prompt ${index + 1}`;
  const entry = checkFields(value, PROMPT_RULES, where);
  const optional = (key: string) => (entry[key] ?? null) as string | null;
  return {
    id: entry.id as string,
    title: entry.title as string,
    content: entry.content as string,
    tags: entry.tags as string[],
    createdAt: entry.createdAt as number,
    updatedAt: entry.updatedAt as number,
    usageCount: entry.usageCount as number,
    lastUsedAt: (entry.lastUsedAt ?? null) as number | null,
    isPinned: entry.isPinned === true,
    category: optional("category"),
    optionalBlocks: checkBlocks(entry.optionalBlocks, where),
    publishedToCommunityId: optional("publishedToCommunityId"),
    publishedToTeamId: optional("publishedToTeamId"),
    teamId: optional("teamId"),
  };
}

function checkSnippet(value: unknown, index: number): SnippetRecord {
  const entry = checkFields(value, SNIPPET_RULES, `snippet ${index + 1}`);
  return {
    id: entry.id as string,
    name: entry.name as string,
    content: entry.content as string,
    description: (entry.description ?? null) as string | null,
    category: (entry.category ?? null) as string | null,
    createdAt: entry.createdAt as number,
    updatedAt: entry.updatedAt as number,
    usageCount: entry.usageCount as number,
    isPinned: entry.isPinned === true,
  };
}

/** The parsed file's prompts and snippets, every entry checked; throws at the first fault. */
export function validateBackup(parsed: unknown): BackupContent {
  if (!isObject(parsed) || !Array.isArray(parsed.prompts)) throw new Error("Invalid backup file format");
  return {
    prompts: parsed.prompts.map(checkPrompt),
    // A `snippets` value that is not a list is not looked at.
    snippets: Array.isArray(parsed.snippets) ? parsed.snippets.map(checkSnippet) : null,
  };
}

/** The file's JSON; a UTF-8 byte-order mark at the start (as some editors write) is skipped. */
export function parseBackupText(text: string): unknown {
  try {
    return JSON.parse(text.startsWith("\uFEFF") ? text.slice(1) : text);
  } catch {
    throw new Error("The file is not valid JSON");
  }
}

/** What the library holds already: prompt ids, snippet ids and lower-cased snippet names. */
export interface LibraryKeys {
  promptIds: ReadonlySet<string>;
  snippetIds: ReadonlySet<string>;
  snippetNames: ReadonlySet<string>;
}

export interface ImportPlan {
  prompts: PromptRecord[];
  snippets: SnippetRecord[];
  skipped: number;
}

/**
 * Splits a file's entries into those to insert and those the library holds (by id; snippets also by
 * name in any letter case). Two entries to insert with one id, or two snippets with one exact name,
 * are refused: only one of them could be stored.
 */
export function planImport(content: BackupContent, library: LibraryKeys): ImportPlan {
  const plan: ImportPlan = { prompts: [], snippets: [], skipped: 0 };
  const promptIds = new Set<string>();
  content.prompts.forEach((prompt, index) => {
    if (library.promptIds.has(prompt.id)) plan.skipped++;
    else if (promptIds.has(prompt.id)) throw new Error(`prompt ${index + 1}: id "${prompt.id}" appears twice in the file`);
    else {
      promptIds.add(prompt.id);
      plan.prompts.push(prompt);
    }
  });
  const snippetIds = new Set<string>();
  const snippetNames = new Set<string>();
  content.snippets?.forEach((snippet, index) => {
    const where = `snippet ${index + 1}`;
    if (library.snippetIds.has(snippet.id) || library.snippetNames.has(snippet.name.toLowerCase())) plan.skipped++;
    else if (snippetIds.has(snippet.id)) throw new Error(`${where}: id "${snippet.id}" appears twice in the file`);
    else if (snippetNames.has(snippet.name)) throw new Error(`${where}: name "${snippet.name}" appears twice in the file`);
    else {
      snippetIds.add(snippet.id);
      snippetNames.add(snippet.name);
      plan.snippets.push(snippet);
    }
  });
  return plan;
}

// ---------------------------------------------------------------------------------------------------
// The flows

async function libraryKeys(withSnippets: boolean): Promise<LibraryKeys> {
  const [promptIds, snippets] = await Promise.all([listPromptIds(), withSnippets ? listSnippetKeys() : []]);
  return {
    promptIds: new Set(promptIds),
    snippetIds: new Set(snippets.map((snippet) => snippet.id)),
    snippetNames: new Set(snippets.map((snippet) => snippet.name.toLowerCase())),
  };
}

/** How an export ended: a file written, the dialog cancelled, or nothing to put in a file. */
export type ExportOutcome = "written" | "cancelled" | "empty";

/**
 * Writes the prompts of `category` (every prompt without one) and all snippets to a file the user
 * picks. Nothing to export is an empty library, or a category no prompt holds (its file would carry
 * no prompt of it); no dialog opens then. Rejects with the error's text when anything failed.
 */
export async function exportBackup(category?: string | null): Promise<ExportOutcome> {
  try {
    const prompts = await listPrompts();
    const snippets = await listSnippets();
    const kept = category ? prompts.filter((prompt) => prompt.category === category) : prompts;
    if (kept.length === 0 && (category || snippets.length === 0)) {
      console.warn("No data to export");
      return "empty";
    }
    const text = backupFileText(kept, snippets, category || null, Date.now());
    const path = await invoke<unknown>("dialog.save", { defaultPath: defaultBackupFileName(category), filters: JSON_FILTERS });
    if (typeof path !== "string") return "cancelled";
    await invoke("fs.write_text_file", { path, contents: text });
    return "written";
  } catch (error) {
    console.error("Export failed:", error);
    throw new Error(errorText(error));
  }
}

/**
 * Reads a file the user picks and adds the prompts and snippets the library does not hold yet, all in
 * one transaction. Answers the counts, or null when no file was chosen; rejects with what is wrong
 * (nothing written) when the file or an insert fails.
 */
export async function importBackup(): Promise<ImportResult | null> {
  try {
    const path = await invoke<unknown>("dialog.open", { filters: JSON_FILTERS, multiple: false });
    if (typeof path !== "string") return null;
    const content = validateBackup(parseBackupText(await invoke<string>("fs.read_text_file", { path })));
    const plan = planImport(content, await libraryKeys(content.snippets !== null));
    await insertRecords(plan.prompts, plan.snippets);
    return { imported: plan.prompts.length + plan.snippets.length, skipped: plan.skipped };
  } catch (error) {
    console.error("Import failed:", error);
    throw new Error(errorText(error));
  }
}
