// The community requests against the real quillora-service: what they send is what the service takes,
// and what it answers reads as the views expect.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { installFakeShell } from "../view.testutil";
import { requestLoginCode, verifyLoginCode } from "./auth";
import { saveAuthData } from "./authStorage";
import {
  deletePublishedPrompt,
  fetchCommunityCategories,
  fetchCommunityPrompt,
  fetchCommunityPrompts,
  fetchMyPublishedPrompts,
  fetchMyVotes,
  forkPrompt,
  isAlreadyWithdrawn,
  publishPrompt,
  unpublishPrompt,
  updatePublishedPrompt,
  votePrompt,
} from "./community";
import { serviceProgram, startRealService, type RealService } from "./realService.testutil";

const program = serviceProgram();

describe.skipIf(!program)("the community requests against quillora-service", () => {
  let service: RealService;

  beforeAll(async () => {
    service = await startRealService(program!);
    installFakeShell({ "app.service_settings": JSON.stringify({ apiBaseUrl: service.baseUrl, updateUrl: "" }) });
    await requestLoginCode("ana@example.com");
    const { accessToken, user } = await verifyLoginCode("ana@example.com", service.latestCode());
    saveAuthData(accessToken, user);
  }, 30_000);
  afterAll(() => service?.stop());

  const SPECIAL = "Café & C# at 100% +1 🚀";
  const first = {
    title: `  ${SPECIAL}  `,
    content: "Write a note about {{topic}} in a friendly tone.",
    tags: ["notes", "friendly"],
    category: "Writing",
    optionalBlocks: [{ title: "Short", content: "Keep it under 50 words.", defaultEnabled: false }],
  };
  const second = { title: "Code review", content: "Review this code carefully: {{code}}", tags: [], category: null, optionalBlocks: [] };

  it("publishes, lists, searches, filters and reads prompts", async () => {
    const a = await publishPrompt({ ...first, title: first.title.trim() });
    const b = await publishPrompt(second);
    const listed = await fetchCommunityPrompts({ query: "", sort: "new" });
    expect(listed.prompts.map((p) => p.id)).toEqual([b.id, a.id]);
    expect(listed.prompts[1]).toMatchObject({ title: SPECIAL, tags: ["notes", "friendly"], score: 0, forks: 0 });
    expect([listed.cursor, listed.hasMore]).toEqual([null, false]);

    const ids = async (query: string, category?: string) => (await fetchCommunityPrompts({ query, sort: "top", category })).prompts.map((p) => p.id);
    expect(await ids("100% +1 🚀")).toEqual([a.id]);
    expect(await ids("CAFÉ & c#")).toEqual([a.id]);
    expect((await ids("   ")).sort()).toEqual([a.id, b.id].sort());
    expect(await ids("", "Writing")).toEqual([a.id]);
    expect(await fetchCommunityCategories()).toEqual(["Writing"]);

    expect(await fetchCommunityPrompt(a.id)).toMatchObject({ ...first, title: SPECIAL, id: a.id });
    // An id that would climb to another route reaches none.
    await expect(fetchCommunityPrompt("../../auth/me")).rejects.toMatchObject({ status: 404 });
  });

  it("votes, withdraws a vote, counts an import once, edits and deletes", async () => {
    const { id } = await publishPrompt(second);
    expect(await votePrompt(id, 1)).toEqual({ score: 1, upvotes: 1, downvotes: 0, currentVote: 1 });
    expect(await fetchMyVotes([id, "00000000-0000-4000-8000-000000000000"])).toEqual({ [id]: 1 });
    expect(await votePrompt(id, 1)).toEqual({ score: 0, upvotes: 0, downvotes: 0, currentVote: null });
    expect(await votePrompt(id, -1)).toMatchObject({ score: -1, currentVote: -1 });
    expect(await forkPrompt(id)).toEqual({ forks: 1 });
    expect(await forkPrompt(id)).toEqual({ forks: 1 });

    expect(await updatePublishedPrompt(id, { title: "Code review, again" })).toEqual({ votesReset: false });
    expect(await updatePublishedPrompt(id, { content: "Review this code thoroughly: {{code}}", tags: ["review"], category: null })).toEqual({ votesReset: true });
    const mine = (await fetchMyPublishedPrompts()).find((p) => p.id === id);
    expect(mine).toMatchObject({ title: "Code review, again", tags: ["review"], status: "active", score: 0, forks: 1 });

    await deletePublishedPrompt(id);
    expect((await fetchMyPublishedPrompts()).find((p) => p.id === id)?.status).toBe("removed");
    expect((await fetchCommunityPrompts({ query: "", sort: "new" })).prompts.map((p) => p.id)).not.toContain(id);
    // A second withdrawal is taken; one of a prompt the service never had counts as done.
    await unpublishPrompt(id);
    const unknown = await unpublishPrompt("00000000-0000-4000-8000-000000000000").then(
      () => null,
      (error: unknown) => error,
    );
    expect(isAlreadyWithdrawn(unknown)).toBe(true);
  });
});
