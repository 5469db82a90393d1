// The overlay on its own: steps, language and theme, the chooser, the preview and the install's two
// outcomes. The controller's side (the library, first run, keys below) is tested with the App.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getLanguage, setLanguage } from "../../lib/i18n";
import { flush, resetPage } from "../../lib/view.testutil";
import { Onboarding } from "./Onboarding";
import { starterAreas, type StarterPack } from "./starterPacks";

const onComplete = vi.fn();
const onLanguageChange = vi.fn();
let onImportPrompts = vi.fn(async (_pack: StarterPack) => 3);

function show() {
  return render(<Onboarding onComplete={onComplete} onImportPrompts={onImportPrompts} onLanguageChange={onLanguageChange} />);
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const all = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
const click = (text: string) => fireEvent.click(screen.getByText(text));
const packsShown = () => waitFor(() => expect(all(".starter-pack-name")).toHaveLength(17));

beforeEach(() => {
  onComplete.mockClear();
  onLanguageChange.mockClear();
  onImportPrompts = vi.fn(async () => 3);
  document.documentElement.removeAttribute("data-theme");
});

afterEach(() => {
  resetPage();
  setLanguage("en");
  localStorage.clear();
});

describe("Onboarding steps", () => {
  // First in the file: the page loads the starter texts once.
  it("loads the starter texts only when the welcome step is left, and opens the chooser with them in", async () => {
    show();
    await flush();
    expect(starterAreas.current()).toBeNull();
    click("Skip");
    await waitFor(() => expect(q(".starter-search")).not.toBeNull());
    expect(all(".starter-pack-name").slice(0, 2)).toEqual(["Development", "Product"]);
    expect(all(".starter-pack-name")).toHaveLength(17);
  });

  it("walks the six tutorial cards, one dot each, and ends on the chooser", async () => {
    show();
    expect(q(".onboarding-title")!.textContent).toBe("Welcome to Quillora");
    click("Continue");
    const seen: string[] = [];
    for (let card = 0; card < 6; card++) {
      seen.push(`${q(".onboarding-icon")!.textContent} ${q(".onboarding-title")!.textContent}`);
      expect(document.querySelectorAll(".onboarding-dot")).toHaveLength(6);
      expect(document.querySelectorAll(".onboarding-dot.active")).toHaveLength(1);
      expect(document.querySelectorAll(".onboarding-dot")[card].classList.contains("active")).toBe(true);
      const next = q(".onboarding-actions .btn-primary")!;
      expect(next.textContent).toBe(card === 5 ? "Choose a Starter Pack" : "Continue");
      fireEvent.click(next);
    }
    await waitFor(() => expect(q(".starter-title")).not.toBeNull());
    expect(seen).toEqual([
      "🔍 Search Prompts",
      "✨ Variables",
      "🧩 Optional Blocks",
      "📝 Snippets",
      "⌨️ Keyboard Shortcuts",
      "📌 Organize",
    ]);
    expect(q(".onboarding-modal.onboarding-modal-large")).not.toBeNull();
    expect(q(".starter-title")!.textContent).toBe("📦 Choose a Starter Pack");
    expect(document.activeElement).toBe(q(".starter-search"));
    expect(onComplete).not.toHaveBeenCalled();
  });

  it.each([
    ["the welcome step", 0],
    ["a tutorial card", 3],
  ])("Skip on %s goes to the chooser; Skip there completes", async (_step, cards) => {
    show();
    if (cards > 0) click("Continue");
    for (let i = 1; i < cards; i++) click("Continue");
    fireEvent.click(q(".onboarding-actions .btn-secondary")!);
    await waitFor(() => expect(q(".starter-search")).not.toBeNull());
    expect(onComplete).not.toHaveBeenCalled();
    fireEvent.click(q(".btn-skip")!);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });
});

describe("Onboarding welcome choices", () => {
  it("writes the current theme when it opens and changes nothing else", () => {
    localStorage.setItem("theme", "light");
    show();
    expect(localStorage.getItem("theme")).toBe("light");
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(localStorage.getItem("language")).toBeNull();
    expect(q(".setting-option.active:last-child")!.textContent).toBe("☀️ Light");
  });

  it("writes dark on a first run, and the theme chosen at once", () => {
    show();
    expect(localStorage.getItem("theme")).toBe("dark");
    click("☀️ Light");
    expect(localStorage.getItem("theme")).toBe("light");
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(all(".setting-option.active")).toEqual(["🇺🇸 English", "☀️ Light"]);
  });

  it("switches every text and the starter set to Portuguese at once", async () => {
    show();
    click("🇧🇷 Português");
    expect(localStorage.getItem("language")).toBe("pt-BR");
    expect(getLanguage()).toBe("pt-BR");
    expect(onLanguageChange).toHaveBeenCalledTimes(1);
    expect(q(".onboarding-title")!.textContent).toBe("Bem-vindo ao Quillora");
    expect(all(".setting-option")).toEqual(["🇺🇸 English", "🇧🇷 Português", "🌙 Escuro", "☀️ Claro"]);
    expect(all(".setting-option.active")[0]).toBe("🇧🇷 Português");
    click("Continuar");
    expect(q(".onboarding-title")!.textContent).toBe("Buscar Prompts");
    fireEvent.click(q(".onboarding-actions .btn-secondary")!);
    await waitFor(() => expect(q(".btn-skip")!.textContent).toBe("Pular"));
    await packsShown();
    expect(all(".starter-pack-name").slice(0, 3)).toEqual(["Desenvolvimento", "Produto", "Marketing"]);
  });
});

async function openPreview(name: string) {
  show();
  click("Skip");
  await packsShown();
  fireEvent.click(screen.getByText(name).closest(".starter-pack-card")!);
  await flush();
}

describe("Onboarding chooser and preview", () => {
  it("filters the cards as the user types and keeps the search when coming back from a preview", async () => {
    show();
    click("Skip");
    await packsShown();
    fireEvent.change(q(".starter-search")!, { target: { value: "DEV" } });
    expect(all(".starter-pack-name")).toEqual(["Development", "DevOps/Infra"]);
    fireEvent.click(screen.getByText("DevOps/Infra").closest(".starter-pack-card")!);
    expect(q(".preview-pack-title")!.textContent).toBe("DevOps/Infra");
    fireEvent.click(q(".preview-header .btn-back")!);
    expect(q<HTMLInputElement>(".starter-search")!.value).toBe("DEV");
    expect(all(".starter-pack-name")).toEqual(["Development", "DevOps/Infra"]);
  });

  it("previews a pack: pin badge, blanked lines, three tags, block counts and the install count", async () => {
    await openPreview("Development");
    const items = [...document.querySelectorAll(".starter-prompt-item")];
    expect(items.map((item) => item.classList.contains("pinned"))).toEqual([true, false, false]);
    expect(items.map((item) => item.querySelector(".starter-prompt-header")!.textContent)).toEqual([
      "📌Quick debug",
      "Objective code review",
      "Write tests",
    ]);
    expect(items[0].querySelector(".starter-prompt-preview")!.textContent).toBe(
      "You are a senior engineer. Analyze the problem below and provide:\n1) likely root...",
    );
    expect(all(".starter-prompt-item:first-child .tag")).toEqual(["dev", "debug", "troubleshooting"]);
    expect(all(".blocks-badge")).toEqual(["+3 blocks", "+3 blocks", "+3 blocks"]);
    expect(q(".btn-import")!.textContent).toBe("Install (3)");
    expect(document.activeElement).toBe(q(".btn-import"));
  });

  it("installs once, however often the button is pressed, then completes", async () => {
    let finish: (count: number) => void = () => undefined;
    onImportPrompts = vi.fn(() => new Promise<number>((resolve) => (finish = resolve)));
    await openPreview("Finance");
    fireEvent.click(q(".btn-import")!);
    fireEvent.click(q(".btn-import")!);
    expect(q(".btn-import")!.textContent).toBe("...");
    expect(q<HTMLButtonElement>(".btn-import")!.disabled).toBe(true);
    expect(q<HTMLButtonElement>(".preview-header .btn-back")!.disabled).toBe(true);
    expect(onImportPrompts).toHaveBeenCalledTimes(1);
    expect(onImportPrompts.mock.calls[0][0].areaName).toBe("Finance");
    expect(onComplete).not.toHaveBeenCalled();
    await act(async () => finish(0));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("stays on the preview after a failed install, ready to try again", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failure = new Error("database is locked");
    onImportPrompts = vi.fn(async () => Promise.reject(failure));
    await openPreview("Legal");
    fireEvent.click(q(".btn-import")!);
    await flush();
    expect(log).toHaveBeenCalledWith("Failed to import prompts:", failure);
    expect(onComplete).not.toHaveBeenCalled();
    expect(q(".preview-pack-title")!.textContent).toBe("Legal");
    expect(q(".btn-import")!.textContent).toBe("Install (3)");
    expect(q<HTMLButtonElement>(".btn-import")!.disabled).toBe(false);
    expect(document.activeElement).toBe(q(".btn-import"));
    fireEvent.click(q(".btn-import")!);
    expect(onImportPrompts).toHaveBeenCalledTimes(2);
  });
});

describe("Onboarding keys", () => {
  it("keeps keys typed in it, lets Escape through and cycles Tab inside the dialog", () => {
    const below = vi.fn();
    window.addEventListener("keydown", below);
    try {
      show();
      const cont = q(".onboarding-actions .btn-primary")!;
      expect(document.activeElement).toBe(cont);
      fireEvent.keyDown(cont, { key: "Enter" });
      fireEvent.keyDown(cont, { key: "Delete" });
      expect(below).not.toHaveBeenCalled();

      fireEvent.keyDown(cont, { key: "Tab" });
      expect(document.activeElement).toBe(q(".setting-option"));
      fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
      expect(document.activeElement).toBe(cont);

      fireEvent.keyDown(cont, { key: "Escape" });
      expect(below.mock.calls.map(([event]) => (event as KeyboardEvent).key)).toEqual(["Escape"]);
    } finally {
      window.removeEventListener("keydown", below);
    }
  });

  it("lets keys aimed outside it act on nothing, and Tab from there comes back in", () => {
    const below = vi.fn();
    window.addEventListener("keydown", below);
    try {
      const field = document.body.appendChild(document.createElement("input"));
      show();
      field.focus();
      fireEvent.keyDown(field, { key: "Delete" });
      fireEvent.keyDown(document.body, { key: "Enter" });
      expect(below).not.toHaveBeenCalled();
      fireEvent.keyDown(field, { key: "Tab" });
      expect(document.activeElement).toBe(q(".setting-option"));
      fireEvent.keyDown(document.body, { key: "Escape" });
      expect(below).toHaveBeenCalledTimes(1);
      field.remove();
    } finally {
      window.removeEventListener("keydown", below);
    }
  });
});
