import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppConfigProvider } from "../../lib/remote/AppConfig";
import { AppUpdateContext, INITIAL_APP_UPDATE } from "../../lib/remote/appUpdate";
import { AUTH_STORAGE_KEYS } from "../../lib/remote/authStorage";
import { CommunityAuthProvider } from "../../lib/remote/CommunityAuth";
import type { CommunityPromptDetails, PublishedPrompt } from "../../lib/remote/community";
import { fail, ok, SERVICE_SETTINGS_ANSWER, stubService, type Reply } from "../../lib/remote/service.testutil";
import { installFakeShell, resetPage } from "../../lib/view.testutil";
import { editChanges, editProblem, formOf } from "./cardRules";
import { clearCommunityCache } from "./communityCache";
import { CommunityView, type CommunityViewProps } from "./CommunityView";
import { MyPublishedCard } from "./MyPublishedCard";
import { PromptCard } from "./PromptCard";
import { APP_VERSION } from "../../lib/version.testutil";

const USER = { id: "u1", displayName: "Ana", maskedEmail: "a***@example.com" };
const card = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: `Title ${id}`, contentPreview: `Preview ${id}`, tags: [], score: 0, upvotes: 0, downvotes: 0, forks: 0, ...extra });
const details = (id: string): CommunityPromptDetails => ({ id, title: `Title ${id}`, content: "Use {{x}}", tags: ["t"], category: null, optionalBlocks: [], score: 0, upvotes: 0, downvotes: 0 });
const mine = (id: string, extra: Partial<PublishedPrompt> = {}): PublishedPrompt => ({
  id,
  title: `Mine ${id}`,
  content: "My published content",
  tags: ["one", "two"],
  category: "Dev",
  status: "active",
  score: 2,
  upvotes: 3,
  downvotes: 1,
  forks: 5,
  ...extra,
});
const listPage = (cards: unknown[], cursor: string | null = null, hasMore = false): Reply => ({ status: 200, json: { success: true, data: cards, cursor, hasMore } });

function signIn() {
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(USER));
}

function setup(routes: Parameters<typeof stubService>[0], options: { updateRequired?: boolean; voting?: boolean } = {}) {
  const flags = { communityVotingEnabled: options.voting ?? true, updatesEnabled: true };
  const service = stubService({
    "GET /app-config": ok({ flags }),
    "GET /auth/me": ok(USER),
    "GET /community/categories": ok(["Dev", "Writing"]),
    "GET /community/me/votes?*": ok({}),
    "GET /community/prompts?*": listPage([card("a"), card("b")]),
    ...routes,
  });
  const props: CommunityViewProps = {
    onBack: vi.fn(),
    onImport: vi.fn(async () => true),
    onShowLoginModal: vi.fn(),
    onSelectPrompt: vi.fn(),
    onPromptUnpublished: vi.fn(),
  };
  const update = { ...INITIAL_APP_UPDATE, isChecking: false, updateRequired: options.updateRequired ?? false };
  render(
    <AppConfigProvider>
      <CommunityAuthProvider>
        <AppUpdateContext.Provider value={update}>
          <CommunityView {...props} />
        </AppUpdateContext.Provider>
      </CommunityAuthProvider>
    </AppConfigProvider>,
  );
  return { service, props };
}

const cards = () => [...document.querySelectorAll(".community-card")];
const cardOf = (title: string) => screen.getByText(title).closest<HTMLElement>(".community-card")!;
const listed = () => waitFor(() => expect(cards().length).toBeGreaterThan(0));

beforeEach(() => {
  installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "app.version": JSON.stringify(APP_VERSION) });
  clearCommunityCache();
});
afterEach(resetPage);

