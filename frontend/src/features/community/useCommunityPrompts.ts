// The community list: filters, pages loaded as the user scrolls, the user's votes, and the shared cache.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  fetchCommunityCategories,
  fetchCommunityPrompt,
  fetchCommunityPrompts,
  fetchMyVotes,
  forkPrompt,
  LIST_FAILURE_MESSAGE,
  votePrompt,
  type CommunityPrompt,
  type CommunityPromptDetails,
  type CommunitySort,
  type Vote,
} from "../../lib/remote/community";
import { getStoredUser } from "../../lib/remote/authStorage";
import { failureText } from "../../lib/remote/client";
import {
  cachedCategories,
  cachedDetails,
  cachedPage,
  communityCache,
  forgetPrompt,
  storeCategories,
  storeDetails,
  storePage,
  storePageVotes,
  type CachedPage,
} from "./communityCache";

export const SEARCH_DEBOUNCE_MS = 200;

export interface CommunityFilters {
  query: string;
  sort: CommunitySort;
  /** null: every category. */
  category: string | null;
}

export const INITIAL_FILTERS: CommunityFilters = { query: "", sort: "top", category: null };

export interface CommunityPromptsValue {
  prompts: CommunityPrompt[];
  categories: string[];
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
  hasMore: boolean;
  filters: CommunityFilters;
  userVotes: Record<string, Vote>;
  setFilters: (change: Partial<CommunityFilters>) => void;
  loadMore: () => void;
  refresh: () => void;
  /** The details, from the cache while fresh; null when they cannot be had. */
  getPromptDetails: (id: string) => Promise<CommunityPromptDetails | null>;
  /** Rejects with the failure; nothing changes before the answer. */
  vote: (id: string, value: Vote) => Promise<void>;
  /** Never rejects. */
  fork: (id: string) => Promise<void>;
}

/** The cache key of a first page. */
export function pageKey(filters: CommunityFilters): string {
  return JSON.stringify([filters.query, filters.sort, filters.category]);
}

function appendNew(list: CommunityPrompt[], page: CommunityPrompt[]): CommunityPrompt[] {
  const seen = new Set(list.map((prompt) => prompt.id));
  return [...list, ...page.filter((prompt) => !seen.has(prompt.id))];
}

/** The user's votes kept with a cached page, when they were looked up for the user signed in now. */
function votesOf(page: CachedPage): Record<string, Vote> {
  const userId = getStoredUser()?.id;
  return userId && page.votes?.userId === userId ? page.votes.votes : {};
}

