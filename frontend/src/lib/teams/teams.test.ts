import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AUTH_STORAGE_KEYS } from "../remote/authStorage";
import { CommunityApiError } from "../remote/client";
import { fail, ok, SERVICE_SETTINGS_ANSWER, stubService } from "../remote/service.testutil";
import { installFakeShell, resetPage } from "../view.testutil";
import { addTeamMember, deleteTeamPrompt, publishTeamPrompt, removeTeamMember, teamsRequest, updateTeamMemberRole } from "./teams";

beforeEach(() => installFakeShell(SERVICE_SETTINGS_ANSWER));
afterEach(resetPage);

describe("teamsRequest", () => {
  it.each([
    ["teams beside data", { teams: [{ id: "t" }], data: { other: 1 } }, [{ id: "t" }]],
    ["team before members", { members: [], team: { id: "t" } }, { id: "t" }],
    ["an empty list counts", { members: [], data: "x" }, []],
    ["an empty record counts", { prompt: {}, data: "x" }, {}],
    ["0 is skipped", { member: 0, data: "d" }, "d"],
    ["false is skipped", { team: false, data: "d" }, "d"],
    ['"" is skipped', { prompts: "", data: "d" }, "d"],
    ["null is skipped", { team: null, data: "d" }, "d"],
    ["nothing", { data: null }, undefined],
  ])("%s", async (_label, fields, payload) => {
    stubService({ "GET /teams": { status: 200, json: { success: true, ...fields } } });
    expect(await teamsRequest("/teams")).toEqual(payload);
  });

  it("sends the token when stored, and fails with the service's text, the fallback or a status to tell", async () => {
    localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
    const service = stubService({ "GET /teams": [fail(403, "Not a member"), fail(500), { status: 200, json: { success: false } }, { status: 200, text: "oops" }] });
    const failure = await teamsRequest("/teams").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommunityApiError);
    expect([(failure as CommunityApiError).message, (failure as CommunityApiError).status]).toEqual(["Not a member", 403]);
    await expect(teamsRequest("/teams")).rejects.toThrow("API request failed");
    await expect(teamsRequest("/teams")).rejects.toThrow("API request failed");
    await expect(teamsRequest("/teams")).rejects.toThrow(new SyntaxError("Invalid server response"));
    expect(service.calls[0].headers).toMatchObject({ Authorization: "Bearer tok", "Content-Type": "application/json" });
  });

  it("puts ids into paths as encoded segments, with the bodies of the table", async () => {
    const service = stubService({
      "POST /teams/a%2Fb/members": ok({ userId: "u" }),
      "PATCH /teams/a%2Fb/members/u%3F1": ok(),
      "DELETE /teams/a%2Fb/members/u%3F1": ok(),
      "POST /teams/a%2Fb/prompts": ok({ id: "tp" }),
      "DELETE /teams/a%2Fb/prompts/..%2Fx": ok(),
    });
    await addTeamMember("a/b", "x@y.z");
    await updateTeamMemberRole("a/b", "u?1", "admin");
    await removeTeamMember("a/b", "u?1");
    const prompt = { title: "T", content: "C", tags: [], category: null, optionalBlocks: [], extra: 1 };
    expect(await publishTeamPrompt("a/b", prompt)).toEqual({ id: "tp" });
    await deleteTeamPrompt("a/b", "../x");
    expect(service.calls.map((c) => [c.method, c.path, c.body])).toEqual([
      ["POST", "/teams/a%2Fb/members", { email: "x@y.z", role: "member" }],
      ["PATCH", "/teams/a%2Fb/members/u%3F1", { role: "admin" }],
      ["DELETE", "/teams/a%2Fb/members/u%3F1", undefined],
      ["POST", "/teams/a%2Fb/prompts", { title: "T", content: "C", tags: [], category: null, optionalBlocks: [] }],
      ["DELETE", "/teams/a%2Fb/prompts/..%2Fx", undefined],
    ]);
  });
});
