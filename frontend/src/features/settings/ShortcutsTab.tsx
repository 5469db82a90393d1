import { useEffect, useRef } from "react";
import { translate } from "../../lib/i18n";
import { formatShortcutLabel, type ShortcutDefinition } from "../../lib/shortcuts";
import type { ShortcutSettings } from "./useShortcutSettings";

interface ItemProps {
  entry: ShortcutDefinition;
  recording: boolean;
  tokens: string[];
  onRecord: () => void;
  onReset: () => void;
}

function ShortcutItem({ entry, recording, tokens, onRecord, onReset }: ItemProps) {
  // The keys button gives way to the live tokens while recording; when it comes back, a keyboard user
  // finds the focus where it was rather than at the top of the page.
  const keysButton = useRef<HTMLButtonElement>(null);
  const wasRecording = useRef(recording);
  useEffect(() => {
    if (wasRecording.current && !recording && document.activeElement === document.body) keysButton.current?.focus();
    wasRecording.current = recording;
  }, [recording]);

  return (
    <div className="shortcut-item">
      <div className="shortcut-info">
        <span className="shortcut-label">{entry.label}</span>
        <span className="shortcut-description">{entry.description}</span>
      </div>
      <div className="shortcut-keys-wrapper">
        {recording ? (
          <span className="shortcut-keys recording" role="status">
            {tokens.length > 0 ? tokens.join("+") : "Press keys..."}
          </span>
        ) : (
          <>
            <button
              ref={keysButton}
              type="button"
              className={entry.editable ? "shortcut-keys editable" : "shortcut-keys"}
              disabled={!entry.editable}
              aria-label={`${entry.label}: ${entry.keys}`}
              onClick={onRecord}
            >
              {formatShortcutLabel(entry.keys)}
            </button>
            {entry.editable && (
              <button type="button" className="shortcut-reset" title={translate("settings.resetToDefault")} onClick={onReset}>
                ↺
              </button>
            )}
          </>
        )}
      </div>
    </div>
  );
}

export function ShortcutsTab({ shortcuts }: { shortcuts: ShortcutSettings }) {
  const section = (heading: string, hint: string, entries: ShortcutDefinition[]) => (
    <div className="settings-section">
      <h3>{translate(heading)}</h3>
      <p className="settings-hint">{translate(hint)}</p>
      <div className="shortcuts-list">
        {entries.map((entry) => (
          <ShortcutItem
            key={entry.id}
            entry={entry}
            recording={shortcuts.recording === entry.id}
            tokens={shortcuts.tokens}
            onRecord={() => shortcuts.startRecording(entry.id)}
            onReset={() => shortcuts.resetToDefault(entry.id)}
          />
        ))}
      </div>
    </div>
  );
  return (
    <>
      {section("settings.globalShortcuts", "settings.globalShortcuts.desc", shortcuts.list.filter((entry) => entry.isGlobal))}
      {section("settings.inAppShortcuts", "settings.inAppShortcuts.desc", shortcuts.list.filter((entry) => !entry.isGlobal))}
    </>
  );
}
