import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Prompt } from "./lib/data/database";
import { makePrompt } from "./lib/data/records.testutil";
import { fail, ok, SERVICE_SETTINGS_ANSWER, stubService, type Reply } from "./lib/remote/service.testutil";
import type { Team } from "./lib/teams/teams";
import { installFakeShell, resetPage } from "./lib/view.testutil";
import { importTeamPrompt, publishToTeamFromPalette, TEAM_UNAVAILABLE, teamStep, withdrawFromTeamFromPalette } from "./teamFlows";

const CURRENT: Team = { id: "current", name: "Core", myRole: "member", memberCount: 1, promptCount: 0 };

beforeEach(() => installFakeShell(SERVICE_SETTINGS_ANSWER));
afterEach(resetPage);

// The library holds the prompt as the caller hands it over.
function deps(stored?: Prompt) {
  return {
    show: vi.fn(),
    updatePrompt: vi.fn(async () => undefined),
    stored: vi.fn(async (id: string) => (stored?.id === id ? stored : null)),
    teamGone: vi.fn(),
  };
}

describe("publish to team from the palette", () => {
  it("sends the trimmed title, links the prompt without history and confirms", async () => {
    const service = stubService({ "POST /teams/current/prompts": ok({ id: "tp1" }) });
    const prompt = makePrompt({ id: "p", title: "  Brief  ", content: "c", tags: ["x"], category: "Work" });
    const d = deps(prompt);
    await publishToTeamFromPalette(prompt, CURRENT, d);
    expect(service.calls[0].body).toEqual({ title: "Brief", content: "c", tags: ["x"], category: "Work", optionalBlocks: [] });
    expect(d.updatePrompt).toHaveBeenCalledWith("p", { publishedToTeamId: "tp1", teamId: "current" }, true);
    expect(d.show).toHaveBeenCalledWith("Shared to Team!", "confirmation");
  });

  it("refuses a starter prompt without a request", async () => {
    const service = stubService({});
    const starter = makePrompt({ id: "p", category: "Starter: Writing" });
    const d = deps(starter);
    await publishToTeamFromPalette(starter, CURRENT, d);
    expect(service.calls).toEqual([]);
    expect(d.show).toHaveBeenCalledWith("Starter pack prompts cannot be published", "failure");
  });

  it.each([
    ["the service's text", fail(409, "Team library is full"), "Team library is full", false],
    ["the fallback", fail(500), "Failed to share to team", false],
    ["that the team is gone, and asks for the teams again", fail(404, "Team not found"), TEAM_UNAVAILABLE, true],
  ])("a failure shows %s and links nothing", async (_label, reply, text, gone) => {
    stubService({ "POST /teams/current/prompts": reply });
    const prompt = makePrompt({ id: "p" });
    const d = deps(prompt);
    await publishToTeamFromPalette(prompt, CURRENT, d);
    expect(d.updatePrompt).not.toHaveBeenCalled();
    expect(d.show).toHaveBeenCalledWith(text, "failure");
    expect(d.teamGone).toHaveBeenCalledTimes(gone ? 1 : 0);
  });

  it("sends the prompt as stored now, not the older copy it was handed", async () => {
    const service = stubService({ "POST /teams/current/prompts": ok({ id: "tp1" }) });
    const stored = makePrompt({ id: "p", title: "Weekly report", content: "newer text" });
    await publishToTeamFromPalette({ ...stored, content: "older text" }, CURRENT, deps(stored));
    expect((service.calls[0].body as { content: string }).content).toBe("newer text");
  });

  it("publishes nothing for a prompt deleted meanwhile", async () => {
    const service = stubService({});
    const d = deps();
    await publishToTeamFromPalette(makePrompt({ id: "p" }), CURRENT, d);
    expect([service.calls, d.show.mock.calls]).toEqual([[], []]);
  });
});

describe("withdraw from team from the palette", () => {
  const linked = makePrompt({ id: "p", publishedToTeamId: "tp1", teamId: "older-team" });

  const OLDER_TEAM = { id: "older-team", name: "Old", myRole: "member", memberCount: 2, promptCount: 1 };
  it.each([
    ["withdrawn", ok(), ok(OLDER_TEAM), "Removed from Team"],
    ["the copy is gone and the team answers (404)", fail(404, "Prompt not found"), { status: 200, json: { success: true, team: OLDER_TEAM } }, "Removed from Team"],
    ["the team no longer answers (404)", fail(404, "Team not found"), fail(404, "Team not found"), TEAM_UNAVAILABLE],
    ["the team cannot be asked", fail(404, "Prompt not found"), fail(500, "Busy"), "Busy"],
    ["refused", fail(403, "Not allowed"), ok(OLDER_TEAM), "Not allowed"],
    ["a conflict", fail(409, "Removed"), ok(OLDER_TEAM), "Removed"],
  ] as Array<[string, Reply, Reply, string]>)("%s: says %j", async (_label, deleted, team, text) => {
    const service = stubService({ "DELETE /teams/older-team/prompts/tp1": deleted, "GET /teams/older-team": team });
    const d = deps(linked);
    await withdrawFromTeamFromPalette(linked, d);
    // By the team stored on the prompt, not the current one.
    expect(service.calls[0].path).toBe("/teams/older-team/prompts/tp1");
    const cleared = text === "Removed from Team";
    expect(d.show).toHaveBeenCalledWith(text, cleared ? "confirmation" : "failure");
    expect(d.updatePrompt.mock.calls).toEqual(cleared ? [["p", { publishedToTeamId: null, teamId: null }, true]] : []);
    expect(d.teamGone).toHaveBeenCalledTimes(text === TEAM_UNAVAILABLE ? 1 : 0);
  });

  it("follows the links as stored: nothing to do once they are gone", async () => {
    const service = stubService({});
    const d = deps(makePrompt({ id: "p", publishedToTeamId: "tp1" }));
    await withdrawFromTeamFromPalette(linked, d);
    expect([service.calls, d.show.mock.calls]).toEqual([[], []]);
  });
});

