// The application configuration for the whole page: the cached copy at once, the service's when due.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  DEFAULT_APP_CONFIG,
  fetchAppConfig,
  isCacheFresh,
  readCachedConfig,
  writeCachedConfig,
  type AppAssets,
  type AppConfig,
  type AppFlags,
} from "./appConfig";
import { loadServiceSettings } from "./settings";

export interface AppConfigValue {
  config: AppConfig;
  flags: AppFlags;
  assets: AppAssets;
  isLoading: boolean;
  error: string | null;
  /** Asks the service now, whatever the cache says; answers the failure's text, or null when it answered. */
  refreshConfig: () => Promise<string | null>;
}

const AppConfigContext = createContext<AppConfigValue | null>(null);

export function AppConfigProvider({ children }: { children: ReactNode }) {
  const [config, setConfig] = useState<AppConfig>(() => readCachedConfig()?.config ?? DEFAULT_APP_CONFIG);
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  const load = useCallback(async (force: boolean): Promise<string | null> => {
    const cached = readCachedConfig();
    if (!cached) {
      // The built-in download page is the product site's, which only the shell knows.
      const { updateUrl } = await loadServiceSettings();
      if (mounted.current) setConfig((held) => (held === DEFAULT_APP_CONFIG ? { ...DEFAULT_APP_CONFIG, updateUrl } : held));
    }
    if (!force && cached && isCacheFresh(cached.fetchedAt)) {
      if (mounted.current) {
        setConfig(cached.config);
        setIsLoading(false);
      }
      return null;
    }
    try {
      const fetched = await fetchAppConfig();
      writeCachedConfig(fetched);
      if (mounted.current) {
        setConfig(fetched);
        setError(null);
      }
      return null;
    } catch (failure) {
      const message = (failure instanceof Error && failure.message) || "Failed to fetch config";
      if (mounted.current) {
        if (cached) setConfig(cached.config);
        setError(message);
      }
      return message;
    } finally {
      if (mounted.current) setIsLoading(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void load(false);
    return () => {
      mounted.current = false;
    };
  }, [load]);

  const refreshConfig = useCallback(async () => {
    setIsLoading(true);
    return load(true);
  }, [load]);

  const value = useMemo<AppConfigValue>(
    () => ({ config, flags: config.flags, assets: config.assets, isLoading, error, refreshConfig }),
    [config, isLoading, error, refreshConfig],
  );
  return <AppConfigContext.Provider value={value}>{children}</AppConfigContext.Provider>;
}

export function useAppConfig(): AppConfigValue {
  const value = useContext(AppConfigContext);
  if (!value) throw new Error("useAppConfig must be used within AppConfigProvider");
  return value;
}
