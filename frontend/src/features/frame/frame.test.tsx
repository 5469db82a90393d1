import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { TitleBar } from "./TitleBar";
import { Toast } from "./Toast";
import { WhatsNewModal } from "./WhatsNewModal";
import { markWhatsNewSeen, shouldShowWhatsNew } from "./whatsNew";
import { installFakeShell, resetPage, type FakeShell } from "../../lib/view.testutil";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
});

afterEach(resetPage);

describe("TitleBar", () => {
  it.each([
    ["pressing the title starts a drag", () => screen.getByText("Quillora"), 0, ["window.start_dragging"]],
    ["pressing the close button does not", () => screen.getByTitle("Close"), 0, []],
    ["pressing the minimise glyph does not", () => screen.getByTitle("Minimize").firstElementChild!, 0, []],
    ["a secondary button does not", () => screen.getByText("Quillora"), 2, []],
  ])("%s", async (_, target, button, expected) => {
    render(<TitleBar />);
    fireEvent.mouseDown(target(), { button });
    await Promise.resolve();
    expect(shell.commands()).toEqual(expected);
  });

  it("minimises, and closes by hiding", async () => {
    render(<TitleBar />);
    fireEvent.click(screen.getByTitle("Minimize"));
    fireEvent.click(screen.getByTitle("Close"));
    await Promise.resolve();
    expect(shell.commands()).toEqual(["window.minimize", "window.hide"]);
  });

  it.each([
    ["Linux x86_64", "titlebar", "close"],
    ["MacIntel", "titlebar macos", "close"],
  ])("on %s the bar is %j with close at the mac's left or the right", (platform, className) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    const { container } = render(<TitleBar />);
    const bar = container.firstElementChild!;
    expect(bar.className).toBe(className);
    const buttons = [...bar.querySelectorAll("button")].map((b) => b.title);
    expect(buttons).toEqual(platform === "MacIntel" ? ["Close", "Minimize"] : ["Minimize", "Close"]);
  });
});

describe("Toast", () => {
  it("removes itself after its duration and keeps its place when the text changes", () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const { rerender, container } = render(<Toast message="Copied!" onClose={onClose} />);
    const toast = container.querySelector(".toast");
    act(() => vi.advanceTimersByTime(500));
    rerender(<Toast message="Prompt duplicated!" onClose={onClose} />);
    expect(container.querySelector(".toast")).toBe(toast);
    expect(toast!.textContent).toBe("Prompt duplicated!");
    act(() => vi.advanceTimersByTime(299));
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(container.querySelector(".toast-container")).toBeNull();
  });

  // The toast takes no pointer events; where the pointer rests is told by its moves over the window.
  const restOn = (toast: Element, inside: boolean) => {
    vi.spyOn(toast, "getBoundingClientRect").mockReturnValue(new DOMRect(100, 500, 200, 40));
    fireEvent.mouseMove(window, inside ? { clientX: 150, clientY: 520 } : { clientX: 150, clientY: 300 });
  };

  it.each<[string, (toast: Element) => void]>([
    ["moves off it", (toast) => restOn(toast, false)],
    ["leaves the window", () => fireEvent.mouseLeave(document.documentElement)],
  ])("keeps a failure past 4 s while the pointer rests on it, and lets it go when the pointer %s", (_case, away) => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const { container } = render(<Toast message="Import failed" failure onClose={onClose} />);
    const toast = container.querySelector(".toast")!;
    expect([toast.className, toast.getAttribute("role")]).toEqual(["toast toast-failure", "alert"]);
    act(() => vi.advanceTimersByTime(3999));
    expect(onClose).not.toHaveBeenCalled();
    restOn(toast, true);
    act(() => vi.advanceTimersByTime(60_000));
    expect(onClose).not.toHaveBeenCalled();
    act(() => away(toast));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(container.querySelector(".toast")).toBeNull();
  });

  it("lets a confirmation go after 0.8 s with the pointer on it", () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const { container } = render(<Toast message="Copied!" onClose={onClose} />);
    restOn(container.querySelector(".toast")!, true);
    act(() => vi.advanceTimersByTime(800));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("cancels its timer when it goes away first", () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const { unmount } = render(<Toast message="x" onClose={onClose} />);
    unmount();
    act(() => vi.advanceTimersByTime(1000));
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("ConfirmDialog", () => {
  function renderDialog(danger: boolean) {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const utils = render(
      <ConfirmDialog title="Delete Prompt" message="Sure?" danger={danger} confirmLabel="Delete"
        onConfirm={onConfirm} onCancel={onCancel} />,
    );
    return { ...utils, onConfirm, onCancel };
  }

  it("orders cancel before confirm and styles danger", () => {
    const { container } = renderDialog(true);
    const labels = [...container.querySelectorAll(".confirm-modal-actions button")].map((b) => [b.textContent, b.className]);
    expect(labels).toEqual([["Cancel", "btn btn-secondary"], ["Delete", "btn btn-danger"]]);
  });

  it("cancels on the backdrop and on Escape; Enter alone confirms nothing", () => {
    const { container, onConfirm, onCancel } = renderDialog(false);
    fireEvent.click(container.querySelector(".confirm-modal")!);
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector(".modal-overlay")!);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByText("Delete"));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("takes the focus, keeps Tab among its buttons, and gives the focus back when it closes", async () => {
    const outside = document.createElement("input");
    document.body.appendChild(outside);
    outside.focus();
    const { container, unmount } = renderDialog(true);
    expect(document.activeElement).toBe(container.querySelector(".confirm-modal"));
    const buttons = [...container.querySelectorAll("button")];
    const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey });
    tab();
    expect(document.activeElement).toBe(buttons[0]);
    tab();
    expect(document.activeElement).toBe(buttons[1]);
    tab();
    expect(document.activeElement).toBe(buttons[0]);
    tab(true);
    expect(document.activeElement).toBe(buttons[1]);
    unmount();
    await Promise.resolve();
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });
});

