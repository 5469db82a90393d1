import { useEffect, useRef, useState, type FormEvent } from "react";
import { translate } from "../../lib/i18n";
import { updateDisplayName } from "../../lib/remote/auth";
import type { CommunityUser } from "../../lib/remote/authStorage";
import { failureText } from "../../lib/remote/client";
import { useCommunityAuth } from "../../lib/remote/CommunityAuth";
import { SettingRow } from "./SettingRow";

/** How long "✓" stays on the save button after a display name was saved. */
export const SAVED_MARK_MS = 2000;
export const DISPLAY_NAME_MAX_LENGTH = 50;

export interface ProfileTabProps {
  /** Leaves the settings and opens the sign-in dialog. */
  onSignIn: () => void;
  /** Opens the team library; its row shows only when given, to a signed-in user. */
  onTeamLibrary?: () => void;
}

/** The community account: the signed-in user's rows, or the way to sign in. */
export function ProfileTab({ onSignIn, onTeamLibrary }: ProfileTabProps) {
  const { user, logout } = useCommunityAuth();
  return (
    <>
      <div className="settings-section">
        <h3>{translate("settings.community")}</h3>
        {user ? (
          <SignedInRows user={user} onSignOut={logout} />
        ) : (
          <SettingRow label={translate("settings.community.notSignedIn")}>
            <button type="button" className="btn btn-primary btn-sm" onClick={onSignIn}>
              {translate("settings.community.signIn")}
            </button>
          </SettingRow>
        )}
      </div>
      {user && onTeamLibrary && (
        <div className="settings-section">
          <h3>Team</h3>
          <SettingRow label="Team Library" description="Share prompts privately with your team members">
            <button type="button" className="btn btn-secondary btn-sm" onClick={onTeamLibrary}>
              Open Team Library
            </button>
          </SettingRow>
        </div>
      )}
    </>
  );
}

// The record comes from storage and the service: a field of another type shows as empty, never breaks the view.
const textOf = (value: unknown) => (typeof value === "string" ? value : "");

function SignedInRows({ user, onSignOut }: { user: CommunityUser; onSignOut: () => void }) {
  const form = useDisplayNameForm(textOf(user.displayName));
  let saveLabel = translate("settings.community.save");
  if (form.saving) saveLabel = translate("settings.community.saving");
  else if (form.saved) saveLabel = "✓";

  return (
    <>
      <SettingRow label="Email">
        <span className="setting-email">{textOf(user.maskedEmail)}</span>
      </SettingRow>
      <form className="setting-row setting-row-vertical" onSubmit={(event) => void form.submit(event)}>
        <div className="setting-info">
          <label className="setting-label" htmlFor="setting-display-name">
            {translate("settings.community.displayName")}
          </label>
          <span className="setting-description">{translate("settings.community.displayName.hint")}</span>
        </div>
        <div className="setting-input-row">
          <input
            id="setting-display-name"
            className="form-input"
            type="text"
            value={form.name}
            placeholder={translate("settings.community.displayName.placeholder")}
            maxLength={DISPLAY_NAME_MAX_LENGTH}
            disabled={form.saving}
            onChange={(event) => form.setName(event.target.value)}
          />
          <button
            type="submit"
            className={form.saved ? "btn btn-primary btn-sm saved" : "btn btn-primary btn-sm"}
            disabled={!form.canSave}
          >
            {saveLabel}
          </button>
        </div>
        {form.error && <div className="setting-error">{form.error}</div>}
      </form>
      <SettingRow label={translate("settings.community.signOut")}>
        <button type="button" className="btn btn-secondary btn-sm" onClick={onSignOut}>
          {translate("settings.community.signOut")}
        </button>
      </SettingRow>
    </>
  );
}

/** The edited display name and its save: trimmed, or null when empty; the answer becomes the signed-in user. */
function useDisplayNameForm(current: string) {
  const { updateUser } = useCommunityAuth();
  const [name, setName] = useState(current);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const savedTimer = useRef<number | undefined>(undefined);

  useEffect(() => setName(current), [current]);
  useEffect(() => () => window.clearTimeout(savedTimer.current), []);

  const canSave = !saving && name !== current;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!canSave) return;
    setSaving(true);
    setError(null);
    setSaved(false);
    try {
      const updated = await updateDisplayName(name.trim() || null);
      updateUser(updated);
      // What the service kept, which may differ from what was typed (the blanks around it).
      setName(textOf(updated.displayName));
      setSaved(true);
      window.clearTimeout(savedTimer.current);
      savedTimer.current = window.setTimeout(() => setSaved(false), SAVED_MARK_MS);
    } catch (failure) {
      setError(failureText(failure, "Failed to save"));
    } finally {
      setSaving(false);
    }
  };

  return { name, setName, saving, saved, error, canSave, submit };
}
