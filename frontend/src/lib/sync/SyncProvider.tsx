// The synchronisation state of the page and its one operation, a cycle: push the whole library, pull,
// merge by last writer wins. Cycles are not serialised; each sets the state as it goes.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../bridge";
import type { Prompt, Snippet } from "../data/database";
import { mergeByUpdatedAt } from "../data/stores";
import { useCommunityAuth } from "../remote/CommunityAuth";
import { getLastSyncAt } from "./device";
import { forgetDeletions, getPendingDeletions } from "./pendingDeletions";
import * as remote from "./remote";

export type SyncState = "idle" | "syncing" | "success" | "error" | "conflict";

export interface SyncConflict {
  localId: string;
  localVersion: Prompt;
}

export interface SyncedLists {
  prompts: Prompt[];
  snippets: Snippet[];
}

export interface SyncValue {
  syncState: SyncState;
  lastSyncAt: string | null;
  error: string | null;
  conflicts: SyncConflict[];
  devices: unknown;
  status: unknown;
  /** One cycle; resolves to the merged lists, or to the given ones when it failed. Never rejects. */
  sync: (prompts: Prompt[], deletedPromptIds?: string[], snippets?: Snippet[], deletedSnippetIds?: string[]) => Promise<SyncedLists>;
  refreshStatus: () => Promise<void>;
  refreshDevices: () => Promise<void>;
  resolveConflict: (conflict: SyncConflict, resolution: string) => Promise<void>;
  clearError: () => void;
  canSync: boolean;
}

/** How long "success" shows before the state goes back to "idle". */
export const SUCCESS_SHOWN_MS = 2000;

const SyncContext = createContext<SyncValue | null>(null);
// The cycle alone, for callers that run rounds and need not render again on every state change
// (the controller: a render of the whole page per state would slow every round down).
type SyncActions = Pick<SyncValue, "sync" | "canSync">;
const SyncActionsContext = createContext<SyncActions | null>(null);

async function appVersion(): Promise<string> {
  try {
    const version = await invoke<string>("app.version");
    return typeof version === "string" && version !== "" ? version : "0.0.0";
  } catch {
    return "0.0.0";
  }
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message) || fallback;

/**
 * The cycle's merge: the given list with the pulled records, last writer wins; a record deleted here
 * and not yet pushed as deleted is never added back.
 */
export function mergePulled<T extends { id: string; updatedAt: number }>(local: readonly T[], pulled: readonly T[], deleted: readonly string[]): T[] {
  return mergeByUpdatedAt(local, pulled, { skip: new Set(deleted) }).merged;
}

export function SyncProvider({ children }: { children: ReactNode }) {
  const { isAuthenticated: canSync } = useCommunityAuth();
  const [syncState, setSyncState] = useState<SyncState>("idle");
  const [lastSyncAt, setLastSyncAtState] = useState<string | null>(() => getLastSyncAt());
  const [error, setError] = useState<string | null>(null);
  const [conflicts, setConflicts] = useState<SyncConflict[]>([]);
  const [devices, setDevices] = useState<unknown>([]);
  const [status, setStatus] = useState<unknown>(null);
  const mounted = useRef(true);
  const roundsRunning = useRef(0);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const sync = useCallback(
    async (prompts: Prompt[], deletedPromptIds: string[] = [], snippets: Snippet[] = [], deletedSnippetIds: string[] = []) => {
      if (!canSync) return { prompts, snippets };
      setSyncState("syncing");
      setError(null);
      roundsRunning.current += 1;
      try {
        await remote.pushChanges(prompts, deletedPromptIds, await appVersion(), snippets, deletedSnippetIds);
        // The service holds the deletions now. A round that overlaps this one may have pulled before
        // this push and still bring the records back, so they stay recorded (and are sent again,
        // harmlessly) until a round runs alone.
        if (roundsRunning.current === 1) forgetDeletions({ prompts: deletedPromptIds, snippets: deletedSnippetIds });
        const pulled = await remote.pullChanges();
        // Read after the pull: a deletion made while the round ran must not be undone by its answer.
        const pending = getPendingDeletions();
        const merged = {
          prompts: mergePulled(prompts, pulled.prompts, pending.prompts),
          snippets: mergePulled(snippets, pulled.snippets, pending.snippets),
        };
        if (mounted.current) {
          setLastSyncAtState(pulled.syncedAt);
          setSyncState("success");
          window.setTimeout(() => {
            if (mounted.current) setSyncState("idle");
          }, SUCCESS_SHOWN_MS);
        }
        return merged;
      } catch (failure) {
        console.error("Sync error:", failure);
        if (mounted.current) {
          setError(messageOf(failure, "Sync failed"));
          setSyncState("error");
        }
        return { prompts, snippets };
      } finally {
        roundsRunning.current -= 1;
      }
    },
    [canSync],
  );

  const refreshStatus = useCallback(async () => {
    if (!canSync) return;
    try {
      setStatus(await remote.getSyncStatus());
    } catch (failure) {
      console.error("Failed to refresh sync status:", failure);
    }
  }, [canSync]);

  const refreshDevices = useCallback(async () => {
    if (!canSync) return;
    try {
      setDevices(await remote.getDevices());
    } catch (failure) {
      console.error("Failed to refresh devices:", failure);
    }
  }, [canSync]);

  const resolveConflict = useCallback(async (conflict: SyncConflict, resolution: string) => {
    try {
      await remote.resolveConflict(conflict.localId, resolution, resolution === "keep_local" ? conflict.localVersion : undefined);
      setConflicts((current) => {
        const left = current.filter((c) => c.localId !== conflict.localId);
        if (left.length === 0) setSyncState("idle");
        return left;
      });
    } catch (failure) {
      console.error("Failed to resolve conflict:", failure);
      setError(messageOf(failure, "Failed to resolve conflict"));
    }
  }, []);

  const clearError = useCallback(() => {
    setError(null);
    setSyncState((state) => (state === "error" ? "idle" : state));
  }, []);

  useEffect(() => {
    if (!canSync) return;
    void refreshStatus();
    void refreshDevices();
  }, [canSync, refreshStatus, refreshDevices]);

  const value = useMemo<SyncValue>(
    () => ({ syncState, lastSyncAt, error, conflicts, devices, status, sync, refreshStatus, refreshDevices, resolveConflict, clearError, canSync }),
    [syncState, lastSyncAt, error, conflicts, devices, status, sync, refreshStatus, refreshDevices, resolveConflict, clearError, canSync],
  );
  const actions = useMemo<SyncActions>(() => ({ sync, canSync }), [sync, canSync]);
  return (
    <SyncActionsContext.Provider value={actions}>
      <SyncContext.Provider value={value}>{children}</SyncContext.Provider>
    </SyncActionsContext.Provider>
  );
}

export function useSync(): SyncValue {
  const value = useContext(SyncContext);
  if (!value) throw new Error("useSync must be used within SyncProvider");
  return value;
}

/** `sync` and `canSync` only: a caller renders again when they change, not on every state. */
export function useSyncActions(): SyncActions {
  const value = useContext(SyncActionsContext);
  if (!value) throw new Error("useSync must be used within SyncProvider");
  return value;
}
