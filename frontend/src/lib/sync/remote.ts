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
  type SyncPrompt,
  type SyncSnippet,
} from "./mappings";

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

/**
 * Maps every record it can send; a record the wire or the service cannot take (a time with no ISO form,
 * a field over the service's caps) stays out with a console line, so one odd record never fails every round.
 */
function sendable<T, W>(records: readonly T[], map: (record: T) => W, refusal: (wire: W) => string | null, kind: string): W[] {
  const out: W[] = [];
  for (const record of records) {
    try {
      const wire = map(record);
      const reason = refusal(wire);
      if (reason === null) out.push(wire);
      else console.warn(`Left a ${kind} out of sync (${reason}):`, (record as { id?: unknown }).id);
    } catch (error) {
      console.warn(`Left a ${kind} out of sync:`, (record as { id?: unknown }).id, error);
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

/** Pushes the whole given library and the tombstones of the given deleted ids. */
export async function pushChanges(
  prompts: readonly Prompt[],
  deletedPromptIds: readonly string[] = [],
  appVersion: string,
  snippets: readonly Snippet[] = [],
  deletedSnippetIds: readonly string[] = [],
): Promise<unknown> {
  if (!getAccessToken()) throw new Error("Not authenticated");
  const device = getDeviceInfo();
  const body: PushBody = {
    deviceId: getDeviceId(),
    deviceName: device.name,
    deviceType: device.type,
    appVersion,
    lastSyncAt: getLastSyncAt(),
    prompts: [...sendable(prompts, (p) => promptToSyncPrompt(p), promptRefusal, "prompt"), ...deletedPromptIds.map(promptTombstone)],
    snippets: [...sendable(snippets, (s) => snippetToSyncSnippet(s), snippetRefusal, "snippet"), ...deletedSnippetIds.map(snippetTombstone)],
  };
  const data = await syncRequest("/sync/push", "POST", body, "Failed to push changes");
  storeSyncedAt(data);
  return data;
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
