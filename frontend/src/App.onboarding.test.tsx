// Starter packs installed by the controller into a real SQLite library (the SQL service behind the
// bridge), through the onboarding as the user drives it.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { renderApp } from "./app.testutil";
import { setLanguage } from "./lib/i18n";
import { getDatabase } from "./lib/data/database";
import { startSqlService, type SqlService } from "./lib/data/sqlStdio.testutil";
import { SERVICE_SETTINGS_ANSWER } from "./lib/remote/service.testutil";
import { flush, giveWindowSize, installFakeShell, resetPage } from "./lib/view.testutil";
import { APP_VERSION } from "./lib/version.testutil";

let service: SqlService;
let sqlPost: NonNullable<Window["__quillora_ipc"]>["post"];

beforeAll(async () => {
  service = await startSqlService();
  sqlPost = window.__quillora_ipc!.post;
  await getDatabase();
});
afterAll(() => service?.stop());

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(async () => {
  await service.execute("DROP TRIGGER IF EXISTS refuse_insert");
  await service.execute("DELETE FROM prompts");
  // SQL goes to the real service, everything else to the recording stand-in for the shell.
  installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "event.listen": "1", "app.version": JSON.stringify(APP_VERSION) });
  const shellPost = window.__quillora_ipc!.post;
  window.__quillora_ipc = {
    post: (text) => ((JSON.parse(text) as { cmd: string }).cmd.startsWith("sql.") ? sqlPost(text) : shellPost(text)),
  };
  giveWindowSize();
  consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  resetPage();
  setLanguage("en");
});

// The SQL service answers slowly while the whole suite runs beside it.
const WAIT = { timeout: 10_000 };
const q = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const rows = () =>
  service.select("SELECT title, category, is_pinned FROM prompts ORDER BY category, title") as Promise<
    Array<{ title: string; category: string; is_pinned: number }>
  >;

