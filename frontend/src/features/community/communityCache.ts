// First pages of the list and prompt details, kept for the page's life and shared by every showing of
// the community view, so going to a prompt and back, or leaving and coming back, costs no request
// within a minute.
import type { CommunityPage, CommunityPromptDetails, Vote } from "../../lib/remote/community";

export const COMMUNITY_CACHE_TTL_MS = 60 * 1000;

interface Stored<T> {
  value: T;
  storedAt: number;
}

/** A first page, and the votes of its cards as looked up for one user. */
export interface CachedPage extends CommunityPage {
  votes?: { userId: string; votes: Record<string, Vote> };
}

/**
 * First pages (with their cursor and `hasMore`, so paging goes on after a hit, and the user's votes on
 * them, so a page from the cache shows them too) by filters; details by id; the category names.
 */
export const communityCache = {
  pages: new Map<string, Stored<CachedPage>>(),
  details: new Map<string, Stored<CommunityPromptDetails>>(),
  categories: null as Stored<string[]> | null,
};

function fresh<T>(entry: Stored<T> | undefined, now: number): T | null {
  return entry && now - entry.storedAt < COMMUNITY_CACHE_TTL_MS ? entry.value : null;
}

export function cachedPage(key: string, now = Date.now()): CachedPage | null {
  return fresh(communityCache.pages.get(key), now);
}

export function cachedDetails(id: string, now = Date.now()): CommunityPromptDetails | null {
  return fresh(communityCache.details.get(id), now);
}

export function cachedCategories(now = Date.now()): string[] | null {
  return fresh(communityCache.categories ?? undefined, now);
}

export function storeCategories(names: string[], now = Date.now()) {
  communityCache.categories = { value: names, storedAt: now };
}

export function storePage(key: string, page: CommunityPage, now = Date.now()) {
  communityCache.pages.set(key, { value: { ...page }, storedAt: now });
}

/** Keeps the votes looked up for a stored page's cards, for the user they belong to. */
export function storePageVotes(key: string, userId: string, votes: Record<string, Vote>) {
  const entry = communityCache.pages.get(key);
  if (entry) entry.value.votes = { userId, votes };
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
  communityCache.categories = null;
}
