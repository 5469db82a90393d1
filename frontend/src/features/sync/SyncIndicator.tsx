import { fill, translate } from "../../lib/i18n";
import { Icon } from "../../lib/icons";
import type { LeftOut } from "../../lib/sync/remote";
import { useSync, type SyncState } from "../../lib/sync/SyncProvider";

export interface SyncIndicatorProps {
  compact?: boolean;
  onClick?: () => void;
}

const MINUTE_MS = 60_000;

/** How long ago the last sync was, as the indicator words it; a time slightly ahead reads as just now. */
export function relativeSyncTime(lastSyncAt: string, now: number = Date.now()): string {
  const then = new Date(lastSyncAt);
  const minutes = Math.floor((now - then.getTime()) / MINUTE_MS);
  if (Number.isNaN(minutes)) return translate("sync.notSynced");
  if (minutes < 1) return translate("sync.justNow");
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return then.toLocaleDateString();
}

function stateText(state: SyncState, lastSyncAt: string | null): string {
  switch (state) {
    case "syncing":
      return translate("sync.syncing");
    case "success":
      return translate("sync.synced");
    case "error":
      return translate("sync.error");
    case "conflict":
      return translate("sync.conflict");
    default:
      return lastSyncAt ? relativeSyncTime(lastSyncAt) : translate("sync.notSynced");
  }
}

/** The tooltip of an indicator whose last push left records out: how many, then each title and why. */
export function leftOutText(leftOut: readonly LeftOut[]): string {
  const lines = leftOut.map((item) => `${item.kind === "snippet" ? `@{${item.title}}` : item.title} — ${translate(`sync.reason.${item.reason}`)}`);
  return [fill(translate("sync.leftOut"), { count: leftOut.length }), ...lines].join("\n");
}

function StateIcon({ state }: { state: SyncState }) {
  if (state === "syncing")
    return (
      <Icon size={16}>
        <path d="M21 12a9 9 0 0 1-15.5 6.2M3 12A9 9 0 0 1 18.5 5.8" />
        <path d="M21 4v5h-5M3 20v-5h5" />
      </Icon>
    );
  if (state === "success")
    return (
      <Icon size={16}>
        <path d="M20 6 9 17l-5-5" />
      </Icon>
    );
  if (state === "error" || state === "conflict")
    return (
      <Icon size={16}>
        <circle cx="12" cy="12" r="10" />
        <path d="M12 8v4M12 16h.01" />
      </Icon>
    );
  return (
    <Icon size={16}>
      <path d="M18 10h-1.26A8 8 0 1 0 9 20h9a5 5 0 0 0 0-10z" />
    </Icon>
  );
}

/** The synchronisation state as a small button; nothing while nobody is signed in. */
export function SyncIndicator({ compact = false, onClick }: SyncIndicatorProps) {
  const { syncState, lastSyncAt, error, leftOut, canSync } = useSync();
  if (!canSync) return null;
  // Records the last push could not carry are never shown as "Synced".
  const partial = leftOut.length > 0 && (syncState === "success" || syncState === "idle");
  const text = partial ? fill(translate("sync.leftOut"), { count: leftOut.length }) : stateText(syncState, lastSyncAt);
  let className = `sync-indicator${compact ? " compact" : ""} sync-state-${syncState}`;
  if (syncState === "syncing") className += " syncing";
  if (partial) className += " sync-partial";
  return (
    <button type="button" className={className} title={error ?? (partial ? leftOutText(leftOut) : text)} onClick={onClick}>
      <span className="sync-icon">
        <StateIcon state={partial ? "conflict" : syncState} />
      </span>
      <span className="sync-label">{compact && !partial ? "Sync" : text}</span>
    </button>
  );
}
