// The service's application configuration: feature flags, versions and update links, with a copy kept
// in local storage for 6 hours across starts.
import { readStored, writeStored } from "../storage";
import { apiRequest, invalidReply } from "./client";

export interface AppFlags {
  communityVotingEnabled: boolean;
  updatesEnabled: boolean;
  communityEnabled: boolean;
  communityPublishEnabled: boolean;
  syncEnabled: boolean;
}

export interface AppAssets {
  updateIllustration: string | null;
}

export interface AppConfig {
  minAppVersion: string;
  latestVersion: string;
  /** Empty: the product site's download page (from the shell's settings). */
  updateUrl: string;
  releaseNotesUrl: string | null;
  flags: AppFlags;
  assets: AppAssets;
}

export const DEFAULT_FLAGS: AppFlags = {
  communityVotingEnabled: true,
  updatesEnabled: true,
  communityEnabled: true,
  communityPublishEnabled: true,
  syncEnabled: false,
};

export const DEFAULT_ASSETS: AppAssets = { updateIllustration: null };

/** The built-in configuration; `AppConfigProvider` fills `updateUrl` from the shell's settings. */
export const DEFAULT_APP_CONFIG: AppConfig = {
  minAppVersion: "0.0.0",
  latestVersion: "0.0.0",
  updateUrl: "",
  releaseNotesUrl: null,
  flags: DEFAULT_FLAGS,
  assets: DEFAULT_ASSETS,
};

export const APP_CONFIG_STORAGE_KEYS = {
  APP_CONFIG: "app_config",
  APP_CONFIG_FETCHED_AT: "app_config_fetched_at",
} as const;

export const CONFIG_CACHE_TTL_MS = 360 * 60 * 1000;

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** A link the page may show or load: https only; anything else counts as absent. */
function httpsLink(value: unknown): string | null {
  if (typeof value !== "string") return null;
  try {
    return new URL(value).protocol === "https:" ? value : null;
  } catch {
    return null;
  }
}

/**
 * A configuration as the views can use it, or null when `data` is not an object. The reply replaces
 * the defaults whole: a missing `flags` or `assets` object takes the default one, but a flag missing
 * from a given `flags` object is off.
 */
export function toAppConfig(data: unknown): AppConfig | null {
  if (!isObject(data)) return null;
  const flags = isObject(data.flags) ? data.flags : null;
  const assets = isObject(data.assets) ? data.assets : null;
  return {
    minAppVersion: text(data.minAppVersion),
    latestVersion: text(data.latestVersion),
    updateUrl: text(data.updateUrl),
    releaseNotesUrl: httpsLink(data.releaseNotesUrl),
    flags: flags
      ? {
          communityVotingEnabled: flags.communityVotingEnabled === true,
          updatesEnabled: flags.updatesEnabled === true,
          communityEnabled: flags.communityEnabled === true,
          communityPublishEnabled: flags.communityPublishEnabled === true,
          syncEnabled: flags.syncEnabled === true,
        }
      : DEFAULT_FLAGS,
    assets: assets ? { updateIllustration: httpsLink(assets.updateIllustration) } : DEFAULT_ASSETS,
  };
}

/** GET "/app-config" (the token goes along when stored). */
export async function fetchAppConfig(): Promise<AppConfig> {
  const config = toAppConfig(await apiRequest<unknown>("/app-config"));
  if (!config) throw invalidReply();
  return config;
}

export interface CachedConfig {
  config: AppConfig;
  fetchedAt: number;
}

/** The stored copy, or null when either key is missing or unreadable. */
export function readCachedConfig(): CachedConfig | null {
  const stored = readStored(APP_CONFIG_STORAGE_KEYS.APP_CONFIG);
  const time = readStored(APP_CONFIG_STORAGE_KEYS.APP_CONFIG_FETCHED_AT);
  if (stored === null || time === null || !/^\d+$/.test(time)) return null;
  try {
    const config = toAppConfig(JSON.parse(stored));
    return config ? { config, fetchedAt: Number(time) } : null;
  } catch {
    return null;
  }
}

/** Fresh for 6 hours; a time in the future (a clock set back) is stale, or the copy would never expire. */
export function isCacheFresh(fetchedAt: number, now = Date.now()): boolean {
  return fetchedAt <= now && now - fetchedAt < CONFIG_CACHE_TTL_MS;
}

export function writeCachedConfig(config: AppConfig, now = Date.now()): void {
  writeStored(APP_CONFIG_STORAGE_KEYS.APP_CONFIG, JSON.stringify(config));
  writeStored(APP_CONFIG_STORAGE_KEYS.APP_CONFIG_FETCHED_AT, String(now));
}
