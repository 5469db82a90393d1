// The stored sign-in: the bearer token and the user record, written and removed together.
import { readStored } from "../storage";

export const AUTH_STORAGE_KEYS = {
  ACCESS_TOKEN: "community_access_token",
  USER: "community_user",
} as const;

/** The user as the service returns it; fields beyond these are carried along untouched. */
export interface CommunityUser {
  id: string;
  displayName: string | null;
  maskedEmail: string;
  [field: string]: unknown;
}

/** Whether a value can stand for a user: an object with a non-empty text `id`. */
export function isCommunityUser(value: unknown): value is CommunityUser {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const id = (value as Record<string, unknown>).id;
  return typeof id === "string" && id !== "";
}

/** The stored token, or null when there is none or storage refuses. */
export function getAccessToken(): string | null {
  return readStored(AUTH_STORAGE_KEYS.ACCESS_TOKEN);
}

export function hasAccessToken(): boolean {
  return !!getAccessToken();
}

/** The stored user, or null when absent, unreadable or not a user record. */
export function getStoredUser(): CommunityUser | null {
  const text = readStored(AUTH_STORAGE_KEYS.USER);
  if (text === null) return null;
  try {
    const user: unknown = JSON.parse(text);
    return isCommunityUser(user) ? user : null;
  } catch {
    return null;
  }
}

function removeBoth() {
  localStorage.removeItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN);
  localStorage.removeItem(AUTH_STORAGE_KEYS.USER);
}

/** Stores token and user together; when storage refuses either, neither stays. */
export function saveAuthData(token: string, user: CommunityUser): void {
  try {
    localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(user));
    localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, token);
  } catch (error) {
    console.error("Failed to save auth data:", error);
    try {
      removeBoth();
    } catch {
      // Storage refuses everything; nothing half-written can be read back either.
    }
  }
}

export function clearAuthData(): void {
  try {
    removeBoth();
  } catch (error) {
    console.error("Failed to clear auth data:", error);
  }
}
