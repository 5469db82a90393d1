// The controller's backup flows with the real stores on a real SQLite file: the menu's Import and
// Export, the export dialog and its keys, the toasts, and both lists reloaded after an import. The
// shell's dialogs and files are answered by stand-ins (the real ones run end to end).
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { insertPromptRecord } from "../../lib/data/database";
import { makePrompt } from "../../lib/data/records.testutil";
import { fakeDialogsAndFiles, type DialogsAndFiles } from "../../lib/data/dialogsAndFiles.testutil";
import { startSqlService, type SqlService } from "../../lib/data/sqlStdio.testutil";
import { giveWindowSize, resetPage } from "../../lib/view.testutil";
import { renderApp } from "../../app.testutil";
import { SERVICE_SETTINGS_ANSWER } from "../../lib/remote/service.testutil";

let service: SqlService;
let shell: DialogsAndFiles;
let sent: Array<{ cmd: string; args: Record<string, unknown> }>;

beforeAll(async () => {
  service = await startSqlService();
});
afterAll(() => service?.stop());

beforeEach(async () => {
  await service.empty();
  await insertPromptRecord(makePrompt({ id: "w1", title: "Work one", category: "Work", updatedAt: 3 }));
  await insertPromptRecord(makePrompt({ id: "letter", title: "Letter", content: "Dear Ann. @{sig}", updatedAt: 2 }));
  shell = fakeDialogsAndFiles("/home/ann/out.json", "/home/ann/in.json");
  sent = [];
  service.onCommand = (cmd, args) => {
    if (cmd.startsWith("sql.")) return undefined;
    sent.push({ cmd, args });
    if (cmd === "app.version") return Promise.resolve("0.6.0");
    if (cmd === "app.service_settings") return Promise.resolve(JSON.parse(SERVICE_SETTINGS_ANSWER[cmd]) as unknown);
    if (cmd === "event.listen") return Promise.resolve(1);
    return shell.handle(cmd, args) ?? Promise.resolve(null);
  };
  localStorage.setItem("lastSeenVersion", "0.6.0");
  localStorage.setItem("hasSeenOnboarding", "true");
  giveWindowSize();
});

afterEach(resetPage);

const q = <T extends Element>(selector: string) => document.querySelector<T>(selector);
const commands = (cmd: string) => sent.filter((request) => request.cmd === cmd);

async function startApp() {
  renderApp();
  await screen.findByText("Work one");
}

async function menu(label: string) {
  fireEvent.click(q(".options-trigger")!);
  fireEvent.click(screen.getByText(label));
}

async function toast(text: string) {
  await waitFor(() => expect(q(".toast")?.textContent).toBe(text));
}

