import type { AppConfig } from "../../lib/remote/appConfig";
import { isVersionLower } from "../../lib/remote/versions";

export interface UpdateFinding {
  required: boolean;
  available: boolean;
}

/** What the configuration says about a version: below `minAppVersion` it must update, below `latestVersion` it may. */
export function checkForUpdate(config: AppConfig, appVersion: string): UpdateFinding {
  if (!config.flags.updatesEnabled) return { required: false, available: false };
  if (config.minAppVersion !== "" && isVersionLower(appVersion, config.minAppVersion))
    return { required: true, available: true };
  return { required: false, available: config.latestVersion !== "" && isVersionLower(appVersion, config.latestVersion) };
}
