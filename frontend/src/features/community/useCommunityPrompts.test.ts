import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTH_STORAGE_KEYS } from "../../lib/remote/authStorage";
import { deferred, fail, ok, SERVICE_SETTINGS_ANSWER, stubService, type Reply, type ServiceCall } from "../../lib/remote/service.testutil";
import { installFakeShell, resetPage } from "../../lib/view.testutil";
import { clearCommunityCache, COMMUNITY_CACHE_TTL_MS } from "./communityCache";
import { SEARCH_DEBOUNCE_MS, useCommunityPrompts } from "./useCommunityPrompts";

const card = (id: string) => ({ id, title: id, contentPreview: "", tags: [], score: 0, upvotes: 0, downvotes: 0, forks: 0 });
const page = (ids: string[], cursor: string | null = null, hasMore = false): Reply => ({
  status: 200,
  json: { success: true, data: ids.map(card), cursor, hasMore },
});
const details = (id: string) => ({ id, title: id, content: "content", tags: [], category: null, optionalBlocks: [], score: 0, upvotes: 0, downvotes: 0 });

type ListAnswer = (params: URLSearchParams) => Reply | Promise<Reply>;

/** The service: the list answered by `answer` from its parameters, two categories, and `routes`. */
function serve(answer: ListAnswer, routes: Parameters<typeof stubService>[0] = {}) {
  const service = stubService({
    "GET /community/categories": ok(["Dev", "Writing"]),
    "GET /community/prompts?*": (call: ServiceCall) => answer(new URLSearchParams(call.path.split("?")[1])),
    ...routes,
  });
  /** The list requests' query texts, in order. */
  const lists = () => service.calls.filter((call) => call.path.startsWith("/community/prompts?")).map((call) => call.path.split("?")[1]);
  return { ...service, lists };
}

const settle = () => act(async () => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const ids = (result: { current: { prompts: Array<{ id: string }> } }) => result.current.prompts.map((p) => p.id);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  installFakeShell(SERVICE_SETTINGS_ANSWER);
  clearCommunityCache();
});
afterEach(resetPage);

async function mounted(answer: ListAnswer, routes: Parameters<typeof stubService>[0] = {}) {
  const service = serve(answer, routes);
  const hook = renderHook(() => useCommunityPrompts());
  await settle();
  return { service, result: hook.result, unmount: hook.unmount };
}

