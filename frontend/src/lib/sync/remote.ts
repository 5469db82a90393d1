// The requests under "/sync". Each needs a stored token and fails with "Not authenticated" before
// sending anything without one; a refusal fails with the service's text or the function's fallback.
import type { Prompt, Snippet } from "../data/database";
import { getAccessToken } from "../remote/authStorage";
import { buildHeaders, envelopeFailure, errorFromStatus, readEnvelope, sendRequest } from "../remote/client";
import { apiBaseUrl } from "../remote/settings";
import { getDeviceId, getDeviceInfo, getLastSyncAt, setLastSyncAt } from "./device";
import {
  promptRefusal,
  promptToSyncPrompt,
  promptTombstone,
  snippetRefusal,
  snippetToSyncSnippet,
  snippetTombstone,
  syncPromptToPrompt,
  syncSnippetToSnippet,
  type RefusalReason,
  type SyncPrompt,
  type SyncSnippet,
} from "./mappings";
import type { PendingDeletion } from "./pendingDeletions";

async function syncRequest(path: string, method: "GET" | "POST", body: unknown, fallback: string): Promise<unknown> {
  if (!getAccessToken()) throw new Error("Not authenticated");
  const response = await sendRequest((await apiBaseUrl()) + path, {
    method,
    headers: buildHeaders(true),
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = await readEnvelope(response);
  const failure = envelopeFailure(response, envelope);
  if (failure !== null) throw errorFromStatus(response.status, failure || fallback);
  return envelope.data;
}

function storeSyncedAt(data: unknown): void {
  const syncedAt = typeof data === "object" && data !== null ? (data as Record<string, unknown>).syncedAt : undefined;
  if (typeof syncedAt === "string" && syncedAt !== "") setLastSyncAt(syncedAt);
}

/** A record a push left out, and why: the indicator lists them. */
export interface LeftOut {
  kind: "prompt" | "snippet";
  id: string;
  /** The prompt's title, or the snippet's name. */
  title: string;
  reason: RefusalReason;
}

/**
 * Maps every record it can send; a record the wire or the service cannot take (a time with no ISO form,
 * a field over the service's caps) stays out, listed in `leftOut`, so one odd record never fails every round.
 */
function sendable<T extends { id: string }, W>(
  records: readonly T[],
  map: (record: T) => W,
  refusal: (wire: W) => RefusalReason | null,
  describe: (record: T) => Omit<LeftOut, "id" | "reason">,
  leftOut: LeftOut[],
): W[] {
  const out: W[] = [];
  for (const record of records) {
    let reason: RefusalReason | null;
    try {
      const wire = map(record);
      reason = refusal(wire);
      if (reason === null) out.push(wire);
    } catch {
      reason = "time";
    }
    if (reason !== null) {
      console.warn(`Left a ${describe(record).kind} out of sync (${reason}):`, record.id);
      leftOut.push({ ...describe(record), id: record.id, reason });
    }
  }
  return out;
}

export interface PushBody {
  deviceId: string;
  deviceName: string;
  deviceType: string;
  appVersion: string;
  lastSyncAt: string | null;
  prompts: SyncPrompt[];
  snippets: SyncSnippet[];
}

export interface PushResult {
  data: unknown;
  /** The records the push could not carry. */
  leftOut: LeftOut[];
}

/** Pushes the whole given library and the tombstones of the given deletions, each with its own time. */
export async function pushChanges(
  prompts: readonly Prompt[],
  deletedPrompts: readonly PendingDeletion[] = [],
  appVersion: string,
  snippets: readonly Snippet[] = [],
  deletedSnippets: readonly PendingDeletion[] = [],
): Promise<PushResult> {
  if (!getAccessToken()) throw new Error("Not authenticated");
  const device = getDeviceInfo();
  const leftOut: LeftOut[] = [];
  const body: PushBody = {
    deviceId: getDeviceId(),
    deviceName: device.name,
    deviceType: device.type,
    appVersion,
    lastSyncAt: getLastSyncAt(),
    prompts: [
      ...sendable(prompts, (p) => promptToSyncPrompt(p), promptRefusal, (p) => ({ kind: "prompt", title: p.title }), leftOut),
      ...deletedPrompts.map((d) => promptTombstone(d.id, d.deletedAt)),
    ],
    snippets: [
      ...sendable(snippets, (s) => snippetToSyncSnippet(s), snippetRefusal, (s) => ({ kind: "snippet", title: s.name }), leftOut),
      ...deletedSnippets.map((d) => snippetTombstone(d.id, d.deletedAt)),
    ],
  };
  const data = await syncRequest("/sync/push", "POST", body, "Failed to push changes");
  storeSyncedAt(data);
  return { data, leftOut };
}

export interface PullResult {
  prompts: Prompt[];
  snippets: Snippet[];
  syncedAt: string | null;
}

/** Pulls the user's library; an answer without a `prompts` list fails. */
export async function pullChanges(): Promise<PullResult> {
  const data = await syncRequest("/sync/pull", "POST", { deviceId: getDeviceId(), lastSyncAt: getLastSyncAt() }, "Failed to pull changes");
  const record = typeof data === "object" && data !== null ? (data as Record<string, unknown>) : {};
  if (!Array.isArray(record.prompts)) throw new Error("Invalid sync response: no prompts");
  storeSyncedAt(record);
  const snippets = Array.isArray(record.snippets) ? record.snippets : [];
  return {
    prompts: record.prompts.map(syncPromptToPrompt).filter((p): p is Prompt => p !== null),
    snippets: snippets.map(syncSnippetToSnippet).filter((s): s is Snippet => s !== null),
    syncedAt: typeof record.syncedAt === "string" ? record.syncedAt : null,
  };
}

export async function resolveConflict(localId: string, resolution: string, mergedPrompt?: Prompt): Promise<void> {
  const body: Record<string, unknown> = { localId, resolution };
  if (mergedPrompt) body.mergedPrompt = promptToSyncPrompt(mergedPrompt);
  await syncRequest("/sync/resolve-conflict", "POST", body, "Failed to resolve conflict");
}

export function getDevices(): Promise<unknown> {
  return syncRequest("/sync/devices", "GET", undefined, "Failed to get devices");
}

export function getSyncStatus(): Promise<unknown> {
  return syncRequest("/sync/status", "GET", undefined, "Failed to get sync status");
}
