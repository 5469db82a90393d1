// How long ago a run was, in English in every interface language.

const MINUTE_MS = 60_000;

/** The time the service gave, or null when the webview's date parser cannot read it. */
export function parseTime(value: unknown): number | null {
  if (typeof value !== "string" && typeof value !== "number") return null;
  const time = new Date(value).getTime();
  return Number.isNaN(time) ? null : time;
}

/**
 * "just now" under a minute (and for a time slightly ahead), then whole minutes, hours and days
 * ("5m ago", "3h ago", "6d ago"); a week or more is the local date. Unreadable times give "".
 */
export function relativeTime(createdAt: unknown, now = Date.now()): string {
  const time = parseTime(createdAt);
  if (time === null) return "";
  const minutes = Math.floor((now - time) / MINUTE_MS);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  return new Date(time).toLocaleDateString();
}