describe("PromptCard", () => {
  it.each<[string, Record<string, unknown>, number | undefined, string[], string, string[]]>([
    ["no tags, no vote", {}, undefined, [], "stat-item", ["vote-arrow", "vote-arrow"]],
    ["three tags, upvoted", { tags: ["a", "b", "c"], score: 2 }, 1, ["a", "b", "c"], "stat-item positive", ["vote-arrow active", "vote-arrow"]],
    ["five tags, downvoted", { tags: ["a", "b", "c", "d", "e"], score: -1 }, -1, ["a", "b", "c", "+2"], "stat-item negative", ["vote-arrow", "vote-arrow active"]],
  ])("%s", (_case, extra, userVote, tags, statClass, arrows) => {
    render(
      <PromptCard prompt={card("a", extra)} position={1} setSize={1} userVote={userVote as 1 | -1 | undefined} votingEnabled isAuthenticated onShowLogin={vi.fn()} onVote={vi.fn()} onPreview={vi.fn()} onImport={vi.fn()} />,
    );
    expect([...document.querySelectorAll(".community-tag, .community-tag-more")].map((e) => e.textContent)).toEqual(tags);
    expect(document.querySelector(".card-stats > div")!.className).toBe(statClass);
    expect([...document.querySelectorAll(".vote-arrow")].map((e) => e.className)).toEqual(arrows);
  });

  it("shows markup as text and clips a 1 MB title", () => {
    const title = "<img src=x onerror=alert(1)>".padEnd(1_000_000, "x");
    render(<PromptCard prompt={card("a", { title, authorDisplayName: "<b>Eve</b>" })} position={1} setSize={1} userVote={undefined} votingEnabled isAuthenticated onShowLogin={vi.fn()} onVote={vi.fn()} onPreview={vi.fn()} onImport={vi.fn()} />);
    expect(document.querySelector("img")).toBeNull();
    expect(document.querySelector(".community-card-title")!.textContent!.length).toBeLessThanOrEqual(300);
    expect(document.querySelector(".community-card-author")!.textContent).toBe("by <b>Eve</b>");
  });
});

describe("MyPublishedCard", () => {
  it.each<[string, Partial<PublishedPrompt>, string | null, boolean]>([
    ["active", { status: "active" }, null, true],
    ["without a status", { status: undefined }, null, true],
    ["hidden", { status: "hidden" }, "status-badge status-hidden", true],
    ["removed", { status: "removed" }, "status-badge status-removed", false],
    ["an odd status", { status: "under review" }, "status-badge status-under-review", true],
  ])("%s", (_case, extra, badge, actions) => {
    render(<MyPublishedCard prompt={mine("m", extra)} onView={vi.fn()} onEdit={vi.fn()} onDelete={vi.fn()} />);
    expect(document.querySelector(".status-badge")?.className ?? null).toBe(badge);
    expect(!!document.querySelector(".my-card-actions")).toBe(actions);
  });

  it("shows 120 characters of the content, the counts, and Untitled without a title", () => {
    render(<MyPublishedCard prompt={mine("m", { title: "", content: "x".repeat(121), upvotes: 0, downvotes: 4, score: -4 })} onView={vi.fn()} onEdit={vi.fn()} onDelete={vi.fn()} />);
    expect(document.querySelector(".community-card-title")!.textContent).toBe("Untitled");
    expect(document.querySelector(".community-card-preview")!.textContent).toBe(`${"x".repeat(120)}...`);
    expect(document.querySelector(".stat-item")!.className).toBe("stat-item negative");
    expect(document.querySelector(".stat-item")!.textContent).toBe("▲ 0 ▼ 4");
    expect(document.querySelector(".import-count")!.textContent).toBe("5 imports");
  });
});

describe("the edit dialog's rules", () => {
  const published = mine("m", { title: "Title", content: "Content long enough", tags: ["a", "b"], category: null });
  it.each<[string, Partial<ReturnType<typeof formOf>>, object]>([
    ["nothing changed", {}, {}],
    ["a title with spaces around", { title: "  New title " }, { title: "New title" }],
    ["content as typed", { content: " Content changed " }, { content: " Content changed " }],
    ["tags split, trimmed, blanks dropped", { tags: " x ,, y ,  " }, { tags: ["x", "y"] }],
    ["tags emptied", { tags: "" }, { tags: [] }],
    ["a category chosen", { category: "Dev" }, { category: "Dev" }],
  ])("%s", (_case, change, expected) => {
    expect(editChanges(published, { ...formOf(published), ...change })).toEqual(expected);
  });

  it("clears a category with null", () => {
    const withCategory = { ...published, category: "Dev" };
    expect(editChanges(withCategory, { ...formOf(withCategory), category: "" })).toEqual({ category: null });
  });

  it.each<[string, string, string | null]>([
    ["  ab ", "Content long enough", "Title must be at least 3 characters"],
    ["abc", "  123456789  ", "Content must be at least 10 characters"],
    ["abc", "1234567890", null],
  ])("title %j and content %j: %s", (title, content, problem) => {
    expect(editProblem({ title, content, tags: "", category: "" })).toBe(problem);
  });
});

