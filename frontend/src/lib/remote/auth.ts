// The account requests under "/auth".
import { apiRequest, invalidReply } from "./client";
import { getAccessToken, isCommunityUser, type CommunityUser } from "./authStorage";

export interface VerifiedSignIn {
  accessToken: string;
  user: CommunityUser;
}

const post = (body: unknown) => ({ method: "POST", body });

function asUser(data: unknown): CommunityUser {
  if (!isCommunityUser(data)) throw invalidReply();
  return data;
}

/** Asks the service to e-mail a sign-in code; the reply's `data` is not read. */
export async function requestLoginCode(email: string): Promise<void> {
  await apiRequest("/auth/request-code", post({ email }));
}

/** Trades an e-mailed code for a token and the user; a reply without both fails, so nothing half is stored. */
export async function verifyLoginCode(email: string, code: string): Promise<VerifiedSignIn> {
  const data = await apiRequest<unknown>("/auth/verify-code", post({ email, code }));
  const record = (typeof data === "object" && data !== null ? data : {}) as Record<string, unknown>;
  if (typeof record.accessToken !== "string" || record.accessToken === "") throw invalidReply();
  return { accessToken: record.accessToken, user: asUser(record.user) };
}

/**
 * The signed-in user; null without a stored token (nothing is sent). A failure throws, so the caller
 * can tell a rejected token (`unauthorized`) from a service it could not reach.
 */
export async function fetchCurrentUser(): Promise<CommunityUser | null> {
  if (!getAccessToken()) return null;
  return asUser(await apiRequest<unknown>("/auth/me"));
}

/** Sets the public name (null clears it); yields the updated user. */
export async function updateDisplayName(displayName: string | null): Promise<CommunityUser> {
  return asUser(await apiRequest<unknown>("/auth/me", { method: "PATCH", body: { displayName } }));
}

/** Ends a token on the service, so a copy of it left anywhere stops working. */
export async function revokeToken(token: string): Promise<void> {
  await apiRequest("/auth/logout", { method: "POST", headers: { Authorization: `Bearer ${token}` } });
}
