import { useState, type FormEvent } from "react";
import { Modal } from "../../lib/layers/Modal";
import { CategorySelect } from "../../lib/menus/CategorySelect";
import { failureText } from "../../lib/remote/client";
import type { PublishedChanges, PublishedPrompt } from "../../lib/remote/community";
import { editChanges, editProblem, formOf, type EditForm } from "./cardRules";

export interface EditPublishedModalProps {
  prompt: PublishedPrompt;
  onClose: () => void;
  /** Saves the changes; a rejection shows its message in the dialog. */
  onSave: (changes: PublishedChanges) => Promise<void>;
}

/** Edits an own published prompt; a changed content resets its votes on the service. */
export function EditPublishedModal({ prompt, onClose, onSave }: EditPublishedModalProps) {
  const [form, setForm] = useState<EditForm>(() => formOf(prompt));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const set = (field: keyof EditForm) => (value: string) => setForm((current) => ({ ...current, [field]: value }));

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const problem = editProblem(form);
    if (problem) return setError(problem);
    setError(null);
    setSaving(true);
    try {
      await onSave(editChanges(prompt, form));
      onClose();
    } catch (failure) {
      setError(failureText(failure, "Failed to save"));
      setSaving(false);
    }
  };

  return (
    <Modal className="edit-published-modal" onDismiss={onClose}>
      <form onSubmit={(event) => void save(event)}>
        <div className="modal-header">
          <h3>Edit Published Prompt</h3>
          <button type="button" className="btn-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        {error && (
          <div className="modal-error" role="alert">
            {error}
          </div>
        )}
        {form.content !== prompt.content && <div className="modal-warning">⚠️ Editing the content will reset all votes to zero.</div>}
        <label className="modal-field">
          <span>Title</span>
          <input type="text" value={form.title} placeholder="Prompt title" autoFocus onChange={(event) => set("title")(event.target.value)} />
        </label>
        <label className="modal-field">
          <span>Content</span>
          <textarea rows={8} value={form.content} placeholder="Prompt content" onChange={(event) => set("content")(event.target.value)} />
        </label>
        <label className="modal-field">
          <span>Tags (comma separated)</span>
          <input type="text" value={form.tags} placeholder="tag1, tag2, tag3" onChange={(event) => set("tags")(event.target.value)} />
        </label>
        <div className="modal-field">
          <span>Category (optional)</span>
          <CategorySelect value={form.category} onChange={set("category")} />
        </div>
        <div className="modal-actions">
          <button type="button" className="btn btn-secondary" disabled={saving} onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={saving}>
            {saving ? "Saving..." : "Save Changes"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
