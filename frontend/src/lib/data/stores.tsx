// The page's in-memory lists of prompts, categories and snippets. Every operation writes the database
// first and changes memory only after the write succeeded; the prompts' synchronisation merge is the
// one road that changes memory first (and then writes what it took).

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import {
  getPrompt,
  insertPrompt,
  insertSnippet,
  listCategories,
  listPromptHistory,
  listPrompts,
  listSnippets,
  patchSetsOnlyLinks,
  recordPromptUse,
  removePrompt,
  removeSnippet,
  restorePromptVersion,
  storeSyncedPrompts,
  storeSyncedSnippets,
  togglePromptPin,
  updatePromptFields,
  updateSnippetFields,
  type NewPrompt,
  type NewSnippet,
  type Prompt,
  type PromptHistoryEntry,
  type PromptPatch,
  type Snippet,
  type SnippetPatch,
} from "./database";
import { deletionTimes, getPendingDeletions } from "../sync/pendingDeletions";

export interface PromptStore {
  prompts: Prompt[];
  categories: string[];
  loading: boolean;
  error: string | null;
  refresh: () => Promise<void>;
  createPrompt: (input: NewPrompt) => Promise<Prompt>;
  updatePrompt: (id: string, patch: PromptPatch, skipHistory?: boolean) => Promise<void>;
  deletePrompt: (id: string) => Promise<void>;
  incrementUsage: (id: string) => Promise<void>;
  togglePin: (id: string) => Promise<boolean>;
  getHistory: (promptId: string) => Promise<PromptHistoryEntry[]>;
  rollbackToVersion: (promptId: string, entryId: string) => Promise<void>;
  /** Merges synchronised prompts into the list at once; the promise settles when they are stored. */
  mergeSyncedPrompts: (incoming: Prompt[]) => Promise<void>;
}

export interface SnippetStore {
  snippets: Snippet[];
  /** Snippet name to content, for the template engine. */
  snippetMap: Map<string, string>;
  loading: boolean;
  error: string | null;
  refresh: () => Promise<void>;
  createSnippet: (input: NewSnippet) => Promise<Snippet>;
  updateSnippet: (id: string, patch: SnippetPatch) => Promise<void>;
  deleteSnippet: (id: string) => Promise<void>;
  /**
   * Stores synchronised snippets, then shows those stored; answers the pulled ones kept under another
   * name because theirs is taken here.
   */
  mergeSyncedSnippets: (incoming: Snippet[]) => Promise<SnippetRename[]>;
}

/** A pulled snippet stored under another name, its own being another snippet's here. */
export interface SnippetRename {
  id: string;
  from: string;
  to: string;
}

// ---------------------------------------------------------------------------------------------------
// Pure list rules (exported for tests and for callers that need the same order)

/** Ascending by character code, as the database's default collation orders them. */
export function sortCategories(categories: Iterable<string>): string[] {
  return [...categories].sort();
}

/** The distinct non-empty categories of a list of prompts, sorted. */
export function distinctCategories(prompts: readonly Prompt[]): string[] {
  const found = new Set<string>();
  for (const prompt of prompts) if (prompt.category) found.add(prompt.category);
  return sortCategories(found);
}

/** The category list with `category` added when it is new non-empty text. */
export function withCategory(categories: string[], category: string | null | undefined): string[] {
  if (!category || categories.includes(category)) return categories;
  return sortCategories([...categories, category]);
}

export interface MergeOptions<T> {
  /** Records deleted here, and when: a copy not edited after its deletion is neither added nor replaced. */
  deletedAt?: ReadonlyMap<string, number>;
  /** The record that replaces a local one; the incoming record itself by default. */
  combine?: (local: T, incoming: T) => T;
}

/**
 * Merges incoming records by id: a strictly newer `updatedAt` replaces the local record in place (a tie
 * keeps the local one), unknown ids are appended in the given order. Also answers the records taken.
 */
