import type { ReactNode } from "react";
import { translate } from "../../lib/i18n";

export interface ApiKeysTabProps {
  onShowExecutionHistory?: () => void;
  renderApiKeys?: () => ReactNode;
}

/** The AI-provider keys (a panel the controller hands in) and the way to the history of runs. */
export function ApiKeysTab({ onShowExecutionHistory, renderApiKeys }: ApiKeysTabProps) {
  return (
    <>
      <div className="settings-section">
        <h3>{translate("settings.apiKeys")}</h3>
        <p className="settings-hint">{translate("settings.apiKeys.desc")}</p>
        {renderApiKeys?.()}
      </div>
      <div className="settings-section">
        <div className="settings-section-header">
          <h3>{translate("settings.executionHistory")}</h3>
          {onShowExecutionHistory && (
            <button type="button" className="btn btn-secondary btn-sm" onClick={onShowExecutionHistory}>
              {translate("settings.executionHistory.view")}
            </button>
          )}
        </div>
        <p className="settings-hint">{translate("settings.executionHistory.desc")}</p>
      </div>
    </>
  );
}
