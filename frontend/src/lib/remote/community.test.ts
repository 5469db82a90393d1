import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, resetPage } from "../view.testutil";
import { AUTH_STORAGE_KEYS } from "./authStorage";
import {
  deletePublishedPrompt,
  fetchCommunityPrompt,
  fetchCommunityPrompts,
  fetchMyPublishedPrompts,
  fetchMyVotes,
  forkPrompt,
  isAlreadyWithdrawn,
  publishPrompt,
  updatePublishedPrompt,
  votePrompt,
  type CommunityListQuery,
} from "./community";
import { fail, ok, SERVICE_SETTINGS_ANSWER, setOnline, stubService, type Reply } from "./service.testutil";

beforeEach(() => {
  installFakeShell(SERVICE_SETTINGS_ANSWER);
});
afterEach(resetPage);

const signIn = () => localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok-1");
const card = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: `Prompt ${id}`,
  contentPreview: "preview",
  tags: ["a"],
  score: 1,
  upvotes: 1,
  downvotes: 0,
  forks: 0,
  ...extra,
});
const listReply = (data: unknown, extra: Record<string, unknown> = {}): Reply => ({ status: 200, json: { success: true, data, ...extra } });

async function rejection(promise: Promise<unknown>): Promise<Error> {
  const error = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(Error);
  return error as Error;
}

describe("fetchCommunityPrompts", () => {
  it.each<[string, CommunityListQuery, string]>([
    ["an empty search is left out; limit always goes", { query: "", sort: "top" }, "sort=top&limit=30"],
    ["blanks only are sent as typed", { query: "   ", sort: "new" }, "q=+++&sort=new&limit=30"],
    ["every parameter in its order", { query: "x", sort: "trending", tag: "t", category: "Dev Ops", language: "en", cursor: "c1" }, "q=x&sort=trending&tag=t&category=Dev+Ops&language=en&cursor=c1&limit=30"],
    ["markup, &, #, %, + and emoji survive", { query: "C# & 100% +1 🚀<b>", sort: "top" }, "q=C%23+%26+100%25+%2B1+%F0%9F%9A%80%3Cb%3E&sort=top&limit=30"],
  ])("%s", async (_case, query, expected) => {
    const service = stubService({ [`GET /community/prompts?${expected}`]: listReply([]) });
    await fetchCommunityPrompts(query);
    expect(service.calls.map((call) => call.path)).toEqual([`/community/prompts?${expected}`]);
    expect(new URLSearchParams(expected).get("q") ?? "").toBe(query.query);
  });

  it("never sends the token and makes no offline test", async () => {
    signIn();
    setOnline(false);
    const service = stubService({ "GET /community/prompts?sort=top&limit=30": listReply([card("p1")], { cursor: "next", hasMore: true }) });
    const page = await fetchCommunityPrompts({ query: "", sort: "top" });
    expect(service.calls[0].headers).toEqual({ "Content-Type": "application/json" });
    expect(page).toEqual({ prompts: [card("p1")], cursor: "next", hasMore: true });
  });

  it("reads a card without tags as having none, drops elements without an id, and defaults what is missing", async () => {
    stubService({
      "GET /community/prompts?sort=top&limit=30": listReply([{ id: "p1", title: "T", contentPreview: "x", score: 2 }, { title: "no id" }, 7, card("p2", { tags: "oops", authorDisplayName: 5 })]),
    });
    const page = await fetchCommunityPrompts({ query: "", sort: "top" });
    expect(page.prompts.map((p) => [p.id, p.tags, p.forks, p.authorDisplayName])).toEqual([
      ["p1", [], 0, undefined],
      ["p2", [], 0, undefined],
    ]);
    expect([page.cursor, page.hasMore]).toEqual([null, false]);
  });

  it.each<[string, Reply, string]>([
    ["the reply's error", fail(429, "Slow down"), "Slow down"],
    ["no error text", { status: 500, json: { success: false } }, "Failed to fetch prompts"],
    ["success false on a 200", { status: 200, json: { success: false, data: [] } }, "Failed to fetch prompts"],
    ["data that is not a list", listReply({ id: "p1" }), "Failed to fetch prompts"],
    ["a reply that is not JSON", { status: 502, text: "<html>Bad gateway</html>" }, "Invalid server response"],
    ["no reply at all", "network", "Network error. Check your connection."],
  ])("fails with %s", async (_case, reply, message) => {
    stubService({ "GET /community/prompts?sort=top&limit=30": reply });
    expect((await rejection(fetchCommunityPrompts({ query: "", sort: "top" }))).message).toContain(message);
  });

  it("is cancelled by its signal", async () => {
    stubService({ "GET /community/prompts?sort=top&limit=30": "hang" });
    const controller = new AbortController();
    const pending = fetchCommunityPrompts({ query: "", sort: "top" }, controller.signal);
    controller.abort();
    expect(await pending.then(() => null, (e: { name?: string }) => e.name)).toBe("AbortError");
  });
});