export function useCommunityPrompts(): CommunityPromptsValue {
  // A fresh cached first page is shown at once, in the view's first frame.
  const [first] = useState(() => cachedPage(pageKey(INITIAL_FILTERS)));
  const [prompts, setPrompts] = useState<CommunityPrompt[]>(first?.prompts ?? []);
  const [categories, setCategories] = useState<string[]>(() => cachedCategories() ?? []);
  const [loading, setLoading] = useState(first === null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [hasMore, setHasMore] = useState(first?.hasMore ?? false);
  const [filters, setFilterState] = useState<CommunityFilters>(INITIAL_FILTERS);
  const [userVotes, setUserVotes] = useState<Record<string, Vote>>(() => (first ? votesOf(first) : {}));

  const filtersRef = useRef(INITIAL_FILTERS);
  // The cursor of the list shown, with the filters it belongs to (a search typed but not yet loaded
  // must not page the old list with the new text).
  const held = useRef<{ filters: CommunityFilters; cursor: string } | null>(first?.cursor ? { filters: INITIAL_FILTERS, cursor: first.cursor } : null);
  const hasMoreRef = useRef(first?.hasMore ?? false);
  // The list request in flight and whether it asks for a next page.
  const inFlight = useRef<{ controller: AbortController; nextPage: boolean } | null>(null);
  const delayedLoad = useRef<number | undefined>(undefined);

  const showPage = useCallback((wanted: CommunityFilters, cursor: string | null, more: boolean) => {
    held.current = cursor ? { filters: wanted, cursor } : null;
    hasMoreRef.current = more;
    setHasMore(more);
  }, []);

  const load = useCallback(
    async (wanted: CommunityFilters, nextPage: boolean) => {
      // A new load silently ends the one before it.
      inFlight.current?.controller.abort();
      inFlight.current = null;
      const cursor = nextPage ? (held.current?.cursor ?? null) : null;
      const key = pageKey(wanted);
      if (!nextPage) {
        const hit = cachedPage(key);
        if (hit) {
          setPrompts(hit.prompts);
          const votes = votesOf(hit);
          if (Object.keys(votes).length > 0) setUserVotes((known) => ({ ...known, ...votes }));
          showPage(wanted, hit.cursor, hit.hasMore);
          setError(null);
          setLoading(false);
          setLoadingMore(false);
          return;
        }
      }
      const controller = new AbortController();
      inFlight.current = { controller, nextPage };
      const current = () => inFlight.current?.controller === controller;
      if (nextPage) setLoadingMore(true);
      else setLoading(true);
      setError(null);
      try {
        const page = await fetchCommunityPrompts(
          { query: wanted.query, sort: wanted.sort, category: wanted.category ?? undefined, cursor: cursor ?? undefined },
          controller.signal,
        );
        if (!current()) return;
        setPrompts((list) => (nextPage ? appendNew(list, page.prompts) : page.prompts));
        showPage(wanted, page.cursor, page.hasMore);
        if (!nextPage) storePage(key, page);
        if (page.prompts.length > 0) {
          const userId = getStoredUser()?.id;
          const votes = await fetchMyVotes(page.prompts.map((prompt) => prompt.id));
          if (!nextPage && userId) storePageVotes(key, userId, votes);
          if (current()) setUserVotes((known) => ({ ...known, ...votes }));
        }
      } catch (failure) {
        if (current()) setError(failureText(failure, LIST_FAILURE_MESSAGE));
      } finally {
        if (current()) {
          inFlight.current = null;
          setLoading(false);
          setLoadingMore(false);
        }
      }
    },
    [showPage],
  );

  const dropDelayedLoad = () => {
    window.clearTimeout(delayedLoad.current);
    delayedLoad.current = undefined;
  };

  // The first page and the categories, unless the first render had them from the cache.
  const startedFromCache = useRef({ page: first !== null, categories: cachedCategories() !== null });
  useEffect(() => {
    let live = true;
    if (!startedFromCache.current.page) void load(filtersRef.current, false);
    if (!startedFromCache.current.categories)
      fetchCommunityCategories()
        .then((names) => {
          storeCategories(names);
          if (live) setCategories(names);
        })
        .catch(() => undefined);
    return () => {
      live = false;
      dropDelayedLoad();
      inFlight.current?.controller.abort();
      inFlight.current = null;
    };
  }, [load]);

  const setFilters = useCallback(
    (change: Partial<CommunityFilters>) => {
      const merged = { ...filtersRef.current, ...change };
      filtersRef.current = merged;
      setFilterState(merged);
      dropDelayedLoad();
      const start = () => {
        held.current = null;
        void load(filtersRef.current, false);
      };
      if ("query" in change) delayedLoad.current = window.setTimeout(start, SEARCH_DEBOUNCE_MS);
      else start();
    },
    [load],
  );

  const loadMore = useCallback(() => {
    // Never while a page is on its way: a first page of new filters must not be dropped for the old list's next.
    if (inFlight.current || !hasMoreRef.current || !held.current) return;
    void load(held.current.filters, true);
  }, [load]);

  const refresh = useCallback(() => {
    communityCache.pages.clear();
    dropDelayedLoad();
    held.current = null;
    void load(filtersRef.current, false);
  }, [load]);

  const getPromptDetails = useCallback(async (id: string) => {
    const hit = cachedDetails(id);
    if (hit) return hit;
    try {
      const details = await fetchCommunityPrompt(id);
      storeDetails(details);
      return details;
    } catch {
      return null;
    }
  }, []);

  const vote = useCallback(async (id: string, value: Vote) => {
    console.debug("[Vote] sending", { promptId: id, value });
    let result;
    try {
      result = await votePrompt(id, value);
    } catch (failure) {
      console.debug("[Vote] refused:", failure instanceof Error ? failure.message : failure);
      throw failure;
    }
    console.debug("[Vote] answered", result);
    const { currentVote, upvotes, downvotes, score } = result;
    setUserVotes((known) => {
      const next = { ...known };
      if (currentVote === null) delete next[id];
      else next[id] = currentVote;
      return next;
    });
    setPrompts((list) => list.map((prompt) => (prompt.id === id ? { ...prompt, upvotes, downvotes, score } : prompt)));
    forgetPrompt(id);
  }, []);

  const fork = useCallback(async (id: string) => {
    try {
      const { forks } = await forkPrompt(id);
      setPrompts((list) => list.map((prompt) => (prompt.id === id ? { ...prompt, forks } : prompt)));
      communityCache.details.delete(id);
    } catch {
      // An uncounted import changes nothing the user sees.
    }
  }, []);

  return {
    prompts,
    categories,
    loading,
    loadingMore,
    error,
    hasMore,
    filters,
    userVotes,
    setFilters,
    loadMore,
    refresh,
    getPromptDetails,
    vote,
    fork,
  };
}
