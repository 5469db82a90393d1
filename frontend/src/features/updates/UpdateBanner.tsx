import { translate } from "../../lib/i18n";
import "./updates.css";

/** The notice above the whole application while the program is below the lowest version allowed. */
export function UpdateBanner({ onUpdate }: { onUpdate: () => void }) {
  return (
    <div className="update-banner update-banner-required" role="alert">
      <span>{translate("updateRequiredMessage")}</span>
      <button type="button" className="btn btn-small" onClick={onUpdate}>
        {translate("updateNow")}
      </button>
    </div>
  );
}
