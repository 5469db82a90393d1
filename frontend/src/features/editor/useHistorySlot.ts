// The editor's version history: loaded on demand, drawn by the panel the controller passes in.
import { useState, type MutableRefObject } from "react";
import type { Prompt, PromptHistoryEntry } from "../../lib/data/database";

/** What the editor hands to the history panel that the controller draws over it. */
export interface HistoryPanelSlot {
  entries: PromptHistoryEntry[];
  onClose: () => void;
  /** Restores one entry of the open prompt; rejects when the store cannot. */
  onRollback: (entryId: string) => Promise<void>;
  /** Called once a restore is done: the editor is left. */
  onRestored: () => void;
}

interface HistoryDeps {
  prompt: Prompt | undefined;
  onGetHistory?: (promptId: string) => Promise<PromptHistoryEntry[]>;
  onRollback?: (promptId: string, entryId: string) => Promise<void>;
  onLeave: () => void;
  /** False once the editor has gone. */
  mounted: MutableRefObject<boolean>;
}

export function useHistorySlot({ prompt, onGetHistory, onRollback, onLeave, mounted }: HistoryDeps) {
  const [history, setHistory] = useState<{ shown: boolean; entries: PromptHistoryEntry[]; loading: boolean }>({
    shown: false,
    entries: [],
    loading: false,
  });

  const loadHistory = async () => {
    if (!prompt?.id || !onGetHistory) return;
    setHistory((current) => ({ ...current, loading: true }));
    try {
      const entries = await onGetHistory(prompt.id);
      if (mounted.current) setHistory({ shown: true, entries, loading: false });
    } catch (error) {
      console.error("Failed to load history:", error);
      if (mounted.current) setHistory((current) => ({ ...current, loading: false }));
    }
  };

  const closeHistory = () => setHistory((current) => ({ ...current, shown: false }));
  const slot: HistoryPanelSlot | null =
    history.shown && prompt?.id && onRollback
      ? {
          entries: history.entries,
          onClose: closeHistory,
          // The ask box does not block the page: by the time it answers, a quick capture may have
          // replaced this editor. Answers for an editor that has gone are dropped.
          onRollback: async (entryId) => {
            if (mounted.current) await onRollback(prompt.id, entryId);
          },
          onRestored: () => {
            if (!mounted.current) return;
            closeHistory();
            onLeave();
          },
        }
      : null;

  return { slot, loading: history.loading, loadHistory };
}
