// The webview's local storage. Storage can be refused (disabled, full, private mode); that is never an
// error the page shows: a read answers null and a failed write is logged.

/** The text stored under `key`, or null when there is none or storage refuses. */
export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores `value` under `key`, or removes the key for null; a refusal is logged. */
export function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch (error) {
    console.error(`Failed to store ${key}:`, error);
  }
}