describe("loading the list", () => {
  it("loads the top list, the categories and the user's votes, and stays loading until the votes are in", async () => {
    localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
    const votes = deferred<Reply>();
    const service = serve(() => page(["a", "b"], "c1", true), { "GET /community/me/votes?promptIds=a,b": () => votes.promise });
    const { result } = renderHook(() => useCommunityPrompts());
    await settle();
    expect([ids(result), result.current.loading]).toEqual([["a", "b"], true]);
    votes.resolve(ok({ a: 1 }));
    await settle();
    expect([result.current.loading, result.current.hasMore, result.current.error, result.current.userVotes]).toEqual([false, true, null, { a: 1 }]);
    expect(result.current.categories).toEqual(["Dev", "Writing"]);
    expect(service.lists()).toEqual(["sort=top&limit=30"]);
  });

  it("sends one request for three letters typed within 200 ms, with the whole text", async () => {
    const { service, result } = await mounted(() => page([]));
    for (const query of ["a", "ab", "abc"]) {
      act(() => result.current.setFilters({ query }));
      await advance(80);
    }
    await advance(SEARCH_DEBOUNCE_MS - 81);
    expect(service.lists()).toEqual(["sort=top&limit=30"]);
    await advance(1);
    expect(service.lists()).toEqual(["sort=top&limit=30", "q=abc&sort=top&limit=30"]);
  });

  it("drops a pending search when the sort changes, loading at once with the typed text", async () => {
    const { service, result } = await mounted(() => page([]));
    act(() => result.current.setFilters({ query: "tone" }));
    await advance(50);
    act(() => result.current.setFilters({ sort: "new" }));
    await settle();
    expect(service.lists()).toEqual(["sort=top&limit=30", "q=tone&sort=new&limit=30"]);
    await advance(SEARCH_DEBOUNCE_MS * 2);
    expect(service.lists()).toHaveLength(2);
  });

  it("leaves the list alone when a newer load cancels its request, and keeps an answer that comes late out", async () => {
    const late = deferred<Reply>();
    const { result } = await mounted((params) => {
      const sort = params.get("sort");
      if (sort === "new") return late.promise;
      if (sort === "trending") return "hang";
      return page(["top-1"]);
    });
    act(() => result.current.setFilters({ sort: "new" }));
    await settle();
    expect(result.current.loading).toBe(true);
    act(() => result.current.setFilters({ sort: "trending" }));
    await settle();
    act(() => result.current.setFilters({ sort: "top" })); // cancels the hanging one; answered from the cache
    await settle();
    late.resolve(page(["new-1"]));
    await settle();
    expect([ids(result), result.current.loading, result.current.error]).toEqual([["top-1"], false, null]);
  });

  it.each<[string, Reply, string]>([
    ["the service's text", fail(503, "Maintenance"), "Maintenance"],
    ["the fallback", { status: 500, json: { success: false } }, "Failed to fetch prompts"],
  ])("shows a failed load with %s, and Try Again loads anew", async (_case, reply, message) => {
    let fails = true;
    const { result } = await mounted(() => (fails ? reply : page(["a"])));
    expect([result.current.error, result.current.loading]).toEqual([message, false]);
    fails = false;
    act(() => result.current.refresh());
    await settle();
    expect([ids(result), result.current.error]).toEqual([["a"], null]);
  });

  it("pages with the held cursor, only while more are promised and none is on its way", async () => {
    const second = deferred<Reply>();
    const { service, result } = await mounted((params) => (params.get("cursor") === "c1" ? second.promise : page(["a", "b"], "c1", true)));
    act(() => result.current.loadMore());
    act(() => result.current.loadMore());
    await settle();
    expect(result.current.loadingMore).toBe(true);
    second.resolve(page(["b", "c"], null, false)); // a repeated card is shown once
    await settle();
    expect([ids(result), result.current.hasMore, result.current.loadingMore]).toEqual([["a", "b", "c"], false, false]);
    act(() => result.current.loadMore());
    await settle();
    expect(service.lists()).toEqual(["sort=top&limit=30", "sort=top&cursor=c1&limit=30"]);
  });

  it("pages the list shown with its own filters while a typed search waits", async () => {
    const { service, result } = await mounted(() => page(["a"], "c1", true));
    act(() => result.current.setFilters({ query: "x" }));
    act(() => result.current.loadMore());
    await settle();
    expect(service.lists()).toEqual(["sort=top&limit=30", "sort=top&cursor=c1&limit=30"]);
  });
});