describe("ids in paths and queries", () => {
  it.each([
    ["a UUID is sent unchanged", "0b6f3c1e-2d4a-4c8e-9f10-1a2b3c4d5e6f", "0b6f3c1e-2d4a-4c8e-9f10-1a2b3c4d5e6f"],
    ["a path cannot be climbed out of", "../../auth/me", "..%2F..%2Fauth%2Fme"],
    ["a query cannot be started", "x?promptIds=1#y", "x%3FpromptIds%3D1%23y"],
  ])("%s", async (_case, id, sent) => {
    signIn();
    const details = { id, title: "T", content: "Body text", tags: [], category: null, optionalBlocks: [], score: 0, upvotes: 0, downvotes: 0 };
    const service = stubService({
      [`GET /community/prompts/${sent}`]: ok(details),
      [`PATCH /community/prompts/${sent}`]: ok({ votesReset: false }),
      [`DELETE /community/prompts/${sent}`]: ok({ id, status: "removed" }),
      [`GET /community/me/votes?promptIds=${sent},p%2C2`]: ok({ [id]: 1 }),
    });
    expect((await fetchCommunityPrompt(id)).id).toBe(id);
    await updatePublishedPrompt(id, {});
    await deletePublishedPrompt(id);
    expect(await fetchMyVotes([id, "p,2"])).toEqual({ [id]: 1 });
    expect(service.calls.map((c) => `${c.method} ${c.path}`)).toEqual([
      `GET /community/prompts/${sent}`,
      `PATCH /community/prompts/${sent}`,
      `DELETE /community/prompts/${sent}`,
      `GET /community/me/votes?promptIds=${sent},p%2C2`,
    ]);
  });
});

describe("fetchCommunityPrompt", () => {
  const good = { id: "p1", title: "T", content: "Body", tags: ["x"], category: "Dev", optionalBlocks: [{ title: "B", content: "c", defaultEnabled: false }], score: 3, upvotes: 3, downvotes: 0 };

  it("keeps a whole record, and reads missing tags, category and blocks as empty", async () => {
    stubService({ "GET /community/prompts/p1": ok(good), "GET /community/prompts/p2": ok({ id: "p2", title: "T2", content: "C2" }) });
    expect(await fetchCommunityPrompt("p1")).toEqual(good);
    expect(await fetchCommunityPrompt("p2")).toMatchObject({ tags: [], category: null, optionalBlocks: [], score: 0 });
  });

  it.each<[string, Record<string, unknown>]>([
    ["no title", { title: undefined }],
    ["a title that is not text", { title: 12 }],
    ["no content", { content: null }],
    ["blocks that are not a list", { optionalBlocks: "x" }],
    ["a block without text content", { optionalBlocks: [{ title: "B", content: 1 }] }],
    ["a block with a strange switch", { optionalBlocks: [{ title: "B", content: "c", defaultEnabled: "no" }] }],
  ])("counts details with %s as unavailable", async (_case, change) => {
    stubService({ "GET /community/prompts/p1": ok({ ...good, ...change }) });
    expect((await rejection(fetchCommunityPrompt("p1"))).message).toBe("Invalid server response");
  });
});

