// The update state that `UpdateProvider` (features/updates) holds, for every view to read.
import { createContext, useContext } from "react";
import { invoke } from "../bridge";
import { loadServiceSettings } from "./settings";
import type { AppConfig } from "./appConfig";

export interface AppUpdateValue {
  /** The running program's version; "0.0.0" until read. */
  appVersion: string;
  updateRequired: boolean;
  updateAvailable: boolean;
  /** True until the version has been read. */
  isChecking: boolean;
}

export const INITIAL_APP_UPDATE: AppUpdateValue = {
  appVersion: "0.0.0",
  updateRequired: false,
  updateAvailable: false,
  isChecking: true,
};

export const AppUpdateContext = createContext<AppUpdateValue>(INITIAL_APP_UPDATE);

export function useAppUpdate(): AppUpdateValue {
  return useContext(AppUpdateContext);
}

/**
 * Opens the download page through the URL opener, which allows only the product and code sites. The
 * page downloads and runs nothing itself: the user installs the update.
 */
export async function openDownloadPage(config: AppConfig): Promise<void> {
  const url = config.updateUrl || (await loadServiceSettings()).updateUrl;
  try {
    await invoke("opener.open_url", { url });
  } catch (error) {
    console.error("Failed to open URL:", error);
    // The shell opens no new windows, so this opens nothing there; a plain browser would.
    window.open(url, "_blank");
  }
}
