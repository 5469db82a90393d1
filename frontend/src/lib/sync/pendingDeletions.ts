// Prompts and snippets deleted on this device that the service has not yet been told about, each with
// the time it was deleted. The deletes record them in the library's own database, in the transaction
// of the delete (lib/data), so a crash right after a delete cannot bring the record back. They go out
// as tombstones stamped with that time, so an edit made elsewhere later still wins, and are dropped
// only once a push carrying them succeeded. Kept while signed out too.
import { addSyncDeletions, dropSyncDeletions, listSyncDeletions, type RecordedDeletion } from "../data/database";
import { readStored, writeStored } from "../storage";

/** Where an earlier version kept the ids alone; read once more after the upgrade, then removed. */
export const LEGACY_PENDING_DELETIONS_KEY = "sync_pending_deletions";

export interface PendingDeletion {
  id: string;
  deletedAt: number;
}

export interface PendingDeletions {
  prompts: PendingDeletion[];
  snippets: PendingDeletion[];
}

export const NO_DELETIONS: PendingDeletions = { prompts: [], snippets: [] };

function idList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string" && id !== "") : [];
}

// The ids an earlier version left in local storage join the database's record, stamped now: their
// real time is unknown, and the earlier version would have stamped them at the next push anyway.
async function adoptLegacyDeletions(): Promise<void> {
  const text = readStored(LEGACY_PENDING_DELETIONS_KEY);
  if (text === null) return;
  let record: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === "object" && parsed !== null) record = parsed as Record<string, unknown>;
  } catch {
    // An unreadable record counts as none.
  }
  const now = Date.now();
  await addSyncDeletions("prompt", idList(record.prompts), now);
  await addSyncDeletions("snippet", idList(record.snippets), now);
  writeStored(LEGACY_PENDING_DELETIONS_KEY, null);
}

/** The recorded deletions, oldest first; an id stored again (a restored backup) is no longer one. */
export async function getPendingDeletions(): Promise<PendingDeletions> {
  await adoptLegacyDeletions();
  const deletions: PendingDeletions = { prompts: [], snippets: [] };
  for (const { kind, id, deletedAt } of await listSyncDeletions()) (kind === "prompt" ? deletions.prompts : deletions.snippets).push({ id, deletedAt });
  return deletions;
}

/** Drops the deletions a successful push carried; one deleted again since keeps its later time. */
export async function forgetDeletions(sent: PendingDeletions): Promise<void> {
  const records: RecordedDeletion[] = [
    ...sent.prompts.map((d) => ({ kind: "prompt" as const, ...d })),
    ...sent.snippets.map((d) => ({ kind: "snippet" as const, ...d })),
  ];
  if (records.length > 0) await dropSyncDeletions(records);
}

/** Each deleted id with its time, for the merges: a pulled copy not newer than its deletion stays out. */
export function deletionTimes(deletions: readonly PendingDeletion[]): Map<string, number> {
  return new Map(deletions.map((d) => [d.id, d.deletedAt]));
}
