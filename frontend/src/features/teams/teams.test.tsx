import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTH_STORAGE_KEYS } from "../../lib/remote/authStorage";
import { CommunityAuthProvider } from "../../lib/remote/CommunityAuth";
import { fail, ok, SERVICE_SETTINGS_ANSWER, stubService, type Reply } from "../../lib/remote/service.testutil";
import type { Team, TeamMember, TeamPrompt, TeamRole } from "../../lib/teams/teams";
import { flush, installFakeShell, resetPage } from "../../lib/view.testutil";
import { TeamLibraryView } from "./TeamLibraryView";
import { TeamSettingsView } from "./TeamSettingsView";

const ME = { id: "me", displayName: "Me", maskedEmail: "m***@x.com" };
const team = (myRole: TeamRole): Team => ({ id: "t1", name: "Design Team", myRole, memberCount: 7, promptCount: 2 });
const teamPrompt = (id: string, authorId: string, fields: Partial<TeamPrompt> = {}): TeamPrompt => ({
  id, title: `Prompt ${id}`, content: "content", tags: [], category: null, optionalBlocks: [], authorId, authorDisplayName: "", authorEmail: `${authorId}@x.com`, ...fields,
});
const MEMBERS: TeamMember[] = [
  { userId: "owner", email: "owner@x.com", displayName: "Olga", role: "owner" },
  { userId: "adm", email: "adm@x.com", displayName: "", role: "admin" },
  { userId: "mem", email: "mem@x.com", displayName: "Max", role: "member" },
];

let confirmAnswer: boolean;
beforeEach(() => {
  installFakeShell(SERVICE_SETTINGS_ANSWER);
  confirmAnswer = true;
  vi.spyOn(window, "confirm").mockImplementation(() => Promise.resolve(confirmAnswer) as unknown as boolean);
  vi.spyOn(window, "alert").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(resetPage);

function signIn() {
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(ME));
}

const q = (selector: string) => document.querySelector(selector);
const membersRow = () => [...document.querySelectorAll(".team-info-row")].find((row) => row.querySelector(".label")?.textContent === "Members")?.querySelector(".value")?.textContent;
const qa = (selector: string) => [...document.querySelectorAll(selector)];

async function library(routes: Record<string, Reply | Reply[]>) {
  const service = stubService({ "GET /auth/me": ok(ME), ...routes });
  const props = { onBack: vi.fn(), onImport: vi.fn(), onManageTeam: vi.fn(), onShowLoginModal: vi.fn() };
  render(
    <CommunityAuthProvider>
      <TeamLibraryView {...props} />
    </CommunityAuthProvider>,
  );
  await flush();
  await flush();
  return { service, props };
}

async function settings(role: TeamRole, routes: Record<string, Reply | Reply[]> = {}, initial: Team | null = team(role)) {
  const service = stubService({ "GET /auth/me": ok(ME), "GET /teams/t1": ok(team(role)), "GET /teams/t1/members": ok(MEMBERS), ...routes });
  const props = { onBack: vi.fn(), onTeamCreated: vi.fn() };
  render(
    <CommunityAuthProvider>
      <TeamSettingsView team={initial} {...props} />
    </CommunityAuthProvider>,
  );
  await flush();
  return { service, props };
}

describe("TeamLibraryView", () => {
  it("signed out: the sign-in panel, and no request for teams", async () => {
    const { service, props } = await library({});
    expect(screen.getByText("Sign in Required")).toBeTruthy();
    fireEvent.click(screen.getByText("Sign In"));
    expect(props.onShowLoginModal).toHaveBeenCalled();
    expect(service.callsTo("GET /teams")).toEqual([]);
  });

  it.each([
    ["no team", ok([]), null],
    ["a failed load", fail(500, "Database unavailable"), "Database unavailable"],
  ])("%s: the creation panel, with the load's error above it", async (_label, reply, error) => {
    signIn();
    const { props } = await library({ "GET /teams": reply });
    expect(screen.getByText("Create Your Team")).toBeTruthy();
    expect(q(".team-error")?.textContent ?? null).toBe(error);
    fireEvent.click(screen.getByText("Create Team"));
    expect(props.onManageTeam).toHaveBeenCalledWith(null);
  });

  it("shows the first team's prompts as text, cut at 200 code units, and imports a local copy", async () => {
    signIn();
    const long = "<b>x</b>".repeat(30);
    await library({
      "GET /teams": ok([team("member"), { ...team("owner"), id: "t2", name: "Other" }]),
      "GET /teams/t1/prompts": ok([teamPrompt("p1", "ann", { content: long, tags: ["a", "b"], authorDisplayName: "Ann" }), teamPrompt("p2", "bob")]),
    });
    expect(q(".team-name")!.textContent).toBe("Design Team");
    const cards = qa(".team-prompt-card");
    expect(cards.map((c) => c.querySelector(".team-prompt-author")!.textContent)).toEqual(["by Ann", "by bob@x.com"]);
    expect(cards[0].querySelector(".team-prompt-preview")!.textContent).toBe(`${long.slice(0, 200)}...`);
    expect(cards[0].querySelector("b")).toBeNull();
    expect(qa(".team-prompt-tag").map((t) => t.textContent)).toEqual(["a", "b"]);
  });

  it("no prompts: the empty hint; a failed prompt load only logs", async () => {
    signIn();
    await library({ "GET /teams": ok([team("owner")]), "GET /teams/t1/prompts": fail(500) });
    expect(screen.getByText("No prompts shared yet.")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Failed to load team prompts:", expect.anything());
  });

  it.each([
    ["owner", true, ["mine", "theirs"]],
    ["admin", true, ["mine", "theirs"]],
    ["member", false, ["mine"]],
  ] as const)("an %s sees the gear: %s, and delete on: %j", async (role, gear, deletable) => {
    signIn();
    await library({ "GET /teams": ok([team(role)]), "GET /teams/t1/prompts": ok([teamPrompt("mine", "me"), teamPrompt("theirs", "else")]) });
    expect(q('button[title="Team Settings"]') !== null).toBe(gear);
    const withDelete = qa(".team-prompt-card").filter((c) => c.querySelector('[title="Delete prompt"]')).map((c) => c.querySelector(".team-prompt-title")!.textContent);
    expect(withDelete).toEqual(deletable.map((id) => `Prompt ${id}`));
  });

  it("import hands over a new unlinked prompt", async () => {
    signIn();
    const { props } = await library({ "GET /teams": ok([team("member")]), "GET /teams/t1/prompts": ok([teamPrompt("p1", "x", { tags: ["team"], category: "Ops" })]) });
    fireEvent.click(screen.getByTitle("Import to my prompts"));
    const copy = props.onImport.mock.calls[0][0];
    expect(copy).toMatchObject({ title: "Prompt p1", tags: ["team"], category: "Ops", usageCount: 0, isPinned: false, teamId: null, publishedToTeamId: null });
    expect(copy.id).not.toBe("p1");
  });

  it("deletes only after a yes; a failure goes to the message box and keeps the card", async () => {
    signIn();
    const { service } = await library({
      "GET /teams": ok([team("owner")]),
      "GET /teams/t1/prompts": ok([teamPrompt("p1", "x")]),
      "DELETE /teams/t1/prompts/p1": [fail(500), ok()],
    });
    confirmAnswer = false;
    await act(async () => fireEvent.click(screen.getByTitle("Delete prompt")));
    expect(service.callsTo("DELETE /teams/t1/prompts/p1")).toHaveLength(0);
    confirmAnswer = true;
    await act(async () => fireEvent.click(screen.getByTitle("Delete prompt")));
    expect(window.alert).toHaveBeenCalledWith("Failed to delete prompt");
    expect(qa(".team-prompt-card")).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByTitle("Delete prompt")));
    expect(window.confirm).toHaveBeenCalledWith("Delete this prompt from the team library?");
    expect(qa(".team-prompt-card")).toHaveLength(0);
  });
});