export function mergeByUpdatedAt<T extends { id: string; updatedAt: number }>(
  local: readonly T[],
  incoming: readonly T[],
  { deletedAt, combine }: MergeOptions<T> = {},
): { merged: T[]; taken: T[] } {
  const merged = [...local];
  const taken: T[] = [];
  const index = new Map<string, number>();
  merged.forEach((item, i) => index.set(item.id, i));
  for (const record of incoming) {
    const deleted = deletedAt?.get(record.id);
    if (deleted !== undefined && record.updatedAt <= deleted) continue;
    const at = index.get(record.id);
    if (at === undefined) {
      index.set(record.id, merged.length);
      merged.push(record);
      taken.push(record);
    } else if (record.updatedAt > merged[at].updatedAt) {
      merged[at] = combine ? combine(merged[at], record) : record;
      taken.push(merged[at]);
    }
  }
  return { merged, taken };
}

/**
 * A newer copy over the local prompt. The wire never carries a prompt's publication links: a pulled
 * copy's null means unknown, so the local links stay. Uses are counted on each device and an edit
 * elsewhere does not undo them: the greater use count and the later last use stay. The pin is the
 * newer record's.
 */
export function combineSynced(local: Prompt, incoming: Prompt): Prompt {
  return {
    ...incoming,
    usageCount: Math.max(local.usageCount, incoming.usageCount),
    lastUsedAt: local.lastUsedAt === null ? incoming.lastUsedAt : Math.max(local.lastUsedAt, incoming.lastUsedAt ?? 0),
    publishedToCommunityId: incoming.publishedToCommunityId ?? local.publishedToCommunityId,
    publishedToTeamId: incoming.publishedToTeamId ?? local.publishedToTeamId,
    teamId: incoming.teamId ?? local.teamId,
  };
}

function mergePromptPatch(prompt: Prompt, patch: PromptPatch, now: number): Prompt {
  const next: Prompt = { ...prompt, updatedAt: patchSetsOnlyLinks(patch) ? prompt.updatedAt : now };
  if (patch.title !== undefined) next.title = patch.title;
  if (patch.content !== undefined) next.content = patch.content;
  if (patch.tags !== undefined) next.tags = patch.tags;
  if (patch.isPinned !== undefined) next.isPinned = patch.isPinned;
  if (patch.category !== undefined) next.category = patch.category;
  if (patch.optionalBlocks !== undefined) next.optionalBlocks = patch.optionalBlocks;
  if (patch.publishedToCommunityId !== undefined) next.publishedToCommunityId = patch.publishedToCommunityId;
  if (patch.publishedToTeamId !== undefined) next.publishedToTeamId = patch.publishedToTeamId;
  if (patch.teamId !== undefined) next.teamId = patch.teamId;
  return next;
}

const nameKey = (name: string) => name.toLowerCase();

/**
 * The records a snippet merge takes, each with a name no other snippet holds (letter case aside, as the
 * snippets manager compares them): a pulled snippet whose name is taken here keeps the first free
 * "name 2", "name 3"... The copy here keeps its name. The new name stays on this device (the record keeps
 * its time, so the service's copy is not newer), and `@{name}` keeps meaning this device's snippet.
 */
export function withFreeNames(merged: readonly Snippet[], taken: readonly Snippet[]): { records: Snippet[]; renames: SnippetRename[] } {
  const takenIds = new Set(taken.map((snippet) => snippet.id));
  const used = new Set(merged.filter((snippet) => !takenIds.has(snippet.id)).map((snippet) => nameKey(snippet.name)));
  const records: Snippet[] = [];
  const renames: SnippetRename[] = [];
  for (const snippet of taken) {
    let name = snippet.name;
    for (let n = 2; used.has(nameKey(name)); n++) name = `${snippet.name} ${n}`;
    used.add(nameKey(name));
    if (name === snippet.name) records.push(snippet);
    else {
      records.push({ ...snippet, name });
      renames.push({ id: snippet.id, from: snippet.name, to: name });
    }
  }
  return { records, renames };
}

function mergeSnippetPatch(snippet: Snippet, patch: SnippetPatch, now: number): Snippet {
  const next: Snippet = { ...snippet, updatedAt: now };
  if (patch.name !== undefined) next.name = patch.name;
  if (patch.content !== undefined) next.content = patch.content;
  if (patch.description !== undefined) next.description = patch.description;
  if (patch.category !== undefined) next.category = patch.category;
  return next;
}

