// When the page synchronises: 2 s after the library last changed, whenever the window is shown again,
// when an account signs in, and once the account question is answered. Each round pushes the
// deletions not yet sent.
import { useEffect, useRef } from "react";
import type { Prompt, Snippet } from "../data/database";
import { getPendingDeletions } from "./pendingDeletions";
import { useSyncActions, type SyncedLists, type SyncValue } from "./SyncProvider";

/** Quiet time after the last change before a round starts. */
export const SYNC_DEBOUNCE_MS = 2000;

export interface SyncTriggerInput {
  prompts: Prompt[];
  snippets: Snippet[];
  /** The signed-in user's id, or null. */
  userId: string | null;
  /** Whether the lists are loaded: a round on lists still loading would push nothing and write back all it pulls. */
  ready?: boolean;
  mergePrompts: (prompts: Prompt[]) => Promise<void>;
  mergeSnippets: (snippets: Snippet[]) => Promise<void>;
}

/** One round: the given lists with the deletions recorded so far. */
export async function syncRound(sync: SyncValue["sync"], prompts: Prompt[], snippets: Snippet[]): Promise<SyncedLists> {
  const deleted = await getPendingDeletions();
  return sync(prompts, deleted.prompts, snippets, deleted.snippets);
}

export function useSyncTriggers({ prompts, snippets, userId, ready = true, mergePrompts, mergeSnippets }: SyncTriggerInput): void {
  const { sync, canSync, accountAnswers } = useSyncActions();
  const latest = useRef({ prompts, snippets, sync, canSync, mergePrompts, mergeSnippets });
  latest.current = { prompts, snippets, sync, canSync, mergePrompts, mergeSnippets };

  const round = useRef((promptsToSend: Prompt[]) => syncRound(latest.current.sync, promptsToSend, latest.current.snippets));
  /** A round whose answer both stores take whole. */
  const roundAndMerge = useRef((failureText: string) =>
    round
      .current(latest.current.prompts)
      .then(async (result) => {
        await latest.current.mergePrompts(result.prompts);
        await latest.current.mergeSnippets(result.snippets);
      })
      .catch((error: unknown) => console.error(failureText, error)),
  );

  // After a change. The lists as they were when the effect last ran tell a change from a re-run of
  // the same state (the first run, a strict-mode double run).
  const seen = useRef<{ prompts: Prompt[]; snippets: Snippet[]; canSync: boolean } | null>(null);
  useEffect(() => {
    const before = seen.current;
    seen.current = { prompts, snippets, canSync };
    if (before === null) return;
    if (before.prompts === prompts && before.snippets === snippets && before.canSync === canSync) return;
    if (!canSync || prompts.length === 0) return;
    const promptsAtSet = prompts.length;
    const snippetsAtSet = snippets.length;
    const timer = window.setTimeout(() => {
      console.log("Triggering sync after prompt change...");
      round
        .current(latest.current.prompts)
        .then(async (result) => {
          // Merging only an answer that grew keeps a merge (itself a change) from starting another
          // round every 2 s.
          if (result.prompts.length > promptsAtSet) await latest.current.mergePrompts(result.prompts);
          if (result.snippets.length > snippetsAtSet) await latest.current.mergeSnippets(result.snippets);
        })
        .catch((error: unknown) => console.error("Sync failed:", error));
    }, SYNC_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [prompts, snippets, canSync]);

  // The window shown again.
  useEffect(() => {
    const visible = () => {
      if (document.visibilityState !== "visible") return;
      const { canSync: signedIn, prompts: current } = latest.current;
      if (!signedIn || current.length === 0) return;
      console.log("App visible, syncing...");
      void roundAndMerge.current("Visibility sync failed:");
    };
    document.addEventListener("visibilitychange", visible);
    return () => document.removeEventListener("visibilitychange", visible);
  }, []);

  // An account signed in (again): even an empty library pulls what the account holds.
  const syncedAccount = useRef<string | null>(null);
  useEffect(() => {
    if (userId === null) {
      syncedAccount.current = null;
      return;
    }
    if (!canSync || !ready || userId === syncedAccount.current) return;
    syncedAccount.current = userId;
    console.log("Account changed, syncing prompts from cloud...");
    void roundAndMerge.current("Failed to sync on login:");
  }, [userId, canSync, ready]);

  // The account question answered: the round it held back.
  const answersSeen = useRef(accountAnswers);
  useEffect(() => {
    if (accountAnswers === answersSeen.current) return;
    answersSeen.current = accountAnswers;
    void roundAndMerge.current("Sync failed:");
  }, [accountAnswers]);
}
