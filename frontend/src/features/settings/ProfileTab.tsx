import { translate } from "../../lib/i18n";

/** The community account: its heading and the signed-out row. */
export function ProfileTab() {
  return (
    <div className="settings-section">
      <h3>{translate("settings.community")}</h3>
      <div className="setting-row">
        <div className="setting-info">
          <span className="setting-label">{translate("settings.community.notSignedIn")}</span>
        </div>
      </div>
    </div>
  );
}