describe("import from a team", () => {
  it.each([
    ["tags it team even when it has the tag", { tags: ["team"], category: "Ops" }, { tags: ["team", "team"], category: "Ops" }],
    ["files it under Team without a category", { tags: [], category: null }, { tags: ["team"], category: "Team" }],
    ["files it under Team with an empty category", { tags: ["a"], category: "" }, { tags: ["a", "team"], category: "Team" }],
  ])("%s", async (_label, fields, expected) => {
    const createPrompt = vi.fn(async () => makePrompt({ id: "new" }));
    const show = vi.fn();
    const refresh = vi.fn(async () => undefined);
    expect(await importTeamPrompt(makePrompt({ id: "x", title: "T", ...fields }), { show, createPrompt, refresh })).toBe(true);
    expect(createPrompt).toHaveBeenCalledWith({ title: "T", content: "", optionalBlocks: [], ...expected });
    expect(show).toHaveBeenCalledWith("Imported to My Prompts!", "confirmation");
    expect(refresh).toHaveBeenCalled();
  });

  it("a failed create says so and logs", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const show = vi.fn();
    const ok = await importTeamPrompt(makePrompt({ id: "x" }), { show, createPrompt: vi.fn(async () => Promise.reject(new Error("disk"))), refresh: vi.fn() });
    expect(ok).toBe(false);
    expect(show).toHaveBeenCalledWith("Import failed", "failure");
    expect(error).toHaveBeenCalledWith("Import failed:", expect.any(Error));
  });
});

describe("the save flow's team step", () => {
  const links = { publishedToCommunityId: "c1", publishedToTeamId: null, teamId: null };
  const draft = (fields: Record<string, unknown> = {}) => ({ ...makePrompt({ id: "p", title: " Brief ", content: "c" }), ...fields });
  const choices = (publishToTeam: boolean, wasPublishedToTeam: boolean) => ({ publishToTeam, wasPublishedToTeam, publishToCommunity: false, wasPublishedToCommunity: false });

  it("shares a newly toggled prompt with the current team and answers its links", async () => {
    const service = stubService({ "POST /teams/current/prompts": ok({ id: "tp9" }) });
    const show = vi.fn();
    expect(await teamStep(CURRENT, vi.fn())(draft(), choices(true, false), links, show)).toEqual({ ...links, publishedToTeamId: "tp9", teamId: "current" });
    expect((service.calls[0].body as { title: string }).title).toBe("Brief");
    expect(show).toHaveBeenCalledWith("Shared to Team!", "confirmation");
  });

  it.each([
    ["no current team", null, draft(), choices(true, false)],
    ["a starter prompt", CURRENT, draft({ category: "Starter: Writing" }), choices(true, false)],
    ["nothing toggled", CURRENT, draft(), choices(false, false)],
    ["shared already", CURRENT, draft({ publishedToTeamId: "tp", teamId: "t" }), choices(true, true)],
  ])("%s: no request, links as they were", async (_label, team, record, choice) => {
    const service = stubService({});
    expect(await teamStep(team, vi.fn())(record, choice, links, vi.fn())).toBe(links);
    expect(service.calls).toEqual([]);
  });

  it("withdraws from the team stored on the prompt; a refusal only logs and keeps the links", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const service = stubService({ "DELETE /teams/older/prompts/tp": [fail(403, "No"), ok()] });
    const record = draft({ publishedToTeamId: "tp", teamId: "older" });
    const before = { ...links, publishedToTeamId: "tp", teamId: "older" };
    const show = vi.fn();
    expect(await teamStep(CURRENT, vi.fn())(record, choices(false, true), before, show)).toBe(before);
    expect(show).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith("Failed to unpublish from team:", expect.anything());
    expect(await teamStep(CURRENT, vi.fn())(record, choices(false, true), before, show)).toEqual({ ...before, publishedToTeamId: null, teamId: null });
    expect(show).toHaveBeenCalledWith("Removed from Team", "confirmation");
    expect(service.calls).toHaveLength(2);
  });

  it("a team gone keeps the links, says so and asks for the teams again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    stubService({ "DELETE /teams/older/prompts/tp": fail(404, "Team not found"), "GET /teams/older": fail(404, "Team not found") });
    const before = { ...links, publishedToTeamId: "tp", teamId: "older" };
    const show = vi.fn();
    const teamGone = vi.fn();
    expect(await teamStep(CURRENT, teamGone)(draft({ publishedToTeamId: "tp", teamId: "older" }), choices(false, true), before, show)).toBe(before);
    expect(show).toHaveBeenCalledWith(TEAM_UNAVAILABLE, "failure");
    expect(teamGone).toHaveBeenCalledOnce();
  });

  it("a failed share logs and shows the service's text", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    stubService({ "POST /teams/current/prompts": fail(409, "Team library is full") });
    const show = vi.fn();
    expect(await teamStep(CURRENT, vi.fn())(draft(), choices(true, false), links, show)).toBe(links);
    expect(show).toHaveBeenCalledWith("Team library is full", "failure");
  });
});
