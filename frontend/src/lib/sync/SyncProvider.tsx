// The synchronisation state of the page and its one operation, a cycle: push the whole library, pull,
// merge by last writer wins. Cycles are not serialised; each sets the state as it goes. Another account
// than the one this library last synced with is asked before its first push (./account).
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../bridge";
import type { Prompt, Snippet } from "../data/database";
import { mergeByUpdatedAt } from "../data/stores";
import { useCommunityAuth } from "../remote/CommunityAuth";
import { heldBackFrom, holdBack, mustAskAccount, rememberLibraryAccount, type HeldBack } from "./account";
import { getLastSyncAt } from "./device";
import { deletionTimes, forgetDeletions, getPendingDeletions, type PendingDeletion } from "./pendingDeletions";
import * as remote from "./remote";
import type { LeftOut } from "./remote";

export type SyncState = "idle" | "syncing" | "success" | "error" | "conflict";

export interface SyncConflict {
  localId: string;
  localVersion: Prompt;
}

export interface SyncedLists {
  prompts: Prompt[];
  snippets: Snippet[];
}

/** The question before another account's first push: these records are on this device, not in its library. */
export interface AccountQuestion extends HeldBack {
  userId: string;
  maskedEmail: string;
}

export interface SyncValue {
  syncState: SyncState;
  lastSyncAt: string | null;
  error: string | null;
  /** What the last push could not carry (over the service's caps); empty when it carried everything. */
  leftOut: LeftOut[];
  /** Asked while another account than the library's last one waits for its first push. */
  accountQuestion: AccountQuestion | null;
  /** The answer: add the records to the account, or keep them on this device (they are never pushed to it). */
  answerAccountQuestion: (add: boolean) => void;
  conflicts: SyncConflict[];
  devices: unknown;
  status: unknown;
  /** One cycle; resolves to the merged lists, or to the given ones when it failed. Never rejects. */
  sync: (prompts: Prompt[], deletedPrompts?: PendingDeletion[], snippets?: Snippet[], deletedSnippets?: PendingDeletion[]) => Promise<SyncedLists>;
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
// `accountAnswers` counts the answers to the account question: each one wants a round.
type SyncActions = Pick<SyncValue, "sync" | "canSync"> & { accountAnswers: number };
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
 * The cycle's merge: the given list with the pulled records, last writer wins; a record deleted here,
 * and not yet pushed as deleted, comes back only as a copy edited after the deletion.
 */
export function mergePulled<T extends { id: string; updatedAt: number }>(local: readonly T[], pulled: readonly T[], deleted: readonly PendingDeletion[]): T[] {
  return mergeByUpdatedAt(local, pulled, { deletedAt: deletionTimes(deleted) }).merged;
}

/** The ids of the given records that the pulled library lacks and the account was not refused already. */
function notInAccount(local: ReadonlyArray<{ id: string }>, pulled: ReadonlyArray<{ id: string }>, refused: ReadonlySet<string>): string[] {
  const held = new Set(pulled.map((record) => record.id));
  return local.filter((record) => !held.has(record.id) && !refused.has(record.id)).map((record) => record.id);
}

export function SyncProvider({ children }: { children: ReactNode }) {
  const { isAuthenticated: canSync, user } = useCommunityAuth();
  const userId = user?.id ?? null;
  const maskedEmail = user?.maskedEmail ?? "";
  const [syncState, setSyncState] = useState<SyncState>("idle");
  const [lastSyncAt, setLastSyncAtState] = useState<string | null>(() => getLastSyncAt());
  const [error, setError] = useState<string | null>(null);
  const [leftOut, setLeftOut] = useState<LeftOut[]>([]);
  const [accountQuestion, setAccountQuestion] = useState<AccountQuestion | null>(null);
  const [accountAnswers, setAccountAnswers] = useState(0);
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

  // A question for an account that is no longer signed in is moot.
  useEffect(() => {
    setAccountQuestion((question) => (question && question.userId !== userId ? null : question));
  }, [userId]);

  const sync = useCallback(
    async (prompts: Prompt[], deletedPrompts: PendingDeletion[] = [], snippets: Snippet[] = [], deletedSnippets: PendingDeletion[] = []) => {
      if (!canSync || userId === null) return { prompts, snippets };
      setSyncState("syncing");
      setError(null);
      roundsRunning.current += 1;
      const succeeded = (syncedAt: string | null) => {
        if (!mounted.current) return;
        setLastSyncAtState(syncedAt);
        setSyncState("success");
        window.setTimeout(() => {
          if (mounted.current) setSyncState("idle");
        }, SUCCESS_SHOWN_MS);
      };
      const merge = async (pulled: remote.PullResult): Promise<SyncedLists> => {
        // Read after the pull: a deletion made while the round ran must not be undone by its answer.
        const pending = await getPendingDeletions();
        return { prompts: mergePulled(prompts, pulled.prompts, pending.prompts), snippets: mergePulled(snippets, pulled.snippets, pending.snippets) };
      };
      try {
        let refused = heldBackFrom(userId);
        if (mustAskAccount(userId)) {
          // Pull only, and ask before anything of this device reaches the account.
          const pulled = await remote.pullChanges();
          const question: AccountQuestion = {
            userId,
            maskedEmail,
            prompts: notInAccount(prompts, pulled.prompts, refused.prompts),
            snippets: notInAccount(snippets, pulled.snippets, refused.snippets),
          };
          if (question.prompts.length > 0 || question.snippets.length > 0) {
            const merged = await merge(pulled);
            if (mounted.current) setAccountQuestion(question);
            succeeded(pulled.syncedAt);
            return merged;
          }
          // The account holds all of it already: the same library.
          rememberLibraryAccount(userId);
          refused = heldBackFrom(userId);
        } else rememberLibraryAccount(userId);
        const pushed = await remote.pushChanges(
          prompts.filter((prompt) => !refused.prompts.has(prompt.id)),
          deletedPrompts,
          await appVersion(),
          snippets.filter((snippet) => !refused.snippets.has(snippet.id)),
          deletedSnippets,
        );
        if (mounted.current) setLeftOut(pushed.leftOut);
        // The service holds the deletions now. A round that overlaps this one may have pulled before
        // this push and still bring the records back, so they stay recorded (and are sent again,
        // harmlessly: each keeps its time) until a round runs alone.
        if (roundsRunning.current === 1) await forgetDeletions({ prompts: deletedPrompts, snippets: deletedSnippets });
        const pulled = await remote.pullChanges();
        const merged = await merge(pulled);
        succeeded(pulled.syncedAt);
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
    [canSync, userId, maskedEmail],
  );

  const answerAccountQuestion = useCallback(
    (add: boolean) => {
      if (accountQuestion === null) return;
      if (add) rememberLibraryAccount(accountQuestion.userId);
      else holdBack(accountQuestion.userId, { prompts: accountQuestion.prompts, snippets: accountQuestion.snippets });
      setAccountQuestion(null);
      setAccountAnswers((count) => count + 1);
    },
    [accountQuestion],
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
    () => ({
      syncState,
      lastSyncAt,
      error,
      leftOut,
      accountQuestion,
      answerAccountQuestion,
      conflicts,
      devices,
      status,
      sync,
      refreshStatus,
      refreshDevices,
      resolveConflict,
      clearError,
      canSync,
    }),
    [syncState, lastSyncAt, error, leftOut, accountQuestion, answerAccountQuestion, conflicts, devices, status, sync, refreshStatus, refreshDevices, resolveConflict, clearError, canSync],
  );
  const actions = useMemo<SyncActions>(() => ({ sync, canSync, accountAnswers }), [sync, canSync, accountAnswers]);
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

/** `sync`, `canSync` and the count of account answers: a caller renders again when they change, not on every state. */
export function useSyncActions(): SyncActions {
  const value = useContext(SyncActionsContext);
  if (!value) throw new Error("useSync must be used within SyncProvider");
  return value;
}
