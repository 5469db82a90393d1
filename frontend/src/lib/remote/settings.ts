// Where the product's web service is: the shell reads and checks QUILLORA_API_BASE_URL at start and
// hands the address over once, with the product site's download page.
import { invoke } from "../bridge";

export interface ServiceSettings {
  /** `API_BASE_URL`: scheme and host (and any path), no trailing "/". */
  apiBaseUrl: string;
  /** The product site's download page; empty when the shell could not say. */
  updateUrl: string;
}

/** What the page uses when the shell cannot answer (it always can; this keeps the page working in a plain browser). */
export const FALLBACK_SERVICE_SETTINGS: ServiceSettings = { apiBaseUrl: "http://127.0.0.1:8787", updateUrl: "" };

let settings: Promise<ServiceSettings> | null = null;

function isSettings(value: unknown): value is ServiceSettings {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.apiBaseUrl === "string" && record.apiBaseUrl !== "" && typeof record.updateUrl === "string";
}

/** The settings, asked of the shell the first time and kept for the page's life. */
export function loadServiceSettings(): Promise<ServiceSettings> {
  settings ??= invoke<unknown>("app.service_settings")
    .then((answer) => {
      if (!isSettings(answer)) throw new Error("unexpected answer");
      return answer;
    })
    .catch((error: unknown) => {
      console.error("Failed to read the service settings:", error);
      return FALLBACK_SERVICE_SETTINGS;
    });
  return settings;
}

/** `API_BASE_URL`, for clients that build their own requests. */
export async function apiBaseUrl(): Promise<string> {
  return (await loadServiceSettings()).apiBaseUrl;
}