// A store's lists with their loading flag and error. Changes apply to the latest value (kept in a ref),
// so two operations finishing in either order both keep theirs. `refresh` reads the lists again: it
// runs once when the store is created (also under strict mode's double effects) and on each call. Of
// overlapping refreshes the last one started wins: an older one's answer is dropped, and `loading`
// stays true until the last one ends. A change that completes while a refresh runs is applied again
// to what the refresh read (`replay`, the change itself by default), since the read may have run
// before the change was written: a replayed change must give the same lists whether or not the read
// saw it. A failed read is logged after `failureText`, shown as it, and changes no list.
function useStoreLists<T>(initial: T, read: () => Promise<T>, failureText: string) {
  const ref = useRef(initial);
  const [value, setValue] = useState(initial);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const latestRefresh = useRef(0);
  // The changes completed since the latest refresh started; null while none runs.
  const pending = useRef<Array<(current: T) => T> | null>(null);

  const apply = useCallback((change: (current: T) => T, replay: (current: T) => T = change) => {
    ref.current = change(ref.current);
    pending.current?.push(replay);
    setValue(ref.current);
  }, []);
  /** Counts the refreshes started so far: a change compares it before and after its statement. */
  const refreshesStarted = useCallback(() => latestRefresh.current, []);

  const refresh = useCallback(async () => {
    const mine = ++latestRefresh.current;
    const changes: Array<(current: T) => T> = [];
    pending.current = changes;
    setLoading(true);
    setError(null);
    try {
      const loaded: T = await read();
      if (mine !== latestRefresh.current) return;
      ref.current = changes.reduce<T>((lists, change) => change(lists), loaded);
      setValue(ref.current);
    } catch (failure) {
      console.error(`${failureText}:`, failure);
      if (mine === latestRefresh.current) setError(failureText);
    } finally {
      if (mine === latestRefresh.current) {
        pending.current = null;
        setLoading(false);
      }
    }
  }, [read, failureText]);

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void refresh();
  }, [refresh]);

  return { value, latest: ref, apply, refreshesStarted, loading, error, refresh };
}

/** The times of the deletions not yet pushed; null (logged) when they cannot be read, so nothing deleted comes back. */
async function deletedHere(kind: "prompts" | "snippets"): Promise<Map<string, number> | null> {
  try {
    return deletionTimes((await getPendingDeletions())[kind]);
  } catch (failure) {
    console.error("Failed to read the pending deletions:", failure);
    return null;
  }
}

// ---------------------------------------------------------------------------------------------------
// PromptStore

interface PromptLists {
  prompts: Prompt[];
  categories: string[];
}