describe("export", () => {
  it("offers all prompts and each category with its count, first option focused", async () => {
    await startApp();
    await menu("Export");
    const options = [...document.querySelectorAll(".export-modal .export-option")];
    expect(options.map((option) => [option.querySelector(".export-option-icon")!.textContent, option.querySelector(".export-option-text")!.textContent])).toEqual([
      ["\u{1F4E6}", "All Prompts2 prompts"],
      ["\u{1F4C1}", "Work1 prompts"],
    ]);
    expect(q("h3")!.textContent).toBe("Export Prompts");
    expect(document.activeElement).toBe(options[0]);
  });

  it.each([
    ["All Prompts", "quillora-backup.json", "Exported all prompts!", ["w1", "letter"]],
    ["Work", "quillora-work.json", "Exported Work!", ["w1"]],
  ])("choosing %s closes the dialog, writes the file and says so", async (choice, name, message, ids) => {
    await startApp();
    await menu("Export");
    fireEvent.click(screen.getByText(choice, { selector: ".export-option strong" }));
    expect(q(".export-modal")).toBeNull();
    await toast(message);
    expect(commands("dialog.save")[0].args.defaultPath).toBe(name);
    const file = JSON.parse(shell.files.get("/home/ann/out.json")!) as { prompts: Array<{ id: string }> };
    expect(file.prompts.map((prompt) => prompt.id)).toEqual(ids);
  });

  it("tells a failed write and stays silent when cancelled", async () => {
    await startApp();
    shell.writeError = "Permission denied: /home/ann/out.json";
    await menu("Export");
    fireEvent.click(screen.getByText("All Prompts"));
    await toast("Export failed: Permission denied: /home/ann/out.json");

    shell.saveAnswer = null;
    await menu("Export");
    fireEvent.click(screen.getByText("All Prompts"));
    await waitFor(() => expect(commands("dialog.save")).toHaveLength(2));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
    // No toast at all, or the earlier failure's still fading.
    expect(q(".toast")?.textContent ?? "").not.toMatch(/^Exported/);
  });

  it.each([
    ["an empty library", "All Prompts", async () => service.empty()],
    ["a category its last prompt left meanwhile", "Work", async () => service.execute("DELETE FROM prompts WHERE id = 'w1'")],
  ])("says there is nothing to export for %s and opens no dialog", async (_case, choice, emptyIt) => {
    await startApp();
    await menu("Export");
    await emptyIt();
    fireEvent.click(screen.getByText(choice, { selector: ".export-option strong" }));
    await toast("Nothing to export");
    expect(commands("dialog.save")).toHaveLength(0);
    expect(shell.files.has("/home/ann/out.json")).toBe(false);
  });

  it("closes on Cancel and on the backdrop, not on a click inside", async () => {
    await startApp();
    await menu("Export");
    fireEvent.click(q(".export-modal h3")!);
    expect(q(".export-modal")).not.toBeNull();
    fireEvent.click(q(".export-modal-overlay")!);
    expect(q(".export-modal")).toBeNull();
    await menu("Export");
    fireEvent.click(screen.getByText("Cancel"));
    expect(q(".export-modal")).toBeNull();
    expect(commands("dialog.save")).toHaveLength(0);
  });

  it("owns the palette's keys while it shows; Escape still hides the window", async () => {
    await startApp();
    await menu("Export");
    const focused = document.activeElement!;
    // Not taken by the palette: the focused option gets its Enter.
    expect(fireEvent.keyDown(focused, { key: "Enter" })).toBe(true);
    fireEvent.keyDown(focused, { key: "Delete" });
    fireEvent.keyDown(focused, { key: "n", ctrlKey: true });
    expect(q(".use-prompt")).toBeNull();
    expect(q(".confirm-modal")).toBeNull();
    expect(q(".editor-compact")).toBeNull();
    expect(q(".export-modal")).not.toBeNull();
    fireEvent.keyDown(focused, { key: "Escape" });
    await waitFor(() => expect(commands("window.hide")).toHaveLength(1));
  });
});

describe("import", () => {
  const backup = (prompts: unknown[], snippets: unknown[]) => JSON.stringify({ version: 2, prompts, snippets });
  const prompt = { id: "new", title: "Imported one", content: "x", tags: [], createdAt: 1, updatedAt: 9, usageCount: 0 };
  const snippet = { id: "s1", name: "sig", content: "Regards", createdAt: 1, updatedAt: 1, usageCount: 0 };

  it("says how many came in and reloads the prompts and the snippets", async () => {
    shell.files.set("/home/ann/in.json", backup([prompt, { ...prompt, id: "w1" }], [snippet]));
    await startApp();
    fireEvent.click(screen.getByText("Letter"));
    expect(q(".result-text")!.textContent).toBe("Dear Ann. @{sig}");
    fireEvent.keyDown(window, { key: "Escape" });

    await menu("Import");
    await toast("Imported 2 prompts");
    await screen.findByText("Imported one");
    fireEvent.click(screen.getByText("Letter"));
    expect(q(".result-text")!.textContent).toBe("Dear Ann. Regards");
  });

  it.each([
    ["{ broken", "Import failed: The file is not valid JSON"],
    [JSON.stringify({ prompts: [{ ...prompt, tags: "a" }] }), 'Import failed: prompt 1: "tags" must be a list of texts'],
  ])("tells what is wrong with a bad file and adds nothing", async (text, message) => {
    shell.files.set("/home/ann/in.json", text);
    await startApp();
    await menu("Import");
    await toast(message);
    expect(await service.select("SELECT count(*) AS n FROM prompts")).toEqual([{ n: 2 }]);
  });
});
