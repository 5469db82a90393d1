// Ids of prompts and snippets deleted on this device that the service has not yet been told about.
// They go out as tombstones with the next push and are dropped only once a push carrying them
// succeeded; a merge never brings one of them back. Kept while signed out too, so a deletion made
// offline still reaches the other devices at the next sign-in.
import { readStored, writeStored } from "../storage";

export const PENDING_DELETIONS_KEY = "sync_pending_deletions";

export interface PendingDeletions {
  prompts: string[];
  snippets: string[];
}

function idList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string" && id !== "") : [];
}

/** The recorded deletions; an unreadable record counts as none. */
export function getPendingDeletions(): PendingDeletions {
  const text = readStored(PENDING_DELETIONS_KEY);
  if (!text) return { prompts: [], snippets: [] };
  try {
    const parsed: unknown = JSON.parse(text);
    const record = typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>) : {};
    return { prompts: idList(record.prompts), snippets: idList(record.snippets) };
  } catch {
    return { prompts: [], snippets: [] };
  }
}

function store(deletions: PendingDeletions): void {
  const empty = deletions.prompts.length === 0 && deletions.snippets.length === 0;
  writeStored(PENDING_DELETIONS_KEY, empty ? null : JSON.stringify(deletions));
}

/** Records a deleted record's id. */
export function recordDeletion(kind: keyof PendingDeletions, id: string): void {
  const deletions = getPendingDeletions();
  if (deletions[kind].includes(id)) return;
  deletions[kind].push(id);
  store(deletions);
}

/** Drops the ids a successful push carried; ids recorded since stay. */
export function forgetDeletions(sent: PendingDeletions): void {
  if (sent.prompts.length === 0 && sent.snippets.length === 0) return;
  const deletions = getPendingDeletions();
  const promptsSent = new Set(sent.prompts);
  const snippetsSent = new Set(sent.snippets);
  store({
    prompts: deletions.prompts.filter((id) => !promptsSent.has(id)),
    snippets: deletions.snippets.filter((id) => !snippetsSent.has(id)),
  });
}
