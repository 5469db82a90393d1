import { useState } from "react";
import { translate } from "../../lib/i18n";
import { useAppConfig } from "../../lib/remote/AppConfig";
import { openDownloadPage, useAppUpdate } from "../../lib/remote/appUpdate";
import { SettingRow } from "./SettingRow";

/** The running version and the update check. */
export function AboutTab() {
  const { config, refreshConfig } = useAppConfig();
  const { appVersion, updateAvailable } = useAppUpdate();
  const [checking, setChecking] = useState(false);
  // Why the last check failed (the request's own text), or null.
  const [failure, setFailure] = useState<string | null>(null);

  // What the check finds shows through the update state: the badge, the rows and the update dialog.
  // A press while one runs does nothing; the button is not disabled, so it keeps the keyboard focus.
  const check = async () => {
    if (checking) return;
    setChecking(true);
    setFailure(null);
    try {
      setFailure(await refreshConfig());
    } finally {
      setChecking(false);
    }
  };

  return (
    <div className="settings-section">
      <h3>{translate("settings.aboutAndUpdates")}</h3>
      <SettingRow label="Quillora">
        <div className="setting-version-group">
          <span className="setting-version">v{appVersion}</span>
          {updateAvailable && <span className="setting-update-badge">{translate("settings.updateAvailable")}</span>}
        </div>
      </SettingRow>
      {updateAvailable && config.latestVersion && (
        <SettingRow label={translate("settings.latestVersion")}>
          <span className="setting-version">v{config.latestVersion}</span>
        </SettingRow>
      )}
      <SettingRow label={translate("settings.checkForUpdates")}>
        {updateAvailable ? (
          <button type="button" className="btn btn-primary btn-sm" onClick={() => void openDownloadPage(config)}>
            {translate("settings.downloadUpdate")}
          </button>
        ) : (
          <button type="button" className="btn btn-secondary btn-sm" aria-disabled={checking} onClick={() => void check()}>
            {translate(checking ? "settings.checking" : "settings.checkNow")}
          </button>
        )}
      </SettingRow>
      {failure !== null && !updateAvailable && (
        <p className="setting-error" role="alert">
          {`${translate("settings.checkFailed")}: ${failure}`}
        </p>
      )}
    </div>
  );
}
