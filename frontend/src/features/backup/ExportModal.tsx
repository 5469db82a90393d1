import { useMemo } from "react";
import type { Prompt } from "../../lib/data/database";
import { Modal } from "../../lib/layers/Modal";
import "./backup.css";

export interface ExportModalProps {
  prompts: readonly Prompt[];
  categories: readonly string[];
  /** Called with the chosen category, or null for all prompts. */
  onExport: (category: string | null) => void;
  onClose: () => void;
}

/** Chooses what an export holds: every prompt, or the prompts of one category. */
export function ExportModal({ prompts, categories, onExport, onClose }: ExportModalProps) {
  const counts = useMemo(() => {
    const byCategory = new Map<string, number>();
    for (const prompt of prompts)
      if (prompt.category !== null) byCategory.set(prompt.category, (byCategory.get(prompt.category) ?? 0) + 1);
    return byCategory;
  }, [prompts]);

  // The first choice takes the focus (the dialog keeps a focus found inside it), so the dialog works
  // from the keyboard at once.
  const option = (key: string, icon: string, title: string, count: number, category: string | null, first = false) => (
    <button type="button" key={key} autoFocus={first} className="export-option" onClick={() => onExport(category)}>
      <span className="export-option-icon">{icon}</span>
      <span className="export-option-text">
        <strong>{title}</strong>
        <small>{count} prompts</small>
      </span>
    </button>
  );

  return (
    <Modal overlayClassName="export-modal-overlay" className="export-modal" label="Export Prompts" onDismiss={onClose} passEscape>
      <h3>Export Prompts</h3>
      <div className="export-options">
        {option("all", "\u{1F4E6}", "All Prompts", prompts.length, null, true)}
        {categories.map((category, index) =>
          option(`category-${index}`, "\u{1F4C1}", category, counts.get(category) ?? 0, category),
        )}
      </div>
      <button type="button" className="btn btn-secondary export-cancel" onClick={onClose}>
        Cancel
      </button>
    </Modal>
  );
}