/** Creates the page's prompt store in the calling component; it loads once when created. */
export function usePromptStore(): PromptStore {
  const read = useCallback(async (): Promise<PromptLists> => {
    const [prompts, categories] = await Promise.all([listPrompts(), listCategories()]);
    return { prompts, categories };
  }, []);
  const { value: lists, apply: applyLists, refreshesStarted, loading, error, refresh } = useStoreLists<PromptLists>(
    { prompts: [], categories: [] },
    read,
    "Failed to load prompts",
  );

  const createPrompt = useCallback(
    async (input: NewPrompt) => {
      try {
        const prompt = await insertPrompt(input);
        applyLists((current) => ({
          prompts: current.prompts.some((p) => p.id === prompt.id) ? current.prompts : [prompt, ...current.prompts],
          categories: withCategory(current.categories, input.category),
        }));
        return prompt;
      } catch (failure) {
        console.error("Failed to create prompt:", failure);
        throw failure;
      }
    },
    [applyLists],
  );

  const updatePrompt = useCallback(
    async (id: string, patch: PromptPatch, skipHistory = false) => {
      let updatedAt: number;
      try {
        updatedAt = await updatePromptFields(id, patch, skipHistory);
      } catch (failure) {
        console.error("Failed to update prompt:", failure);
        throw failure;
      }
      // The time stored, not a second reading of the clock: the push must carry what the row holds.
      applyLists((current) => ({
        prompts: current.prompts.map((prompt) => (prompt.id === id ? mergePromptPatch(prompt, patch, updatedAt) : prompt)),
        categories: withCategory(current.categories, patch.category),
      }));
    },
    [applyLists],
  );

  const deletePrompt = useCallback(
    async (id: string) => {
      try {
        await removePrompt(id);
      } catch (failure) {
        console.error("Failed to delete prompt:", failure);
        throw failure;
      }
      applyLists((current) => {
        const prompts = current.prompts.filter((prompt) => prompt.id !== id);
        return { prompts, categories: distinctCategories(prompts) };
      });
    },
    [applyLists],
  );

  const incrementUsage = useCallback(
    async (id: string) => {
      const refreshesBefore = refreshesStarted();
      let now: number;
      try {
        now = await recordPromptUse(id);
      } catch (failure) {
        console.error("Failed to increment usage:", failure);
        return;
      }
      const count = (current: PromptLists) => ({
        ...current,
        prompts: current.prompts.map((prompt) =>
          prompt.id === id ? { ...prompt, usageCount: prompt.usageCount + 1, lastUsedAt: now } : prompt,
        ),
      });
      // The service runs statements in the order they are sent: a refresh started after this use's
      // statement went out has read the use already, and must not count it twice.
      applyLists(count, refreshesStarted() === refreshesBefore ? count : (current) => current);
    },
    [applyLists, refreshesStarted],
  );

  const togglePin = useCallback(
    async (id: string) => {
      let pinned: boolean;
      try {
        pinned = await togglePromptPin(id);
      } catch (failure) {
        console.error("Failed to toggle pin:", failure);
        throw failure;
      }
      applyLists((current) => ({
        ...current,
        prompts: current.prompts.map((prompt) => (prompt.id === id ? { ...prompt, isPinned: pinned } : prompt)),
      }));
      return pinned;
    },
    [applyLists],
  );

  const getHistory = useCallback(async (promptId: string) => {
    try {
      return await listPromptHistory(promptId);
    } catch (failure) {
      console.error("Failed to get history:", failure);
      return [];
    }
  }, []);

  const rollbackToVersion = useCallback(
    async (promptId: string, entryId: string) => {
      let restored: Prompt | null;
      try {
        await restorePromptVersion(promptId, entryId);
        restored = await getPrompt(promptId);
      } catch (failure) {
        console.error("Failed to rollback:", failure);
        throw failure;
      }
      if (!restored) return;
      const record = restored;
      applyLists((current) => ({
        prompts: current.prompts.map((prompt) => (prompt.id === promptId ? record : prompt)),
        categories: withCategory(current.categories, record.category),
      }));
    },
    [applyLists],
  );

  const mergeSyncedPrompts = useCallback(
    async (incoming: Prompt[]) => {
      let taken: Prompt[] = [];
      const deletedAt = await deletedHere("prompts");
      if (deletedAt === null) return;
      applyLists((current) => {
        const result = mergeByUpdatedAt(current.prompts, incoming, { deletedAt, combine: combineSynced });
        taken = result.taken;
        // Nothing taken, nothing changed: the same lists, so no view renders again and no change
        // starts another round.
        if (taken.length === 0) return current;
        return { prompts: result.merged, categories: distinctCategories(result.merged) };
      });
      if (taken.length === 0) return;
      // Store what the merge took, so it is still there after the next refresh.
      try {
        const writes = await storeSyncedPrompts(taken);
        const kept = taken.filter((_, i) => writes[i] === "kept").length;
        if (kept > 0) console.warn(`Kept ${kept} stored prompts newer than their synced copies`);
      } catch (failure) {
        console.error("Failed to save synced prompts:", failure);
      }
    },
    [applyLists],
  );

  return useMemo(
    () => ({
      prompts: lists.prompts,
      categories: lists.categories,
      loading,
      error,
      refresh,
      createPrompt,
      updatePrompt,
      deletePrompt,
      incrementUsage,
      togglePin,
      getHistory,
      rollbackToVersion,
      mergeSyncedPrompts,
    }),
    [lists, loading, error, refresh, createPrompt, updatePrompt, deletePrompt, incrementUsage, togglePin, getHistory, rollbackToVersion, mergeSyncedPrompts],
  );
}

// ---------------------------------------------------------------------------------------------------
// SnippetStore

