import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeRecognizer, removeFakeRecognizer } from "../../lib/speech.testutil";
import { highlightPieces } from "./highlight";
import { UsePromptView, type UsablePrompt, type UsePromptViewProps } from "./UsePromptView";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeFakeRecognizer();
  localStorage.clear();
});

function setup(prompt: UsablePrompt, extra: Partial<UsePromptViewProps> = {}) {
  const onCopy = vi.fn<(text: string) => Promise<boolean>>(async () => true);
  const onCopyAndClose = vi.fn<(text: string) => Promise<boolean>>(async () => true);
  const onBack = vi.fn();
  const props: UsePromptViewProps = { prompt, onCopy, onCopyAndClose, onBack, ...extra };
  const utils = render(<UsePromptView {...props} />);
  const fields = () => [...utils.container.querySelectorAll<HTMLTextAreaElement>(".input-field")];
  const result = () => utils.container.querySelector(".result-text")?.textContent;
  return { ...utils, props, onCopy, onCopyAndClose, onBack, fields, result };
}

const type = (field: HTMLElement, text: string) => fireEvent.change(field, { target: { value: text } });

describe("UsePromptView composition", () => {
  it("shows 'Ready to copy' and copies the expanded, trimmed content", async () => {
    const view = setup({ id: "1", title: "T", content: "  Hi @{sig}  " }, { snippetMap: new Map([["sig", "Ana"]]) });
    expect(screen.getByText("Ready to copy")).toBeTruthy();
    fireEvent.click(screen.getByText("Copy"));
    await act(async () => undefined);
    expect(view.onCopy).toHaveBeenCalledWith("Hi Ana");
  });

  it("builds one field per variable, snippet placeholders included, sized by name", () => {
    const view = setup(
      { id: "1", title: "T", content: "{{contexto}} {{codigo}} @{s}" },
      { snippetMap: new Map([["s", "{{proximo_passo}}"]]) },
    );
    const fields = view.fields();
    expect(fields.map((f) => [f.placeholder, f.rows])).toEqual([
      ["contexto", 3],
      ["codigo", 1],
      ["proximo passo", 1],
    ]);
    expect(document.activeElement).toBe(fields[0]);
  });

  it("fills the preview live and highlights the earlier variable's value where both match", () => {
    const view = setup({ id: "1", title: "T", content: "{{a}} / {{b}}" });
    const [a, b] = view.fields();
    type(a, "ab");
    type(b, "abc");
    expect(view.result()).toBe("ab / abc");
    const highlighted = [...view.container.querySelectorAll(".var-highlight")].map((s) => s.textContent);
    expect(highlighted).toEqual(["ab", "ab"]);
  });

  it("switches blocks from their defaults and appends the ones on", () => {
    const view = setup({
      id: "1",
      title: "T",
      content: "Base",
      optionalBlocks: [
        { title: "Off", content: "Second", defaultEnabled: false },
        { title: "On", content: "Third" },
      ],
    });
    const boxes = [...view.container.querySelectorAll<HTMLInputElement>(".optional-row input")];
    expect(boxes.map((b) => b.checked)).toEqual([false, true]);
    expect(view.result()).toBe("Base\n\nThird");
    fireEvent.click(boxes[0]);
    expect(view.result()).toBe("Base\n\nSecond\n\nThird");
  });

  it("starts every field empty when the snippet map changes, keeps values without a given map", () => {
    const prompt = { id: "1", title: "T", content: "{{x}} @{s}" };
    const view = setup(prompt, { snippetMap: new Map([["s", "{{y}}"]]) });
    type(view.fields()[0], "typed");
    view.rerender(<UsePromptView {...view.props} snippetMap={new Map([["s", "{{y}}!"]])} />);
    expect(view.fields()[0].value).toBe("");

    cleanup();
    const community = setup(prompt, { isCommunityPrompt: true });
    expect(community.fields()).toHaveLength(1);
    type(community.fields()[0], "kept");
    community.rerender(<UsePromptView {...community.props} />);
    expect(community.fields()[0].value).toBe("kept");
    expect(community.result()).toBe("kept @{s}");
  });

  it("resets switches and quick edit when another prompt is shown", () => {
    const blocks = [{ title: "B", content: "Block", defaultEnabled: false }];
    const view = setup({ id: "1", title: "T", content: "A", optionalBlocks: blocks });
    fireEvent.click(view.container.querySelector(".optional-row input")!);
    fireEvent.click(screen.getByTitle("Quick edit before copying (won't save)"));
    view.rerender(<UsePromptView {...view.props} prompt={{ id: "2", title: "U", content: "A", optionalBlocks: blocks }} />);
    expect(view.container.querySelector(".result-edit-area")).toBeNull();
    expect(view.result()).toBe("A");
  });
});