describe("the cache", () => {
  it("answers a first page for 60 s with its cursor, so paging goes on", async () => {
    const { service, unmount } = await mounted((params) => page([`${params.get("sort")}-${params.get("cursor") ?? 1}`], "c1", true));
    unmount();
    await advance(COMMUNITY_CACHE_TTL_MS - 100);
    const again = renderHook(() => useCommunityPrompts()).result;
    await settle();
    expect(service.lists()).toEqual(["sort=top&limit=30"]);
    expect([ids(again), again.current.hasMore, again.current.loading]).toEqual([["top-1"], true, false]);
    act(() => again.current.loadMore());
    await settle();
    expect(ids(again)).toEqual(["top-1", "top-c1"]);

    await advance(100); // 60 s after the first page was stored
    act(() => again.current.setFilters({ sort: "new" }));
    await settle();
    act(() => again.current.setFilters({ sort: "top" }));
    await settle();
    expect(service.lists()).toEqual(["sort=top&limit=30", "sort=top&cursor=c1&limit=30", "sort=new&limit=30", "sort=top&limit=30"]);
  });

  it("shows a cached page in the first render, with the votes looked up for the user signed in", async () => {
    localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
    localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify({ id: "u1", displayName: null, maskedEmail: "a***@x.io" }));
    const { service, unmount } = await mounted(() => page(["a", "b"], "c1", true), { "GET /community/me/votes?*": ok({ b: -1 }) });
    unmount();
    const again = renderHook(() => useCommunityPrompts()).result;
    expect([ids(again), again.current.loading, again.current.userVotes]).toEqual([["a", "b"], false, { b: -1 }]);

    // Another user signed in meanwhile sees none of them.
    localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify({ id: "u2", displayName: null, maskedEmail: "b***@x.io" }));
    expect(renderHook(() => useCommunityPrompts()).result.current.userVotes).toEqual({});
    await settle();
    expect(service.lists()).toHaveLength(1);
    expect(service.calls.filter((c) => c.path.startsWith("/community/me/votes"))).toHaveLength(1);
  });

  it("answers details from the cache until a vote or a fork drops them; a failure answers null", async () => {
    localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
    vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const { service, result } = await mounted(() => page(["a", "b"]), {
      "GET /community/prompts/a": ok(details("a")),
      "GET /community/prompts/b": ok(details("b")),
      "GET /community/prompts/gone": fail(404, "Not found"),
      "POST /community/vote": ok({ score: 1, upvotes: 1, downvotes: 0, currentVote: 1 }),
      "POST /community/fork": ok({ forks: 4 }),
    });
    const get = async (id: string) => {
      let answer: unknown;
      await act(async () => {
        answer = await result.current.getPromptDetails(id);
      });
      return answer;
    };
    const detailRequests = (id: string) => service.callsTo(`GET /community/prompts/${id}`).length;
    expect(await get("a")).toMatchObject({ id: "a", content: "content" });
    await get("a");
    await get("b");
    expect([detailRequests("a"), detailRequests("b")]).toEqual([1, 1]);
    expect(await get("gone")).toBeNull();

    await act(() => result.current.vote("a", 1));
    await act(() => result.current.fork("b"));
    await get("a");
    await get("b");
    expect([detailRequests("a"), detailRequests("b")]).toEqual([2, 2]);
  });
});

describe("votes and forks", () => {
  it.each<[string, number | null, Record<string, number>]>([
    ["a vote", 1, { a: 1 }],
    ["the same arrow again, which withdraws it", null, {}],
    ["the other arrow", -1, { a: -1 }],
  ])("%s: the card takes the answer and every cached page is dropped", async (_case, currentVote, votes) => {
    localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const { service, result } = await mounted(() => page(["a", "b"]), {
      "GET /community/me/votes?*": ok({ a: 1 }),
      "POST /community/vote": ok({ score: 7, upvotes: 8, downvotes: 1, currentVote }),
    });
    await act(() => result.current.vote("a", 1));
    expect(result.current.userVotes).toEqual(votes);
    expect(result.current.prompts[0]).toMatchObject({ id: "a", score: 7, upvotes: 8, downvotes: 1 });
    expect(result.current.prompts[1]).toMatchObject({ id: "b", score: 0 });
    expect(debug.mock.calls.every(([line]) => String(line).startsWith("[Vote]"))).toBe(true);
    expect(JSON.stringify(debug.mock.calls)).not.toContain("tok");

    act(() => result.current.setFilters({ sort: "new" }));
    await settle();
    act(() => result.current.setFilters({ sort: "top" }));
    await settle();
    expect(service.lists()).toEqual(["sort=top&limit=30", "sort=new&limit=30", "sort=top&limit=30"]);
  });

  it("passes a failed vote on and changes nothing", async () => {
    vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const { result } = await mounted(() => page(["a"]), { "POST /community/vote": fail(401, "Sign in again") });
    await expect(act(() => result.current.vote("a", 1))).rejects.toThrow("Sign in again");
    expect([result.current.userVotes, result.current.prompts[0].score]).toEqual([{}, 0]);
  });

  it("counts a fork on the card, keeps the cached pages, and ignores a failure", async () => {
    const { service, result } = await mounted(() => page(["a"]), { "POST /community/fork": [ok({ forks: 3 }), fail(500, "down")] });
    await act(() => result.current.fork("a"));
    expect(result.current.prompts[0].forks).toBe(3);
    await act(() => result.current.fork("a"));
    expect(result.current.prompts[0].forks).toBe(3);
    act(() => result.current.setFilters({ sort: "new" }));
    await settle();
    act(() => result.current.setFilters({ sort: "top" }));
    await settle();
    expect(service.lists()).toEqual(["sort=top&limit=30", "sort=new&limit=30"]);
  });
});