describe("WhatsNewModal", () => {
  it("lists the notes of a known version", () => {
    const { container } = render(<WhatsNewModal version="0.5.0" onClose={() => undefined} />);
    expect(screen.getByRole("heading").textContent).toBe("What's New in v0.5.0");
    expect(container.querySelectorAll(".whats-new-feature")).toHaveLength(6);
    expect(container.textContent).toContain("Snippets \u2014 Create reusable text blocks referenced with @{name} in any prompt");
  });

  it("shows a generic line for a version without notes; backdrop and button close", () => {
    const onClose = vi.fn();
    const { container } = render(<WhatsNewModal version="0.7.0" onClose={onClose} />);
    expect(screen.getByRole("heading").textContent).toBe("App Updated");
    expect(container.querySelector(".whats-new-generic")!.textContent).toBe("You're now on v0.7.0 \u2014 Thanks for updating!");
    fireEvent.click(container.querySelector(".whats-new-modal")!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector(".modal-overlay")!);
    fireEvent.click(screen.getByText("Got it"));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("what's-new rule", () => {
  it.each([
    ["version not read yet", "0.0.0", "true", null, false],
    ["empty version", "", "true", null, false],
    ["first run", "0.6.0", null, null, false],
    ["onboarding marker empty", "0.6.0", "", null, false],
    ["never seen", "0.6.0", "true", null, true],
    ["older seen", "0.6.0", "true", "0.5.0", true],
    ["this version seen", "0.6.0", "true", "0.6.0", false],
  ])("%s", (_, version, onboarded, seen, expected) => {
    if (onboarded !== null) localStorage.setItem("hasSeenOnboarding", onboarded);
    if (seen !== null) localStorage.setItem("lastSeenVersion", seen);
    expect(shouldShowWhatsNew(version)).toBe(expected);
  });

  it("shows once per version", () => {
    localStorage.setItem("hasSeenOnboarding", "true");
    expect(shouldShowWhatsNew("0.6.0")).toBe(true);
    markWhatsNewSeen("0.6.0");
    expect(shouldShowWhatsNew("0.6.0")).toBe(false);
  });
});