describe("CommunityView browsing", () => {
  it("shows the blocked screen while an update is required, and asks nothing", async () => {
    const { service, props } = setup({}, { updateRequired: true });
    expect(screen.getByText("New Version Available")).toBeTruthy();
    expect(screen.getByText("Update Quillora to continue exploring community prompts and discover new ideas.")).toBeTruthy();
    fireEvent.click(screen.getByText("← Back to My Prompts"));
    expect(props.onBack).toHaveBeenCalledTimes(1);
    await act(async () => undefined);
    expect(service.calls.filter((c) => c.path.startsWith("/community"))).toEqual([]);
  });

  it("asks a signed-out voter to sign in and sends no vote", async () => {
    const { service, props } = setup({});
    await listed();
    fireEvent.click(within(cardOf("Title a")).getByLabelText("Upvote"));
    expect(props.onShowLoginModal).toHaveBeenCalledTimes(1);
    expect(props.onSelectPrompt).not.toHaveBeenCalled();
    expect(service.callsTo("POST /community/vote")).toEqual([]);
    expect(screen.getByTitle("Refresh")).toBeTruthy();
  });

  it("disables the arrows with voting off: nothing asks for a sign-in", async () => {
    const { props } = setup({}, { voting: false });
    await waitFor(() => expect(document.querySelector(".vote-arrow.disabled")).not.toBeNull());
    const arrow = within(cardOf("Title a")).getByLabelText("Upvote") as HTMLButtonElement;
    expect(arrow.disabled).toBe(true);
    fireEvent.click(arrow);
    expect([props.onShowLoginModal, props.onSelectPrompt].map((f) => vi.mocked(f).mock.calls.length)).toEqual([0, 0]);
  });

  it("votes for a signed-in user and logs a failed vote", async () => {
    signIn();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "debug").mockImplementation(() => undefined);
    const { service } = setup({ "POST /community/vote": [ok({ score: 1, upvotes: 1, downvotes: 0, currentVote: 1 }), fail(500, "down")] });
    await listed();
    fireEvent.click(within(cardOf("Title a")).getByLabelText("Upvote"));
    await waitFor(() => expect(within(cardOf("Title a")).getByLabelText("Upvote").className).toBe("vote-arrow active"));
    fireEvent.click(within(cardOf("Title a")).getByLabelText("Upvote"));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Vote failed:", expect.anything()));
    expect(within(cardOf("Title a")).getByLabelText("Upvote").className).toBe("vote-arrow active");
    expect(service.callsTo("POST /community/vote").map((c) => c.body)).toEqual([
      { promptId: "a", value: 1 },
      { promptId: "a", value: 1 },
    ]);
  });

  it("opens a prompt's details, and does nothing when they cannot be had", async () => {
    const { props } = setup({ "GET /community/prompts/a": ok(details("a")), "GET /community/prompts/b": ok({ id: "b", title: 1 }) });
    await listed();
    fireEvent.click(cardOf("Title b"));
    fireEvent.click(cardOf("Title a"));
    await waitFor(() => expect(props.onSelectPrompt).toHaveBeenCalledTimes(1));
    expect(props.onSelectPrompt).toHaveBeenCalledWith(details("a"));
  });

  it.each<[string, boolean, boolean, number]>([
    ["signed in, copy made: counted", true, true, 1],
    ["signed in, copy failed: not counted", true, false, 0],
    ["signed out: not counted", false, true, 0],
  ])("imports %s", async (_case, signedIn, created, forks) => {
    if (signedIn) signIn();
    const { service, props } = setup({ "GET /community/prompts/a": ok(details("a")), "POST /community/fork": ok({ forks: 9 }) });
    vi.mocked(props.onImport).mockResolvedValue(created);
    await listed();
    fireEvent.click(within(cardOf("Title a")).getByText("Import"));
    await waitFor(() => expect(props.onImport).toHaveBeenCalledWith(details("a")));
    await act(async () => undefined);
    expect(service.callsTo("POST /community/fork")).toHaveLength(forks);
    expect(props.onSelectPrompt).not.toHaveBeenCalled();
    if (forks) await waitFor(() => expect(within(cardOf("Title a")).getByTitle("Imports").textContent).toBe("9"));
  });

  it("asks for the next page when scrolled within 200 px of the end", async () => {
    // A list of 1000 px in a box of 400 px.
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(1000);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(400);
    const { service } = setup({ "GET /community/prompts?*": [listPage([card("a")], "c1", true), listPage([card("b")], null, false)] });
    await listed();
    const list = document.querySelector<HTMLElement>(".community-list")!;
    const geometry = (scrollTop: number) => {
      list.scrollTop = scrollTop;
      fireEvent.scroll(list);
    };
    const pages = () => service.calls.filter((c) => c.path.startsWith("/community/prompts?")).length;
    geometry(400); // 200 px left: not yet
    await act(async () => undefined);
    expect(pages()).toBe(1);
    geometry(401);
    await waitFor(() => expect(screen.getByText("No more prompts")).toBeTruthy());
    expect(cards().map((c) => c.querySelector(".community-card-title")!.textContent)).toEqual(["Title a", "Title b"]);
    expect(service.calls.filter((c) => c.path.startsWith("/community/prompts?")).map((c) => c.path)).toEqual([
      "/community/prompts?sort=top&limit=30",
      "/community/prompts?sort=top&cursor=c1&limit=30",
    ]);
  });

  it("shows an empty search with Clear search, and the category in the placeholder", async () => {
    setup({ "GET /community/prompts?*": listPage([]) });
    await screen.findByText("No prompts found");
    expect(screen.queryByText("Clear search")).toBeNull();
    fireEvent.click(screen.getByTitle("Filter by category"));
    fireEvent.click(screen.getByText("Writing"));
    expect(screen.getByPlaceholderText("Search in Writing...")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search in Writing..."), { target: { value: "mail" } });
    await screen.findByText("Clear search");
    fireEvent.click(screen.getByText("Clear search"));
    expect((screen.getByPlaceholderText("Search in Writing...") as HTMLInputElement).value).toBe("");
  });

  it("shows a failed list with Try Again", async () => {
    const { service } = setup({ "GET /community/prompts?*": [fail(429, "Too many requests"), listPage([card("a")])] });
    await screen.findByText("Too many requests");
    fireEvent.click(screen.getByText("Try Again"));
    await listed();
    expect(service.calls.filter((c) => c.path.startsWith("/community/prompts?"))).toHaveLength(2);
  });
});

