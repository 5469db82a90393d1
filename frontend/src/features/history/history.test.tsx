import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PromptHistoryEntry } from "../../lib/data/database";
import { formatHistoryDate, historyPreview } from "./formatHistoryDate";
import { HistoryPanel } from "./HistoryPanel";

describe("formatHistoryDate", () => {
  // Local times, so the table holds in any time zone.
  const at = (day: number, hour: number, minute: number) => new Date(2026, 2, day, hour, minute).getTime();

  it.each([
    ["earlier today", at(14, 9, 5), at(14, 18, 0), "Today 09:05"],
    ["today just after midnight", at(14, 0, 10), at(14, 0, 30), "Today 00:10"],
    ["yesterday late", at(13, 23, 50), at(14, 0, 30), "Yesterday 23:50"],
    ["yesterday at this time", at(13, 18, 0), at(14, 18, 0), "Yesterday 18:00"],
    ["two days ago", at(12, 7, 45), at(14, 18, 0), "12 Mar 07:45"],
    ["last year", new Date(2025, 11, 3, 21, 0).getTime(), at(14, 18, 0), "03 Dec 21:00"],
  ])("reads an entry saved %s", (_, savedAt, now, text) => {
    expect(formatHistoryDate(savedAt, now, "en-GB")).toBe(text);
  });

  it("follows the locale's order and clock", () => {
    expect(formatHistoryDate(at(2, 15, 30), at(14, 12, 0), "en-US")).toBe("Mar 02 03:30 PM");
  });
});

describe("historyPreview", () => {
  it.each([
    ["short", "short"],
    ["a".repeat(80), "a".repeat(80)],
    ["a".repeat(81), `${"a".repeat(80)}...`],
  ])("previews %j", (content, preview) => {
    expect(historyPreview(content)).toBe(preview);
  });
});

describe("HistoryPanel", () => {
  const entries: PromptHistoryEntry[] = [
    { id: "h3", promptId: "p", title: "Third", content: "newest", tags: [], category: null, optionalBlocks: [], savedAt: Date.now() - 1000 },
    { id: "h1", promptId: "p", title: "First", content: "x".repeat(90), tags: [], category: null, optionalBlocks: [], savedAt: 1000 },
  ];
  let asked: unknown[] = [];
  let answer: unknown = true;

  beforeEach(() => {
    asked = [];
    window.__quillora_ipc = {
      post: async (text: string) => {
        const request = JSON.parse(text) as { cmd: string; args: unknown };
        if (request.cmd !== "dialog.ask") throw new Error(`unexpected ${request.cmd}`);
        asked.push(request.args);
        if (answer instanceof Error) throw answer;
        return JSON.stringify(answer);
      },
    };
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    delete window.__quillora_ipc;
  });

  function setup(list = entries) {
    const onClose = vi.fn();
    const onRollback = vi.fn(async (_id: string) => undefined);
    const onRestored = vi.fn();
    const utils = render(<HistoryPanel entries={list} onClose={onClose} onRollback={onRollback} onRestored={onRestored} />);
    const restore = (index: number) => fireEvent.click(utils.container.querySelectorAll(".btn-restore")[index]);
    return { ...utils, onClose, onRollback, onRestored, restore };
  }

  it("lists the entries in the given order with date, title and preview", () => {
    const panel = setup();
    const items = [...panel.container.querySelectorAll(".history-item")];
    expect(items.map((item) => item.querySelector(".history-title")!.textContent)).toEqual(["Third", "First"]);
    expect(items[0].querySelector(".history-date")!.textContent).toMatch(/^Today /);
    expect(items[1].querySelector(".history-preview")!.textContent).toBe(`${"x".repeat(80)}...`);
    expect(panel.container.querySelector("h3")!.textContent).toBe("Version History");
  });

  it("says when there are no earlier versions", () => {
    expect(setup([]).container.querySelector(".history-empty")!.textContent).toBe("No previous versions");
  });

  it("restores after a yes, then reports the restore done", async () => {
    answer = true;
    const panel = setup();
    panel.restore(1);
    await act(async () => undefined);
    expect(asked).toEqual([{ message: "Restore this version? Current changes will be saved to history.", title: "Confirm Restore", kind: "info" }]);
    expect(panel.onRollback).toHaveBeenCalledWith("h1");
    expect(panel.onRestored).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no", false],
    ["an ask box that cannot be shown", new Error("no display")],
  ])("changes nothing after %s", async (_, reply) => {
    answer = reply;
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const panel = setup();
    panel.restore(0);
    await act(async () => undefined);
    expect(panel.onRollback).not.toHaveBeenCalled();
    expect(panel.onRestored).not.toHaveBeenCalled();
    expect(panel.container.querySelectorAll(".history-item")).toHaveLength(2);
  });

  it("logs a failed restore, shows a message box and stays open", async () => {
    answer = true;
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    const panel = setup();
    panel.onRollback.mockRejectedValueOnce(new Error("History entry not found"));
    panel.restore(0);
    await act(async () => undefined);
    expect(error).toHaveBeenCalledWith("Failed to rollback:", expect.any(Error));
    expect(alert).toHaveBeenCalledWith("Failed to restore version");
    expect(panel.onRestored).not.toHaveBeenCalled();
    expect(panel.onClose).not.toHaveBeenCalled();
  });

  it("closes on the close button and on the overlay, not on a click inside", () => {
    const panel = setup();
    fireEvent.click(panel.container.querySelector(".history-panel")!);
    expect(panel.onClose).not.toHaveBeenCalled();
    fireEvent.click(panel.container.querySelector(".history-panel-overlay")!);
    fireEvent.click(panel.container.querySelector(".btn-close-history")!);
    expect(panel.onClose).toHaveBeenCalledTimes(2);
  });
});
