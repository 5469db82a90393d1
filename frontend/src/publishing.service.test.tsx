// Publishing against the real quillora-service, from libraries in real SQLite files: two devices of
// one person, one of them still holding an older text when it publishes.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { publishFromPalette, unlinkUnpublished, withdrawFromPalette } from "./communityFlows";
import { signInAccount, signInHere, startDevice, type Account, type Device, type DeviceSession } from "./devices.testutil";
import { getPrompt, type Prompt, type PromptPatch } from "./lib/data/database";
import { fetchCommunityPrompt } from "./lib/remote/community";
import { serviceProgram, startRealService, type RealService } from "./lib/remote/realService.testutil";
import { createTeam, listTeamPrompts, type Team } from "./lib/teams/teams";
import { publishToTeamFromPalette, withdrawFromTeamFromPalette } from "./teamFlows";

const program = serviceProgram();

const OLD = "Summarise this week's work for the team, in five lines.";
const NEW = "Summarise this week's work for the team, in three lines, with one risk.";
const later = () => new Promise((resolve) => setTimeout(resolve, 5));

describe.skipIf(!program)("publishing from a library against quillora-service", () => {
  let service: RealService;
  let deviceA: Device;
  let deviceB: Device;
  let ana: Account;
  let team: Team;

  beforeAll(async () => {
    service = await startRealService(program!);
    deviceA = await startDevice(service);
    deviceB = await startDevice(service);
    ana = await signInAccount(service, "ana@example.com");
    for (const device of [deviceA, deviceB]) await device.run(async () => signInHere(ana));
    team = await deviceA.run(() => createTeam("Core"));
  }, 60_000);
  afterAll(() => {
    deviceA?.stop();
    deviceB?.stop();
    service?.stop();
  });

  // One sync round as the controller runs it: the library pushed, the answer merged into the store.
  async function round(current: () => DeviceSession) {
    const { prompts } = await current().sync.sync(current().store.prompts);
    await current().store.mergeSyncedPrompts(prompts);
  }

  function deps(current: () => DeviceSession) {
    return {
      show: vi.fn(),
      updatePrompt: current().store.updatePrompt,
      stored: getPrompt,
      teamGone: vi.fn(),
      signedIn: true,
      waitForSignIn: vi.fn(),
    };
  }

  type Deps = ReturnType<typeof deps>;
  const inMemory = (current: () => DeviceSession, id: string) => current().store.prompts.find((prompt) => prompt.id === id)!;

  it.each<[string, (prompt: Prompt, d: Deps) => Promise<void>, (prompt: Prompt) => Promise<string>]>([
    ["the community", publishFromPalette, async (prompt) => (await fetchCommunityPrompt(prompt.publishedToCommunityId!)).content],
    [
      "a team",
      (prompt, d) => publishToTeamFromPalette(prompt, team, d),
      async (prompt) => (await listTeamPrompts(team.id)).find((copy) => copy.id === prompt.publishedToTeamId)!.content,
    ],
  ])("publishing to %s from a stale copy keeps the newer edit made elsewhere", async (_target, publish, publishedContent) => {
    const id = await deviceA.run(async (current) => {
      const created = await current().store.createPrompt({ title: "Weekly report", content: OLD, tags: ["work"] });
      await round(current);
      return created.id;
    });
    await deviceB.run(round);
    await later();
    await deviceB.run(async (current) => {
      await current().store.updatePrompt(id, { content: NEW });
      await round(current);
    });

    await deviceA.run(async (current) => {
      const stale = inMemory(current, id);
      expect(stale.content).toBe(OLD);
      const d = deps(current);
      await publish(stale, d);
      const published = (await getPrompt(id))!;
      // What this library held is what went out, and publishing is no edit.
      expect(await publishedContent(published)).toBe(OLD);
      expect([published.updatedAt, inMemory(current, id).updatedAt]).toEqual([stale.updatedAt, stale.updatedAt]);
      await round(current);
      const merged = (await getPrompt(id))!;
      expect(merged.content).toBe(NEW);
      expect([merged.publishedToCommunityId, merged.publishedToTeamId]).toEqual([published.publishedToCommunityId, published.publishedToTeamId]);
    });
    await deviceB.run(async (current) => {
      await round(current);
      expect((await getPrompt(id))!.content).toBe(NEW);
    });
  });

  it("publishes the prompt as stored, not the older copy the palette handed over", async () => {
    await deviceA.run(async (current) => {
      const { id } = await current().store.createPrompt({ title: "Release notes", content: OLD, tags: [] });
      const handed = inMemory(current, id);
      await current().store.updatePrompt(id, { content: NEW });
      await publishFromPalette(handed, deps(current));
      const stored = (await getPrompt(id))!;
      expect((await fetchCommunityPrompt(stored.publishedToCommunityId!)).content).toBe(NEW);
    });
  });

  const links = (prompt: Prompt) => [prompt.publishedToCommunityId, prompt.publishedToTeamId, prompt.teamId];
  type Change = (prompt: Prompt, d: Deps, current: () => DeviceSession) => Promise<unknown>;
  const publishBoth: Change = async (prompt, d) => {
    await publishFromPalette(prompt, d);
    await publishToTeamFromPalette(prompt, team, d);
  };
  const withdrawBoth: Change = async (prompt, d) => {
    await withdrawFromPalette(prompt, d);
    await withdrawFromTeamFromPalette(prompt, d);
  };
  const update = (patch: (prompt: Prompt) => PromptPatch): Change => (prompt, _d, current) => current().store.updatePrompt(prompt.id, patch(prompt), true);
  const unlink: Change = (prompt, _d, current) => unlinkUnpublished(current().store.prompts, prompt.publishedToCommunityId!, current().store.updatePrompt);
  const NONE = () => [null, null, null];

  it.each<[string, Change | null, Change, (start: Prompt) => unknown[], boolean]>([
    ["publishing to the community and a team", null, publishBoth, () => [expect.any(String), expect.any(String), team.id], false],
    ["withdrawing from both", publishBoth, withdrawBoth, NONE, false],
    ["the save flow's links, unchanged", publishBoth, update((p) => ({ publishedToCommunityId: p.publishedToCommunityId, publishedToTeamId: p.publishedToTeamId, teamId: p.teamId })), links, false],
    ["the save flow's links, cleared", publishBoth, update(() => ({ publishedToCommunityId: null, publishedToTeamId: null, teamId: null })), NONE, false],
    ["an unlink after a deletion in the community view", publishBoth, unlink, (p) => [null, p.publishedToTeamId, p.teamId], false],
    ["a link with another field, which is an edit", publishBoth, update(() => ({ teamId: null, tags: ["edited"] })), (p) => [p.publishedToCommunityId, p.publishedToTeamId, null], true],
  ])("%s: updatedAt changes only for an edit", async (_label, before, change, expected, stamped) => {
    await deviceA.run(async (current) => {
      const { id } = await current().store.createPrompt({ title: "Standup notes", content: OLD, tags: [] });
      if (before) await before(inMemory(current, id), deps(current), current);
      const start = (await getPrompt(id))!;
      await later();
      await change(start, deps(current), current);
      const stored = (await getPrompt(id))!;
      expect(links(stored)).toEqual(expected(start));
      expect(stored.updatedAt > start.updatedAt).toBe(stamped);
      expect(inMemory(current, id).updatedAt > start.updatedAt).toBe(stamped);
    });
  });
});
