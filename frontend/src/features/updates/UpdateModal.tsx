import { useState } from "react";
import { translate } from "../../lib/i18n";
import { Modal } from "../../lib/layers/Modal";

export interface UpdateModalProps {
  illustration: string | null;
  releaseNotesUrl: string | null;
  onUpdate: () => void;
  onLater: () => void;
}

/** Says a newer version exists; "Update Now" opens the download page and leaves the dialog open. */
export function UpdateModal({ illustration, releaseNotesUrl, onUpdate, onLater }: UpdateModalProps) {
  // An image that cannot load is left out rather than drawn as a broken-image box.
  const [broken, setBroken] = useState<string | null>(null);
  return (
    <Modal className="update-modal" labelledBy="update-modal-title" onDismiss={onLater}>
      {illustration && illustration !== broken && (
        <img className="update-modal-illustration" src={illustration} alt="Update" onError={() => setBroken(illustration)} />
      )}
      <h3 id="update-modal-title">{translate("updateAvailable")}</h3>
      <p>{translate("updateAvailableDescription")}</p>
      <div className="update-modal-actions">
        <button type="button" className="btn btn-primary" onClick={onUpdate}>
          {translate("updateNow")}
        </button>
        <button type="button" className="btn btn-secondary" onClick={onLater}>
          {translate("later")}
        </button>
      </div>
      {releaseNotesUrl && (
        <a className="update-modal-release-notes" href={releaseNotesUrl} target="_blank" rel="noopener noreferrer">
          {translate("viewReleaseNotes")}
        </a>
      )}
    </Modal>
  );
}
