import { Modal } from "../../lib/layers/Modal";
import { whatsNewByVersion } from "./whatsNew";

export interface WhatsNewModalProps {
  version: string;
  onClose: () => void;
}

/** What changed in the running version; a version without notes gets a generic line. */
export function WhatsNewModal({ version, onClose }: WhatsNewModalProps) {
  const entry = Object.hasOwn(whatsNewByVersion, version) ? whatsNewByVersion[version] : undefined;
  return (
    <Modal className="whats-new-modal" onDismiss={onClose}>
      {entry ? (
        <>
          <h3>{entry.title}</h3>
          <ul className="whats-new-features">
            {entry.features.map((feature) => (
              <li className="whats-new-feature" key={feature.text}>
                <span className="whats-new-feature-icon">{feature.icon}</span>
                <span>{feature.text}</span>
              </li>
            ))}
          </ul>
        </>
      ) : (
        <>
          <h3>App Updated</h3>
          <p className="whats-new-generic">You're now on v{version} {"\u2014"} Thanks for updating!</p>
        </>
      )}
      <div className="whats-new-actions">
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Got it
        </button>
      </div>
    </Modal>
  );
}