describe("CommunityView: My Published", () => {
  async function openMine(routes: Parameters<typeof stubService>[0]) {
    signIn();
    const view = setup({ "GET /community/me/prompts": ok([mine("m1"), mine("m2", { status: "hidden" })]), ...routes });
    await listed();
    fireEvent.click(screen.getByTitle("Options"));
    fireEvent.click(screen.getByText("My Published"));
    await screen.findByText("Mine m1");
    return view;
  }

  it.each<[string, boolean, string]>([
    ["a content change that reset the votes", true, "▲ 0 ▼ 0"],
    ["a title change that kept them", false, "▲ 3 ▼ 1"],
  ])("saves %s", async (_case, votesReset, counts) => {
    const { service } = await openMine({ "PATCH /community/prompts/m1": ok({ votesReset }) });
    fireEvent.click(within(cardOf("Mine m1")).getByText("Edit"));
    const dialog = document.querySelector<HTMLElement>(".edit-published-modal")!;
    if (votesReset) fireEvent.change(within(dialog).getByPlaceholderText("Prompt content"), { target: { value: "Changed content here" } });
    else fireEvent.change(within(dialog).getByPlaceholderText("Prompt title"), { target: { value: "Renamed" } });
    expect(!!dialog.querySelector(".modal-warning")).toBe(votesReset);
    fireEvent.click(within(dialog).getByText("Save Changes"));
    await waitFor(() => expect(document.querySelector(".edit-published-modal")).toBeNull());
    const edited = votesReset ? cardOf("Mine m1") : cardOf("Renamed");
    expect(edited.querySelector(".stat-item")!.textContent).toBe(counts);
    expect(service.callsTo("PATCH /community/prompts/m1")[0].body).toEqual(votesReset ? { content: "Changed content here" } : { title: "Renamed" });
  });

  it("keeps the dialog open with the error of a failed save, and refuses a short title unsent", async () => {
    const { service } = await openMine({ "PATCH /community/prompts/m1": fail(403, "Not your prompt") });
    fireEvent.click(within(cardOf("Mine m1")).getByText("Edit"));
    const dialog = document.querySelector<HTMLElement>(".edit-published-modal")!;
    fireEvent.change(within(dialog).getByPlaceholderText("Prompt title"), { target: { value: "ab" } });
    fireEvent.click(within(dialog).getByText("Save Changes"));
    expect(dialog.querySelector(".modal-error")!.textContent).toBe("Title must be at least 3 characters");
    fireEvent.change(within(dialog).getByPlaceholderText("Prompt title"), { target: { value: "abc" } });
    fireEvent.click(within(dialog).getByText("Save Changes"));
    await waitFor(() => expect(dialog.querySelector(".modal-error")!.textContent).toBe("Not your prompt"));
    expect(service.callsTo("PATCH /community/prompts/m1")).toHaveLength(1);
    expect(within(dialog).getByText("Save Changes")).toBeTruthy();
  });

  it("deletes: the card stays with its removed badge and no actions, and the local link is released", async () => {
    const { props } = await openMine({ "DELETE /community/prompts/m1": ok({ id: "m1", status: "removed" }) });
    fireEvent.click(within(cardOf("Mine m1")).getByText("Delete"));
    const dialog = document.querySelector<HTMLElement>(".delete-confirm-modal")!;
    expect(dialog.textContent).toContain('Are you sure you want to delete "Mine m1"?');
    fireEvent.click(within(dialog).getByText("Delete"));
    await waitFor(() => expect(document.querySelector(".delete-confirm-modal")).toBeNull());
    expect(cardOf("Mine m1").querySelector(".status-badge")!.textContent).toBe("removed");
    expect(cardOf("Mine m1").querySelector(".my-card-actions")).toBeNull();
    expect(props.onPromptUnpublished).toHaveBeenCalledWith("m1");
  });

  it("logs a failed delete and keeps the dialog", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { props } = await openMine({ "DELETE /community/prompts/m1": fail(500, "down") });
    fireEvent.click(within(cardOf("Mine m1")).getByText("Delete"));
    fireEvent.click(within(document.querySelector<HTMLElement>(".delete-confirm-modal")!).getByText("Delete"));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Delete failed:", expect.anything()));
    expect(document.querySelector(".delete-confirm-modal")).not.toBeNull();
    expect(props.onPromptUnpublished).not.toHaveBeenCalled();
  });

  it("opens only an active own prompt", async () => {
    const { props } = await openMine({ "GET /community/prompts/m1": ok(details("m1")), "GET /community/prompts/m2": ok(details("m2")) });
    fireEvent.click(cardOf("Mine m2"));
    fireEvent.click(cardOf("Mine m1"));
    await waitFor(() => expect(props.onSelectPrompt).toHaveBeenCalledTimes(1));
    expect(vi.mocked(props.onSelectPrompt).mock.calls[0][0].id).toBe("m1");
  });

  it("shows a failed list with Try Again, and the empty list's hint", async () => {
    signIn();
    setup({ "GET /community/me/prompts": [fail(500, ""), ok([])] });
    await listed();
    fireEvent.click(screen.getByTitle("Options"));
    fireEvent.click(screen.getByText("My Published"));
    await screen.findByText("API error: 500");
    fireEvent.click(screen.getByText("Try Again"));
    await screen.findByText("You haven't published any prompts yet");
    expect(screen.getByText("Publish prompts to share them with the community").className).toBe("empty-hint");
  });
});