describe("UsePromptView copy paths", () => {
  it("marks Copy only when the text reached the clipboard, for 2 s", async () => {
    vi.useFakeTimers();
    const view = setup({ id: "1", title: "T", content: "text" });
    view.onCopy.mockResolvedValueOnce(false);
    const button = view.container.querySelector(".btn-copy-secondary")!;
    fireEvent.click(button);
    await act(async () => undefined);
    expect(button.textContent).toBe("Copy");
    fireEvent.click(button);
    await act(async () => undefined);
    expect(button.textContent).toBe("✓");
    expect(button.className).toContain("copied");
    act(() => vi.advanceTimersByTime(2000));
    expect(button.textContent).toBe("Copy");
  });

  it("Copy & Close hands over the text as pressed, 150 ms later, and unmarks when the copy failed", async () => {
    vi.useFakeTimers();
    const view = setup({ id: "1", title: "T", content: "{{a}}" });
    view.onCopyAndClose.mockResolvedValueOnce(false);
    type(view.fields()[0], "first");
    fireEvent.keyDown(view.fields()[0], { key: "Enter", ctrlKey: true });
    type(view.fields()[0], "changed");
    const button = view.container.querySelector(".btn-copy-primary")!;
    expect(button.textContent).toBe("✓");
    act(() => vi.advanceTimersByTime(149));
    expect(view.onCopyAndClose).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(view.onCopyAndClose).toHaveBeenCalledWith("first");
    expect(button.textContent).toBe("Copy & Close");
  });

  it("copies the quick-edited text by keys, and the composed text when the edit is emptied", async () => {
    vi.useFakeTimers();
    const view = setup({ id: "1", title: "T", content: "Hello {{who}}" });
    type(view.fields()[0], "Ana");
    fireEvent.click(screen.getByTitle("Quick edit before copying (won't save)"));
    const area = view.container.querySelector<HTMLTextAreaElement>(".result-edit-area")!;
    expect(document.activeElement).toBe(area);
    expect(area.value).toBe("Hello Ana");
    expect(view.container.querySelector(".result-title")!.textContent).toBe("EDITING");
    type(view.fields()[0], "Bob");
    expect(area.value).toBe("Hello Ana");

    type(area, "Edited");
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true, shiftKey: true });
    await act(async () => undefined);
    expect(view.onCopy).toHaveBeenLastCalledWith("Edited");

    type(area, "");
    fireEvent.keyDown(area, { key: "Enter", metaKey: true });
    await act(async () => vi.advanceTimersByTime(150));
    expect(view.onCopyAndClose).toHaveBeenLastCalledWith("Hello Bob");
  });

  it("goes back on Escape, also from a field, and lets plain Enter into the field", () => {
    const view = setup({ id: "1", title: "T", content: "{{a}}" });
    const enter = fireEvent.keyDown(view.fields()[0], { key: "Enter" });
    expect(enter).toBe(true);
    expect(view.onCopy).not.toHaveBeenCalled();
    fireEvent.keyDown(view.fields()[0], { key: "Escape" });
    expect(view.onBack).toHaveBeenCalledTimes(1);
  });
});

describe("UsePromptView community form", () => {
  it("asks for sign-in instead of voting while signed out", () => {
    const onVote = vi.fn();
    const onShowLogin = vi.fn();
    const view = setup(
      { id: "c", title: "T", content: "x", score: -2 },
      { isCommunityPrompt: true, onVote, onShowLogin, isAuthenticated: false, onImport: () => undefined, onEnhance: () => undefined },
    );
    expect(view.container.querySelector(".vote-score")!.className).toBe("vote-score negative");
    expect(view.container.querySelector(".btn-enhance-header")).toBeNull();
    expect(screen.getByText("+ Import")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Upvote"));
    expect(onShowLogin).toHaveBeenCalledTimes(1);
    expect(onVote).not.toHaveBeenCalled();
  });
});

describe("UsePromptView voice input", () => {
  it("has no voice button where the webview offers no speech recognition", () => {
    const view = setup({ id: "1", title: "T", content: "{{a}}" });
    expect(view.container.querySelector(".btn-voice-input")).toBeNull();
  });

  it("records into one field, showing interim text and appending final text after a space", () => {
    const made = installFakeRecognizer();
    localStorage.setItem("speechLanguage", "pt-BR");
    const view = setup({ id: "1", title: "T", content: "{{a}} {{b}}" });
    const [field] = view.fields();
    type(field, "start");
    fireEvent.click(view.container.querySelectorAll(".btn-voice-input")[0]);
    const recognizer = made[0];
    expect([recognizer.started, recognizer.continuous, recognizer.interimResults, recognizer.lang]).toEqual([true, true, true, "pt-BR"]);
    expect(field.readOnly).toBe(true);
    expect(field.placeholder).toBe("Listening...");
    expect(field.className).toBe("input-field recording");

    recognizer.emit([["hel", false]]);
    expect(field.value).toBe("start hel");
    recognizer.emit([["hello", true], ["wor", false]]);
    expect(field.value).toBe("start hello");
    expect(view.result()).toBe("start hello {{b}}");

    // Another field's button stops this recording first.
    fireEvent.click(view.container.querySelectorAll(".btn-voice-input")[1]);
    expect(recognizer.stopped).toBe(true);
    expect(field.readOnly).toBe(false);
    expect(made.at(-1)).not.toBe(recognizer);
    view.unmount();
    expect(made.at(-1)!.stopped).toBe(true);
  });
});

describe("highlightPieces", () => {
  it("escapes pattern characters and highlights trimmed values without their spaces", () => {
    expect(highlightPieces("cost $5 (a|b) x", ["p", "q"], { p: " $5 ", q: "(a|b)" })).toEqual([
      { text: "cost ", highlighted: false },
      { text: "$5", highlighted: true },
      { text: " ", highlighted: false },
      { text: "(a|b)", highlighted: true },
      { text: " x", highlighted: false },
    ]);
  });
});
