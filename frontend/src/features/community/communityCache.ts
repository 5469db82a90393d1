// First pages of the list and prompt details, kept for the page's life and shared by every showing of
// the community view, so going to a prompt and back, or leaving and coming back, costs no request
// within a minute.
import type { CommunityPage, CommunityPromptDetails } from "../../lib/remote/community";

export const COMMUNITY_CACHE_TTL_MS = 60 * 1000;

interface Stored<T> {
  value: T;
  storedAt: number;
}

/** First pages (with their cursor and `hasMore`, so paging goes on after a hit) by filters; details by id. */
export const communityCache = {
  pages: new Map<string, Stored<CommunityPage>>(),
  details: new Map<string, Stored<CommunityPromptDetails>>(),
};

function fresh<T>(entry: Stored<T> | undefined, now: number): T | null {
  return entry && now - entry.storedAt < COMMUNITY_CACHE_TTL_MS ? entry.value : null;
}

export function cachedPage(key: string, now = Date.now()): CommunityPage | null {
  return fresh(communityCache.pages.get(key), now);
}

export function cachedDetails(id: string, now = Date.now()): CommunityPromptDetails | null {
  return fresh(communityCache.details.get(id), now);
}

export function storePage(key: string, page: CommunityPage, now = Date.now()) {
  communityCache.pages.set(key, { value: page, storedAt: now });
}

export function storeDetails(details: CommunityPromptDetails, now = Date.now()) {
  communityCache.details.set(details.id, { value: details, storedAt: now });
}

/** After a vote or an edit: every list page may show the old totals or text, and so may the prompt's details. */
export function forgetPrompt(id: string) {
  communityCache.pages.clear();
  communityCache.details.delete(id);
}

export function clearCommunityCache() {
  communityCache.pages.clear();
  communityCache.details.clear();
}
