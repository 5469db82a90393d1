// What this device keeps about synchronisation in local storage. Neither key is removed at sign-out:
// the device stays the same device for every account.
import { readStored, writeStored } from "../storage";

export const SYNC_STORAGE_KEYS = {
  DEVICE_ID: "sync_device_id",
  LAST_SYNC_AT: "sync_last_sync_at",
} as const;

export interface DeviceInfo {
  name: string;
  type: "windows" | "macos" | "linux" | "desktop";
}

/** This device's id, created and stored the first time it is asked for. */
export function getDeviceId(): string {
  const stored = readStored(SYNC_STORAGE_KEYS.DEVICE_ID);
  if (stored) return stored;
  const id = crypto.randomUUID();
  writeStored(SYNC_STORAGE_KEYS.DEVICE_ID, id);
  return id;
}

/** The device's name and kind, from the platform string the webview reports. */
export function getDeviceInfo(platform: string = navigator.platform): DeviceInfo {
  const lower = platform.toLowerCase();
  if (lower.includes("win")) return { type: "windows", name: "Windows PC" };
  if (lower.includes("mac")) return { type: "macos", name: "Mac" };
  if (lower.includes("linux")) return { type: "linux", name: "Linux PC" };
  return { type: "desktop", name: "Unknown Device" };
}

/** The service's time of the last successful push or pull, as it sent it; null before the first. */
export function getLastSyncAt(): string | null {
  return readStored(SYNC_STORAGE_KEYS.LAST_SYNC_AT);
}

export function setLastSyncAt(syncedAt: string): void {
  writeStored(SYNC_STORAGE_KEYS.LAST_SYNC_AT, syncedAt);
}
