// Reads the program's version once, compares it with the remote configuration, and draws the update
// banner or dialog before the application.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { invoke } from "../../lib/bridge";
import { useAppConfig } from "../../lib/remote/AppConfig";
import { AppUpdateContext, INITIAL_APP_UPDATE, openDownloadPage, type AppUpdateValue } from "../../lib/remote/appUpdate";
import { checkForUpdate } from "./updateCheck";
import { UpdateBanner } from "./UpdateBanner";
import { UpdateModal } from "./UpdateModal";

/** Used when the shell cannot say which version runs. */
const UNKNOWN_VERSION = "0.5.0";

export function UpdateProvider({ children }: { children: ReactNode }) {
  const { config, isLoading } = useAppConfig();
  const [appVersion, setAppVersion] = useState(INITIAL_APP_UPDATE.appVersion);
  const [isChecking, setIsChecking] = useState(true);
  const [updateRequired, setUpdateRequired] = useState(false);
  const [updateAvailable, setUpdateAvailable] = useState(false);
  // Lives in memory only: the dialog comes back at the next start.
  const [dismissed, setDismissed] = useState(false);

  useEffect(() => {
    let live = true;
    invoke<string>("app.version")
      .then((version) => live && setAppVersion(version))
      .catch((error: unknown) => {
        console.error("Failed to get app version:", error);
        if (live) setAppVersion(UNKNOWN_VERSION);
      })
      .finally(() => live && setIsChecking(false));
    return () => {
      live = false;
    };
  }, []);

  // Only ever turns the states on: an update found stays found for the page's life.
  useEffect(() => {
    if (isLoading || isChecking) return;
    const finding = checkForUpdate(config, appVersion);
    if (finding.required) setUpdateRequired(true);
    if (finding.available) setUpdateAvailable(true);
  }, [config, appVersion, isLoading, isChecking]);

  const update = useCallback(() => void openDownloadPage(config), [config]);

  const value = useMemo<AppUpdateValue>(
    () => ({ appVersion, updateRequired, updateAvailable, isChecking }),
    [appVersion, updateRequired, updateAvailable, isChecking],
  );
  return (
    <AppUpdateContext.Provider value={value}>
      {updateRequired && <UpdateBanner onUpdate={update} />}
      {updateAvailable && !updateRequired && !dismissed && (
        <UpdateModal
          illustration={config.assets.updateIllustration}
          releaseNotesUrl={config.releaseNotesUrl}
          onUpdate={update}
          onLater={() => setDismissed(true)}
        />
      )}
      {children}
    </AppUpdateContext.Provider>
  );
}
