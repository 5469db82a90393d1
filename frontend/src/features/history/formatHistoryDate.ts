// Date text of a history entry: "Today"/"Yesterday"/day and month, a space, the time; in the local
// time zone and the webview's locale. The year is never shown.

const DAY_MS = 86_400_000;

function sameLocalDate(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatHistoryDate(savedAt: number, now: number = Date.now(), locale?: string): string {
  const date = new Date(savedAt);
  const time = date.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
  if (sameLocalDate(date, new Date(now))) return `Today ${time}`;
  if (sameLocalDate(date, new Date(now - DAY_MS))) return `Yesterday ${time}`;
  const day = date.toLocaleDateString(locale, { day: "2-digit", month: "short" });
  return `${day} ${time}`;
}

/** The first 80 UTF-16 code units of the content, with "..." when there was more. */
export function historyPreview(content: string): string {
  return content.length > 80 ? `${content.slice(0, 80)}...` : content;
}