describe("TeamSettingsView", () => {
  it.each([
    // viewer, Add Member, role selects on rows, badges on non-owner rows, remove buttons
    ["owner", true, 2, 0, 2],
    ["admin", true, 0, 2, 2],
    ["member", false, 0, 2, 0],
  ] as const)("an %s: add %s, %i role choices, %i badges, %i remove buttons", async (role, add, selects, badges, removes) => {
    await settings(role);
    expect(screen.queryByText("Add Member") !== null).toBe(add);
    expect(qa(".member-row .role-select")).toHaveLength(selects);
    expect(qa(".member-row .role-badge:not(.owner)")).toHaveLength(badges);
    expect(qa('.member-row [title="Remove member"]')).toHaveLength(removes);
    // Nobody changes or removes the owner.
    expect(qa(".member-row")[0].querySelector(".role-badge.owner")!.textContent).toContain("Owner");
    expect(qa(".member-row")[0].querySelector("select, [title='Remove member']")).toBeNull();
  });

  it("shows the team's information and the member names", async () => {
    await settings("admin");
    // The service counted 7; the row says how many the list holds, as the heading does.
    expect(qa(".team-info-row .value").map((v) => v.textContent)).toEqual(["Design Team", "3", "2", " Admin"]);
    expect(screen.getByText("Members (3)")).toBeTruthy();
    expect(qa(".member-row").map((r) => [r.querySelector(".member-name")!.textContent, r.querySelector(".member-email")?.textContent ?? null])).toEqual([
      ["Olga", "owner@x.com"],
      ["adm@x.com", null],
      ["Max", "mem@x.com"],
    ]);
  });

  it("a failed load shows its error", async () => {
    await settings("owner", { "GET /teams/t1/members": fail(403, "Not a member") });
    expect(q(".team-settings-error")!.textContent).toBe("Not a member");
  });

  it("creates a team from the trimmed name and hands it over; a failure shows in the form", async () => {
    const { service, props } = await settings("owner", { "POST /teams": [fail(400), ok(team("owner"))] }, null);
    const button = () => screen.getByRole("button", { name: /Create Team|Creating/ }) as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("e.g., My Company"), { target: { value: "  Design Team " } });
    await act(async () => fireEvent.click(button()));
    expect(q(".form-error")!.textContent).toBe("Failed to create team");
    await act(async () => fireEvent.click(button()));
    await flush();
    expect(service.callsTo("POST /teams")[1].body).toEqual({ name: "Design Team" });
    expect(props.onTeamCreated).toHaveBeenCalledWith(team("owner"));
    expect(screen.getByText("Team Information")).toBeTruthy();
  });

  it("adds a member with the chosen role; Cancel clears the address", async () => {
    const added: TeamMember = { userId: "new", email: "new@x.com", displayName: "", role: "admin" };
    const { service } = await settings("owner", { "POST /teams/t1/members": [fail(409, "Already a member"), ok(added)] });
    fireEvent.click(screen.getByText("Add Member"));
    fireEvent.change(screen.getByPlaceholderText("Email address"), { target: { value: " new@x.com " } });
    fireEvent.change(screen.getByLabelText("Role"), { target: { value: "admin" } });
    await act(async () => fireEvent.click(screen.getByText("Add")));
    expect(q(".team-settings-error")!.textContent).toBe("Already a member");
    await act(async () => fireEvent.click(screen.getByText("Add")));
    expect(service.callsTo("POST /teams/t1/members")[1].body).toEqual({ email: "new@x.com", role: "admin" });
    expect(screen.getByText("Members (4)")).toBeTruthy();
    expect(membersRow()).toBe("4");
    expect(q(".add-member-form")).toBeNull();
    fireEvent.click(screen.getByText("Add Member"));
    fireEvent.change(screen.getByPlaceholderText("Email address"), { target: { value: "x" } });
    fireEvent.click(screen.getByText("Cancel"));
    fireEvent.click(screen.getByText("Add Member"));
    expect((screen.getByPlaceholderText("Email address") as HTMLInputElement).value).toBe("");
  });

  it("changes a role; a failure goes to the message box and keeps the role", async () => {
    await settings("owner", { "PATCH /teams/t1/members/mem": [fail(500), ok()] });
    const select = () => screen.getByLabelText("Role of Max") as HTMLSelectElement;
    await act(async () => fireEvent.change(select(), { target: { value: "admin" } }));
    expect(window.alert).toHaveBeenCalledWith("Failed to update role");
    expect(select().value).toBe("member");
    await act(async () => fireEvent.change(select(), { target: { value: "admin" } }));
    expect(select().value).toBe("admin");
  });

  it("removes a member only after a yes", async () => {
    const { service } = await settings("admin", { "DELETE /teams/t1/members/adm": ok() });
    const removeAdmin = () => qa(".member-row")[1].querySelector<HTMLButtonElement>('[title="Remove member"]')!;
    confirmAnswer = false;
    await act(async () => fireEvent.click(removeAdmin()));
    expect(service.callsTo("DELETE /teams/t1/members/adm")).toHaveLength(0);
    confirmAnswer = true;
    await act(async () => fireEvent.click(removeAdmin()));
    expect(window.confirm).toHaveBeenLastCalledWith("Remove adm@x.com from the team?");
    expect(qa(".member-row")).toHaveLength(2);
    expect(membersRow()).toBe("2");
  });
});

describe("Escape in the team views", () => {
  const escape = () => act(() => void fireEvent.keyDown(window, { key: "Escape" }));

  it("leaves the library", async () => {
    signIn();
    const { props } = await library({ "GET /teams": ok([team("member")]), "GET /teams/t1/prompts": ok([]) });
    escape();
    expect(props.onBack).toHaveBeenCalledOnce();
  });

  it("closes the add-member form first, then leaves the settings", async () => {
    const { props } = await settings("owner");
    fireEvent.click(screen.getByText("Add Member"));
    escape();
    expect([q(".add-member-form"), props.onBack.mock.calls.length]).toEqual([null, 0]);
    escape();
    expect(props.onBack).toHaveBeenCalledOnce();
  });

  it("leaves the creation of a team", async () => {
    const { props } = await settings("owner", {}, null);
    escape();
    expect(props.onBack).toHaveBeenCalledOnce();
  });
});
