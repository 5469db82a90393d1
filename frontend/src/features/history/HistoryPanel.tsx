import type { PromptHistoryEntry } from "../../lib/data/database";
import { invoke } from "../../lib/bridge";
import { Modal } from "../../lib/layers/Modal";
import { formatHistoryDate, historyPreview } from "./formatHistoryDate";
import "./history.css";

export interface HistoryPanelProps {
  /** The open prompt's earlier versions, newest first. */
  entries: PromptHistoryEntry[];
  onClose: () => void;
  /** Restores one entry; rejects when the store cannot. */
  onRollback: (entryId: string) => Promise<void>;
  /** Called after a restore succeeded. */
  onRestored: () => void;
}

/** Asks through the dialog service's yes/no box; a box that cannot be shown counts as no. */
async function askRestore(): Promise<boolean> {
  try {
    const answer = await invoke<boolean>("dialog.ask", {
      message: "Restore this version? Current changes will be saved to history.",
      title: "Confirm Restore",
      kind: "info",
    });
    return answer === true;
  } catch (error) {
    console.error("Failed to ask:", error);
    return false;
  }
}

/** The earlier versions of the prompt open in the editor, over the editor, each restorable. */
export function HistoryPanel({ entries, onClose, onRollback, onRestored }: HistoryPanelProps) {
  const restore = async (entry: PromptHistoryEntry) => {
    if (!(await askRestore())) return;
    try {
      await onRollback(entry.id);
    } catch (error) {
      console.error("Failed to rollback:", error);
      window.alert("Failed to restore version");
      return;
    }
    onRestored();
  };

  return (
    <Modal overlayClassName="history-panel-overlay" className="history-panel" onDismiss={onClose}>
      <div className="history-header">
        <h3>Version History</h3>
        <button type="button" className="btn-close-history" onClick={onClose}>
          ×
        </button>
      </div>
      <div className="history-list">
        {entries.length === 0 ? (
          <div className="history-empty">No previous versions</div>
        ) : (
          entries.map((entry) => (
            <div className="history-item" key={entry.id}>
              <div className="history-item-info">
                <span className="history-date">{formatHistoryDate(entry.savedAt)}</span>
                <span className="history-title">{entry.title}</span>
                <span className="history-preview">{historyPreview(entry.content)}</span>
              </div>
              <button type="button" className="btn-restore" title="Restore this version" onClick={() => void restore(entry)}>
                Restore
              </button>
            </div>
          ))
        )}
      </div>
    </Modal>
  );
}