describe("fetchMyVotes", () => {
  it.each<[string, string[], boolean]>([
    ["no ids", [], true],
    ["nobody signed in", ["p1"], false],
  ])("asks nothing with %s", async (_case, ids, signedIn) => {
    if (signedIn) signIn();
    const service = stubService({});
    expect(await fetchMyVotes(ids)).toEqual({});
    expect(service.calls).toEqual([]);
  });

  it.each<[string, Reply]>([
    ["a failure", fail(500, "down")],
    ["no reply", "network"],
    ["a list", ok([1])],
  ])("answers an empty map on %s", async (_case, reply) => {
    signIn();
    stubService({ "GET /community/me/votes?promptIds=p1": reply });
    expect(await fetchMyVotes(["p1"])).toEqual({});
  });

  it("keeps only real votes", async () => {
    signIn();
    stubService({ "GET /community/me/votes?promptIds=p1,p2,p3": ok({ p1: 1, p2: -1, p3: 2, p4: "1" }) });
    expect(await fetchMyVotes(["p1", "p2", "p3"])).toEqual({ p1: 1, p2: -1 });
  });
});

describe("writes", () => {
  it("publishes with the language and answers the new id", async () => {
    signIn();
    const service = stubService({ "POST /community/publish": ok({ id: "c9" }) });
    const input = { title: "Title", content: "Content here", tags: ["t"], category: null, optionalBlocks: [] };
    expect(await publishPrompt(input)).toEqual({ id: "c9" });
    expect(service.calls[0].body).toEqual({ ...input, language: "pt-BR" });
    expect(service.calls[0].headers.Authorization).toBe("Bearer tok-1");
  });

  it.each<[string, () => Promise<unknown>, string, Reply]>([
    ["a publication without an id", () => publishPrompt({ title: "T", content: "C", tags: [], category: null, optionalBlocks: [] }), "POST /community/publish", ok({})],
    ["a vote without totals", () => votePrompt("p1", 1), "POST /community/vote", ok({ score: "1", upvotes: 1, downvotes: 0 })],
    ["a fork without a count", () => forkPrompt("p1"), "POST /community/fork", ok(null)],
    ["an own list that is not a list", () => fetchMyPublishedPrompts(), "GET /community/me/prompts", ok({})],
  ])("refuses %s", async (_case, call, route, reply) => {
    signIn();
    stubService({ [route]: reply });
    expect((await rejection(call())).message).toBe("Invalid server response");
  });

  it.each<[unknown, number | null]>([
    [1, 1],
    [-1, -1],
    [null, null],
    [undefined, null],
  ])("reads a vote answer's currentVote %s as %s", async (currentVote, expected) => {
    signIn();
    const service = stubService({ "POST /community/vote": ok({ score: 4, upvotes: 5, downvotes: 1, currentVote }) });
    expect(await votePrompt("p1", -1)).toEqual({ score: 4, upvotes: 5, downvotes: 1, currentVote: expected });
    expect(service.calls[0].body).toEqual({ promptId: "p1", value: -1 });
  });

  it("sends only the changes of an edit and reads votesReset", async () => {
    signIn();
    const service = stubService({ "PATCH /community/prompts/p1": [ok({ votesReset: true }), ok({})] });
    expect(await updatePublishedPrompt("p1", { content: "New content", category: null })).toEqual({ votesReset: true });
    expect(await updatePublishedPrompt("p1", {})).toEqual({ votesReset: false });
    expect(service.calls.map((c) => c.body)).toEqual([{ content: "New content", category: null }, {}]);
  });

  it("reads own prompts with their status, a missing tag list as empty", async () => {
    signIn();
    stubService({ "GET /community/me/prompts": ok([{ id: "m1", title: "Mine", content: "Body", status: "hidden" }, { id: "m2", title: "Two", content: "B", tags: ["x"] }]) });
    expect((await fetchMyPublishedPrompts()).map((p) => [p.id, p.tags, p.status])).toEqual([
      ["m1", [], "hidden"],
      ["m2", ["x"], undefined],
    ]);
  });

  it.each<[number, boolean]>([
    [404, true],
    [409, true],
    [403, false],
    [500, false],
  ])("a withdrawal answered %i counts as already withdrawn: %s", async (status, gone) => {
    signIn();
    stubService({ "DELETE /community/prompts/c1": fail(status, "no") });
    expect(isAlreadyWithdrawn(await rejection(deletePublishedPrompt("c1")))).toBe(gone);
  });
});
