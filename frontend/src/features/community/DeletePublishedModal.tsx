import { useState } from "react";
import { Modal } from "../../lib/layers/Modal";
import type { PublishedPrompt } from "../../lib/remote/community";
import { clip } from "./cardRules";

export interface DeletePublishedModalProps {
  prompt: PublishedPrompt;
  onClose: () => void;
  /** Deletes the prompt; on a rejection the dialog stays open. */
  onConfirm: () => Promise<void>;
}

export function DeletePublishedModal({ prompt, onClose, onConfirm }: DeletePublishedModalProps) {
  const [deleting, setDeleting] = useState(false);

  const confirm = async () => {
    setDeleting(true);
    try {
      await onConfirm();
      onClose();
    } catch (failure) {
      console.error("Delete failed:", failure);
      setDeleting(false);
    }
  };

  return (
    <Modal className="delete-confirm-modal" onDismiss={onClose}>
      <h3>Delete Prompt?</h3>
      <p>
        Are you sure you want to delete <strong>"{clip(prompt.title)}"</strong>?
      </p>
      <p className="delete-warning">This action cannot be undone. The prompt will be removed from the community.</p>
      <div className="modal-actions">
        <button type="button" className="btn btn-secondary" disabled={deleting} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-danger" disabled={deleting} onClick={() => void confirm()}>
          {deleting ? "Deleting..." : "Delete"}
        </button>
      </div>
    </Modal>
  );
}