/** Counts how often elements matching each selector are added to the page from now on. */
function countAppearances(...selectors: string[]) {
  const counts = Object.fromEntries(selectors.map((s) => [s, 0]));
  const observer = new MutationObserver((records) => {
    for (const record of records)
      for (const node of record.addedNodes)
        if (node instanceof Element)
          for (const selector of selectors) if (node.matches(selector) || node.querySelector(selector)) counts[selector] += 1;
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return { counts, stop: () => observer.disconnect() };
}

async function startFirstRun() {
  renderApp();
  await waitFor(() => expect(q(".onboarding-overlay")).not.toBeNull(), WAIT);
}

/** From the welcome step: to the chooser, the pack's preview, and a press of its install button. */
async function install(areaName: string) {
  fireEvent.click(q(".onboarding-actions .btn-secondary")!);
  const grid = await waitFor(() => {
    const found = q(".starter-packs-grid");
    expect(found).not.toBeNull();
    return found!;
  }, WAIT);
  fireEvent.click(within(grid).getByText(areaName));
  fireEvent.click(q(".btn-import")!);
  await flush();
}

async function waitForPaletteAlone() {
  await waitFor(() => {
    expect(q(".onboarding-overlay")).toBeNull();
    expect(q(".palette")).not.toBeNull();
  }, WAIT);
}

async function seed(title: string, category: string) {
  await service.execute(
    "INSERT INTO prompts (id, title, content, tags, created_at, updated_at, is_pinned, category) VALUES (?, ?, 'c', '[]', 1, 1, 0, ?)",
    [`seed-${title}-${category}`, title, category],
  );
}

describe("installing a starter pack", () => {
  it("creates the pack pinned as marked, reloads once, says so and closes for good", async () => {
    await startFirstRun();
    const seen = countAppearances(".onboarding-overlay", ".loading");
    await install("Development");
    await waitForPaletteAlone();
    await flush();
    seen.stop();

    expect(await rows()).toEqual([
      { title: "Objective code review", category: "Starter: Development", is_pinned: 0 },
      { title: "Quick debug", category: "Starter: Development", is_pinned: 1 },
      { title: "Write tests", category: "Starter: Development", is_pinned: 0 },
    ]);
    const [stored] = await service.select("SELECT tags, optional_blocks FROM prompts WHERE title = 'Quick debug'");
    expect(JSON.parse(stored.tags as string)).toEqual(["dev", "debug", "troubleshooting"]);
    expect(JSON.parse(stored.optional_blocks as string).map((b: object) => Object.keys(b))).toEqual([
      ["title", "content"],
      ["title", "content"],
      ["title", "content"],
    ]);
    expect(seen.counts).toEqual({ ".onboarding-overlay": 0, ".loading": 1 });
    expect(q(".toast")!.textContent).toBe("Imported 3 prompts!");
    expect(localStorage.getItem("hasSeenOnboarding")).toBe("true");
    expect(screen.getByText("Quick debug")).toBeTruthy();
  });

  it.each([
    ["an empty library", [], 3],
    ["the whole pack already there", ["Quick debug", "Objective code review", "Write tests"], 0],
    ["one title already there", ["Write tests"], 2],
  ])("skips what the library holds by title and category: %s", async (_case, present, created) => {
    for (const title of present) await seed(title, "Starter: Development");
    await seed("Quick debug", "Development");
    await startFirstRun();
    const seen = countAppearances(".loading");
    await install("Development");
    await waitForPaletteAlone();
    seen.stop();

    expect((await rows()).filter((r) => r.category === "Starter: Development")).toHaveLength(3);
    expect(await service.select("SELECT id FROM prompts WHERE category = 'Development'")).toHaveLength(1);
    expect(seen.counts[".loading"]).toBe(created > 0 ? 1 : 0);
    expect(q(".toast")?.textContent ?? null).toBe(created > 0 ? `Imported ${created} prompts!` : null);
    expect(localStorage.getItem("hasSeenOnboarding")).toBe("true");
  });

  it("installed in English and later in Portuguese, keeps two categories", async () => {
    await startFirstRun();
    await install("Development");
    await waitForPaletteAlone();

    fireEvent.click(screen.getByTitle("Options"));
    fireEvent.click(screen.getByText("Tutorial"));
    fireEvent.click(screen.getByText("🇧🇷 Português"));
    await install("Desenvolvimento");
    await waitForPaletteAlone();

    const categories = (await rows()).map((r) => `${r.category}: ${r.title}${r.is_pinned ? " 📌" : ""}`);
    expect(categories.filter((c) => c.startsWith("Starter: Desenvolvimento"))).toEqual([
      "Starter: Desenvolvimento: Code review objetivo",
      "Starter: Desenvolvimento: Debug rápido 📌",
      "Starter: Desenvolvimento: Escrever testes",
    ]);
    expect(categories.filter((c) => c.startsWith("Starter: Development"))).toHaveLength(3);
  });

  it("stays on the preview after a refused insert, keeps what it created, and a retry finishes the pack", async () => {
    await service.execute(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON prompts WHEN NEW.title = 'Objective code review' BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
    );
    await startFirstRun();
    const seen = countAppearances(".onboarding-overlay", ".loading");
    await install("Development");
    await waitFor(() => expect(q(".btn-import")!.textContent).toBe("Install (3)"), WAIT);
    seen.stop();

    expect(q(".preview-pack-title")!.textContent).toBe("Development");
    expect(q<HTMLButtonElement>(".btn-import")!.disabled).toBe(false);
    expect(seen.counts).toEqual({ ".onboarding-overlay": 0, ".loading": 0 });
    expect(await rows()).toEqual([{ title: "Quick debug", category: "Starter: Development", is_pinned: 1 }]);
    expect(consoleError).toHaveBeenCalledWith("Failed to import prompts:", expect.stringContaining("disk is full"));
    expect(q(".toast")).toBeNull();
    expect(localStorage.getItem("hasSeenOnboarding")).toBeNull();

    await service.execute("DROP TRIGGER refuse_insert");
    fireEvent.click(q(".btn-import")!);
    await waitForPaletteAlone();
    expect((await rows()).map((r) => r.title)).toEqual(["Objective code review", "Quick debug", "Write tests"]);
    expect(q(".toast")!.textContent).toBe("Imported 2 prompts!");
  });
});
