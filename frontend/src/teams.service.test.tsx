// Teams against the real quillora-service, from libraries in real SQLite files: what a member's
// withdrawal does once the copy or the membership is gone, and a team made in the app used at once.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { AppProviders } from "./AppProviders";
import { asAccount, signInAccount, signInHere, startDevice, type Account, type Device, type DeviceSession } from "./devices.testutil";
import { preloadViews } from "./lazyViews";
import { getPrompt, insertPrompt, type Prompt } from "./lib/data/database";
import { serviceProgram, startRealService, type RealService } from "./lib/remote/realService.testutil";
import { addTeamMember, createTeam, deleteTeamPrompt, getTeam, listTeamPrompts, listTeams, removeTeamMember, type Team } from "./lib/teams/teams";
import { giveWindowSize } from "./lib/view.testutil";
import { publishToTeamFromPalette, TEAM_UNAVAILABLE, withdrawFromTeamFromPalette } from "./teamFlows";

const program = serviceProgram();
const CONTENT = "List the open questions of this sprint, one line each.";
const teamLinks = async (id: string) => {
  const stored = (await getPrompt(id))!;
  return [stored.publishedToTeamId, stored.teamId];
};

describe.skipIf(!program)("teams against quillora-service", () => {
  let service: RealService;
  let ana: Account;
  let bob: Account;

  beforeAll(async () => {
    await preloadViews();
    service = await startRealService(program!);
  }, 60_000);
  afterAll(() => service?.stop());
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  describe("a member's withdrawal", () => {
    let device: Device;
    let team: Team;

    beforeAll(async () => {
      device = await startDevice(service);
      ana = await signInAccount(service, "ana@example.com");
      bob = await signInAccount(service, "bob@example.com");
      await device.run(async () => signInHere(bob));
      team = await asAccount(ana, () => createTeam("Core"));
      await asAccount(ana, () => addTeamMember(team.id, "bob@example.com"));
    }, 60_000);
    afterAll(() => device?.stop());

    function deps(current: () => DeviceSession) {
      return { show: vi.fn(), updatePrompt: current().store.updatePrompt, stored: getPrompt, teamGone: vi.fn() };
    }

    it("clears the link only when the copy itself is gone; a team gone keeps it and says so", async () => {
      await device.run(async (current) => {
        const d = deps(current);
        const shared: Prompt[] = [];
        for (const title of ["Deleted in the library", "Kept in the team"]) {
          const prompt = await current().store.createPrompt({ title, content: CONTENT, tags: [] });
          await publishToTeamFromPalette(prompt, team, d);
          shared.push((await getPrompt(prompt.id))!);
        }
        const [deleted, kept] = shared;
        expect(kept.teamId).toBe(team.id);

        // The owner deletes one copy in the team library: withdrawing it is done already.
        await asAccount(ana, () => deleteTeamPrompt(team.id, deleted.publishedToTeamId!));
        await withdrawFromTeamFromPalette(deleted, d);
        expect(await teamLinks(deleted.id)).toEqual([null, null]);
        expect(d.show).toHaveBeenLastCalledWith("Removed from Team", "confirmation");

        // The owner removes the member: the team no longer answers, and its copy stays there.
        await asAccount(ana, () => removeTeamMember(team.id, bob.user.id));
        await withdrawFromTeamFromPalette(kept, d);
        expect(await teamLinks(kept.id)).toEqual([kept.publishedToTeamId, team.id]);
        expect(d.show).toHaveBeenLastCalledWith(TEAM_UNAVAILABLE, "failure");
        expect((await asAccount(ana, () => listTeamPrompts(team.id))).map((copy) => copy.id)).toEqual([kept.publishedToTeamId]);

        // Publishing to it says the same and links nothing.
        const another = await current().store.createPrompt({ title: "After the removal", content: CONTENT, tags: [] });
        await publishToTeamFromPalette(another, team, d);
        expect(await teamLinks(another.id)).toEqual([null, null]);
        expect(d.show).toHaveBeenLastCalledWith(TEAM_UNAVAILABLE, "failure");
        expect(d.teamGone).toHaveBeenCalledTimes(2);
      });
    });
  });

  describe("in the app", () => {
    let device: Device;
    let cara: Account;

    beforeAll(async () => {
      device = await startDevice(service);
      cara = await signInAccount(service, "cara@example.com");
    }, 60_000);
    afterAll(() => device?.stop());

    const WAIT = { timeout: 10_000 };
    const q = (selector: string) => document.querySelector<HTMLElement>(selector);
    const escape = () => act(() => void fireEvent.keyDown(window, { key: "Escape" }));
    const membersRow = () => within(screen.getByText("Members").closest(".team-info-row") as HTMLElement).getByText(/^\d+$/).textContent;

    const actionsTrigger = async (title: string) =>
      within((await screen.findByText(title, {}, WAIT)).closest(".prompt-item") as HTMLElement).getByLabelText("Actions");
    /** The entries of a prompt's actions menu, opened and closed again. */
    async function actions(title: string) {
      fireEvent.click(await actionsTrigger(title));
      const entries = [...document.querySelectorAll(".prompt-actions-dropdown button")].map((button) => button.textContent);
      fireEvent.click(await actionsTrigger(title));
      return entries;
    }

    async function openApp(account: Account) {
      device.activate();
      signInHere(account);
      localStorage.setItem("hasSeenOnboarding", "true");
      localStorage.setItem("lastSeenVersion", "0.6.0");
      giveWindowSize();
      vi.spyOn(console, "log").mockImplementation(() => undefined);
      render(
        <AppProviders>
          <App />
        </AppProviders>,
      );
      await waitFor(() => expect(q(".palette")).not.toBeNull(), WAIT);
    }

    it("shares to a team made in the app at once; the member count follows the list; Escape leaves", async () => {
      device.activate();
      const { id } = await insertPrompt({ title: "Sprint questions", content: CONTENT, tags: [] });
      vi.spyOn(window, "confirm").mockImplementation(() => Promise.resolve(true) as unknown as boolean);
      await openApp(cara);
      expect(await actions("Sprint questions")).not.toContain("Publish to Team");

      fireEvent.click(screen.getByLabelText("Options"));
      fireEvent.click(screen.getByText("Team Library"));
      fireEvent.click(await screen.findByRole("button", { name: "Create Team" }, WAIT));
      fireEvent.change(screen.getByPlaceholderText("e.g., My Company"), { target: { value: "Platform" } });
      fireEvent.click(screen.getByRole("button", { name: "Create Team" }));
      await screen.findByText("Members (1)", {}, WAIT);
      const [team] = await listTeams();

      fireEvent.click(screen.getByText("Add Member"));
      fireEvent.change(screen.getByPlaceholderText("Email address"), { target: { value: "dan@example.com" } });
      fireEvent.click(screen.getByRole("button", { name: "Add" }));
      await screen.findByText("Members (2)", {}, WAIT);
      expect([membersRow(), (await getTeam(team.id)).memberCount]).toEqual(["2", 2]);
      fireEvent.click(screen.getByTitle("Remove member"));
      await screen.findByText("Members (1)", {}, WAIT);
      expect([membersRow(), (await getTeam(team.id)).memberCount]).toEqual(["1", 1]);

      await escape();
      await screen.findByText("Team Library", {}, WAIT);
      await escape();
      await waitFor(() => expect(q(".palette")).not.toBeNull(), WAIT);
      await waitFor(async () => expect(await actions("Sprint questions")).toContain("Publish to Team"), WAIT);
      fireEvent.click(await actionsTrigger("Sprint questions"));
      fireEvent.click(screen.getByText("Publish to Team"));
      await screen.findByText("Shared to Team!", {}, WAIT);
      const [copy] = await listTeamPrompts(team.id);
      expect(await teamLinks(id)).toEqual([copy.id, team.id]);
    });

    it("a removed member no longer sees Publish to Team once the window is shown again", async () => {
      const eve = await signInAccount(service, "eve@example.com");
      const team = await asAccount(cara, () => createTeam("Support"));
      await asAccount(cara, () => addTeamMember(team.id, "eve@example.com"));
      device.activate();
      await insertPrompt({ title: "Support answers", content: CONTENT, tags: [] });
      await openApp(eve);
      await waitFor(async () => expect(await actions("Support answers")).toContain("Publish to Team"), WAIT);

      await asAccount(cara, () => removeTeamMember(team.id, eve.user.id));
      vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
      await waitFor(async () => expect(await actions("Support answers")).not.toContain("Publish to Team"), WAIT);
    });
  });
});