/** Creates the page's snippet store in the calling component; it loads once when created. */
export function useSnippetStore(): SnippetStore {
  const { value: snippets, latest: latestSnippets, apply: applySnippets, loading, error, refresh } = useStoreLists<Snippet[]>(
    [],
    listSnippets,
    "Failed to load snippets",
  );

  const snippetMap = useMemo(() => new Map(snippets.map((snippet) => [snippet.name, snippet.content])), [snippets]);

  const createSnippet = useCallback(
    async (input: NewSnippet) => {
      const snippet = await insertSnippet(input);
      applySnippets((current) => (current.some((s) => s.id === snippet.id) ? current : [snippet, ...current]));
      return snippet;
    },
    [applySnippets],
  );

  const updateSnippet = useCallback(
    async (id: string, patch: SnippetPatch) => {
      const { changed, updatedAt } = await updateSnippetFields(id, patch);
      if (changed === 0) throw new Error("This snippet is no longer stored");
      applySnippets((current) => current.map((snippet) => (snippet.id === id ? mergeSnippetPatch(snippet, patch, updatedAt) : snippet)));
    },
    [applySnippets],
  );

  const deleteSnippet = useCallback(
    async (id: string) => {
      await removeSnippet(id);
      applySnippets((current) => current.filter((snippet) => snippet.id !== id));
    },
    [applySnippets],
  );

  // Unlike the prompts, stored first and shown after: a snippet on screen is always one that `@{name}`
  // finds in the database.
  const mergeSyncedSnippets = useCallback(
    async (incoming: Snippet[]) => {
      const deletedAt = await deletedHere("snippets");
      if (deletedAt === null) return [];
      const { merged, taken } = mergeByUpdatedAt(latestSnippets.current, incoming, { deletedAt });
      if (taken.length === 0) return [];
      const { records, renames } = withFreeNames(merged, taken);
      let stored: Snippet[];
      try {
        const writes = await storeSyncedSnippets(records);
        stored = records.filter((_, i) => writes[i] !== "kept");
        // Kept: the stored row is as new (changed here meanwhile) or took the free name first.
        if (stored.length < records.length) console.warn(`Kept ${records.length - stored.length} stored snippets over their synced copies`);
      } catch (failure) {
        console.error("Failed to save synced snippets:", failure);
        return [];
      }
      if (stored.length > 0) applySnippets((current) => mergeByUpdatedAt(current, stored).merged);
      const storedIds = new Set(stored.map((snippet) => snippet.id));
      return renames.filter((rename) => storedIds.has(rename.id));
    },
    [applySnippets, latestSnippets],
  );

  return useMemo(
    () => ({ snippets, snippetMap, loading, error, refresh, createSnippet, updateSnippet, deleteSnippet, mergeSyncedSnippets }),
    [snippets, snippetMap, loading, error, refresh, createSnippet, updateSnippet, deleteSnippet, mergeSyncedSnippets],
  );
}

// ---------------------------------------------------------------------------------------------------
// Providers: one store shared by a subtree, for pages that prefer context over props.

const PromptStoreContext = createContext<PromptStore | null>(null);
const SnippetStoreContext = createContext<SnippetStore | null>(null);

export function PromptStoreProvider({ children }: { children: ReactNode }) {
  const store = usePromptStore();
  return <PromptStoreContext.Provider value={store}>{children}</PromptStoreContext.Provider>;
}

export function SnippetStoreProvider({ children }: { children: ReactNode }) {
  const store = useSnippetStore();
  return <SnippetStoreContext.Provider value={store}>{children}</SnippetStoreContext.Provider>;
}

/** The prompt store of the nearest `PromptStoreProvider`. */
export function usePromptStoreContext(): PromptStore {
  const store = useContext(PromptStoreContext);
  if (!store) throw new Error("usePromptStoreContext must be used inside PromptStoreProvider");
  return store;
}

/** The snippet store of the nearest `SnippetStoreProvider`. */
export function useSnippetStoreContext(): SnippetStore {
  const store = useContext(SnippetStoreContext);
  if (!store) throw new Error("useSnippetStoreContext must be used inside SnippetStoreProvider");
  return store;
}
