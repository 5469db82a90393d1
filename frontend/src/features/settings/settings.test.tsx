import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppProviders } from "../../AppProviders";
import { setLanguage } from "../../lib/i18n";
import { AUTH_STORAGE_KEYS } from "../../lib/remote/authStorage";
import { SERVICE_SETTINGS_ANSWER, ok, stubService } from "../../lib/remote/service.testutil";
import { flush, installFakeShell, resetPage, type ShellAnswer } from "../../lib/view.testutil";
import { SettingsView } from "./SettingsView";

const GLOBALS = JSON.stringify({ toggle: "Ctrl+1", new_prompt: "Ctrl+Alt+N" });
const USER = { id: "u1", displayName: "Ana", maskedEmail: "a***@example.com" };

afterEach(() => {
  resetPage();
  setLanguage("en");
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});

/**
 * The view inside the page's providers, the shell answering from `answers` (version 0.6.0) and the web
 * service from `routes` (the built-in configuration; the stored user, when there is one, is accepted).
 */
async function openSettings(
  answers: Record<string, ShellAnswer> = {},
  tab?: string,
  routes: Parameters<typeof stubService>[0] = {},
) {
  const shell = installFakeShell({
    ...SERVICE_SETTINGS_ANSWER,
    "app.version": JSON.stringify("0.6.0"),
    get_global_shortcuts: GLOBALS,
    "autostart.is_enabled": "true",
    ...answers,
  });
  const service = stubService({ "GET /app-config": ok({}), "GET /auth/me": ok(USER), ...routes });
  const onClose = vi.fn();
  const onLanguageChange = vi.fn();
  const onShowLogin = vi.fn();
  const view = render(
    <AppProviders>
      <SettingsView onClose={onClose} onLanguageChange={onLanguageChange} onShowLogin={onShowLogin} />
    </AppProviders>,
  );
  await flush();
  if (tab) fireEvent.click(screen.getByRole("tab", { name: tab }));
  const sent = (cmd: string) => shell.requests.filter((request) => request.cmd === cmd).map((request) => request.args);
  return { shell, service, sent, onClose, onLanguageChange, onShowLogin, view };
}

function storeSignIn(user: object = USER) {
  localStorage.setItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN, "tok");
  localStorage.setItem(AUTH_STORAGE_KEYS.USER, JSON.stringify(user));
}

/** The keys each shortcut entry shows, in display order. */
function shownKeys(): string[] {
  return [...document.querySelectorAll(".shortcut-item .shortcut-keys")].map((element) => element.textContent ?? "");
}

function keysButton(label: string): HTMLElement {
  const item = screen.getByText(label).closest(".shortcut-item")!;
  return item.querySelector<HTMLElement>(".shortcut-keys")!;
}

type Held = { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean; metaKey?: boolean; code?: string };

function keyDown(key: string, held: Held = {}) {
  return fireEvent.keyDown(window, { key, ...held });
}

const banner = () => document.querySelector(".settings-error")?.textContent ?? null;
const storedRecord = () => JSON.parse(localStorage.getItem("shortcuts") ?? "null") as unknown;

describe("opening the settings", () => {
  it("shows only the header and Loading... until the shortcut list is loaded, then the tabs on Profile", async () => {
    let answer: (text: string) => void = () => undefined;
    const pending = new Promise<string>((resolve) => (answer = resolve));
    await openSettings({ get_global_shortcuts: () => pending });
    expect(screen.getByText("Settings")).toBeTruthy();
    expect(screen.getByText("Loading...")).toBeTruthy();
    expect(screen.queryByRole("tab")).toBeNull();

    await act(async () => answer(GLOBALS));
    expect(screen.queryByText("Loading...")).toBeNull();
    expect(screen.getAllByRole("tab").map((tab) => [tab.textContent, tab.className])).toEqual([
      ["Profile", "settings-tab active"],
      ["Appearance", "settings-tab"],
      ["Shortcuts", "settings-tab"],
      ["API Keys", "settings-tab"],
      ["About", "settings-tab"],
    ]);
    expect(screen.getByText("Community Account")).toBeTruthy();
    expect(screen.getByText("Not signed in")).toBeTruthy();
  });

  it("moves between the tabs with the arrows, Home and End, the tab bar being one stop for Tab", async () => {
    await openSettings();
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((tab) => tab.tabIndex)).toEqual([0, -1, -1, -1, -1]);
    tabs[0].focus();
    const shown = () => [document.activeElement!.textContent, screen.getByRole("tab", { selected: true }).textContent];
    for (const [key, tab] of [
      ["ArrowRight", "Appearance"],
      ["ArrowLeft", "Profile"],
      ["ArrowLeft", "About"],
      ["ArrowRight", "Profile"],
      ["End", "About"],
      ["Home", "Profile"],
    ]) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(shown()).toEqual([tab, tab]);
    }
    expect(screen.getAllByRole("tab").map((tab) => tab.tabIndex)).toEqual([0, -1, -1, -1, -1]);
  });

  it("leaves the arrows to a recording in progress", async () => {
    await openSettings({}, "Shortcuts");
    fireEvent.click(keysButton("Edit Prompt"));
    const tab = screen.getByRole("tab", { name: "Shortcuts" });
    tab.focus();
    fireEvent.keyDown(tab, { key: "ArrowRight", ctrlKey: true });
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Shortcuts");
    expect(keysButton("Edit Prompt").textContent).toBe("Ctrl+ARROWRIGHT");
  });

  it.each([
    ["the shell's keys and the recorded in-app keys", GLOBALS.replace("Ctrl+1", "Ctrl+2"), null,
      ["Ctrl+2", "Ctrl+Alt+N", "Ctrl+N", "Ctrl+K", "Ctrl+P", "Delete", "Enter", "Escape"]],
    ["defaults for empty texts", JSON.stringify({ toggle: "", new_prompt: "Alt+Q" }), null,
      ["Ctrl+1", "Alt+Q", "Ctrl+N", "Ctrl+K", "Ctrl+P", "Delete", "Enter", "Escape"]],
    ["global defaults and the in-app keys when the shell fails", () => Promise.reject("no shortcuts"), "Failed to load shortcuts",
      ["Ctrl+1", "Ctrl+Alt+N", "Ctrl+N", "Ctrl+K", "Ctrl+P", "Delete", "Enter", "Escape"]],
  ] as const)("lists %s", async (_case, globals, error, keys) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    localStorage.setItem("shortcuts", JSON.stringify({ "edit-prompt": "Ctrl+K", "new-prompt": "" }));
    await openSettings({ get_global_shortcuts: globals }, "Shortcuts");
    expect(shownKeys()).toEqual(keys);
    expect(banner()).toBe(error);
    if (error) expect(logged).toHaveBeenCalledWith("Failed to load shortcuts:", "no shortcuts");
  });

  it("shows the fixed entries in disabled buttons without a reset", async () => {
    await openSettings({}, "Shortcuts");
    for (const label of ["Use Prompt", "Hide Window"]) {
      const item = screen.getByText(label).closest(".shortcut-item")!;
      expect(item.querySelector("button.shortcut-keys")!.hasAttribute("disabled")).toBe(true);
      expect(item.querySelector(".shortcut-reset")).toBeNull();
    }
    expect(document.querySelectorAll(".shortcut-reset")).toHaveLength(6);
    expect(screen.getAllByTitle("Reset to default")[0].textContent).toBe("↺");
  });
});

describe("recording a shortcut", () => {
  it("shows the live tokens, saves a global one through the shell and writes the whole in-app record", async () => {
    const { sent } = await openSettings({}, "Shortcuts");
    fireEvent.click(keysButton("Toggle Quillora"));
    expect(keysButton("Toggle Quillora").textContent).toBe("Press keys...");
    keyDown("Control", { ctrlKey: true });
    expect(keysButton("Toggle Quillora").textContent).toBe("Ctrl");
    keyDown("Shift", { ctrlKey: true, shiftKey: true });
    expect(keysButton("Toggle Quillora").textContent).toBe("Ctrl+Shift");
    expect(sent("set_global_shortcut")).toEqual([]);

    keyDown("K", { ctrlKey: true, shiftKey: true });
    await flush();
    expect(sent("set_global_shortcut")).toEqual([{ shortcutType: "toggle", keys: "Ctrl+Shift+K" }]);
    expect(shownKeys()[0]).toBe("Ctrl+Shift+K");
    expect(document.querySelector(".recording")).toBeNull();
    expect(document.activeElement).toBe(keysButton("Toggle Quillora"));
    expect(storedRecord()).toEqual({ "new-prompt": "Ctrl+N", "edit-prompt": "Ctrl+E", "pin-prompt": "Ctrl+P", "delete-prompt": "Delete" });
  });

  it.each([
    ["an in-app entry takes any key at once", "Edit Prompt", "!", { shiftKey: true }, "Shift+!", null],
    ["a global entry refuses a key without Ctrl or Alt", "Quick New Prompt", "Enter", {}, "Ctrl+Alt+N",
      "Failed to save shortcut: Invalid shortcut format"],
  ])("%s", async (_case, label, key, held, shown, error) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { sent } = await openSettings({}, "Shortcuts");
    fireEvent.click(keysButton(label));
    keyDown(key, held);
    await flush();
    expect(sent("set_global_shortcut")).toEqual([]);
    expect(keysButton(label).textContent).toBe(shown);
    expect(banner()).toBe(error);
  });

  it("shows the shell's refusal verbatim and keeps the keys in the list and the record", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    localStorage.setItem("shortcuts", JSON.stringify({ "edit-prompt": "Ctrl+K" }));
    await openSettings({ set_global_shortcut: () => Promise.reject("HotKey already registered: Ctrl+Digit2") }, "Shortcuts");
    fireEvent.click(keysButton("Quick New Prompt"));
    keyDown("2", { ctrlKey: true });
    await flush();
    expect(banner()).toBe("Failed to save shortcut: HotKey already registered: Ctrl+Digit2");
    expect(logged).toHaveBeenCalledWith("Failed to save shortcut:", "HotKey already registered: Ctrl+Digit2");
    expect(shownKeys().slice(0, 2)).toEqual(["Ctrl+1", "Ctrl+Alt+N"]);
    expect(storedRecord()).toEqual({ "edit-prompt": "Ctrl+K" });
    expect(document.querySelector(".recording")).toBeNull();

    // The banner stays on other tabs and goes with the next recording.
    fireEvent.click(screen.getByRole("tab", { name: "Appearance" }));
    expect(banner()).not.toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Shortcuts" }));
    fireEvent.click(keysButton("Pin/Unpin"));
    expect(banner()).toBeNull();
  });

  it.each([
    ["en", "Ctrl+C is kept for every program (copy, paste, cut, undo, redo, select all, save, switching and closing windows). Choose another shortcut."],
    ["pt-BR", "Ctrl+C fica reservado a todos os programas (copiar, colar, recortar, desfazer, refazer, selecionar tudo, salvar, alternar e fechar janelas). Escolha outro atalho."],
  ] as const)("says in %s why the shell refuses a chord every program needs", async (language, text) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    setLanguage(language);
    const { sent } = await openSettings({ set_global_shortcut: () => Promise.reject("Reserved shortcut: Ctrl+KeyC") });
    fireEvent.click(screen.getByRole("tab", { name: "Shortcuts" }));
    fireEvent.click(document.querySelector<HTMLElement>(".shortcut-keys.editable")!);
    keyDown("c", { ctrlKey: true, code: "KeyC" });
    await flush();
    expect(sent("set_global_shortcut")).toEqual([{ shortcutType: "toggle", keys: "Ctrl+C" }]);
    expect(banner()).toBe(text);
    expect(shownKeys()[0]).toBe("Ctrl+1");
  });

  it.each([
    ["the other global entry's chord", "Toggle Quillora", "n", { ctrlKey: true, altKey: true }, "Ctrl+Alt+N", "Quick New Prompt"],
    ["another in-app entry's chord", "New Prompt", "e", { ctrlKey: true }, "Ctrl+E", "Edit Prompt"],
    ["a fixed in-app key", "Edit Prompt", "Enter", {}, "Enter", "Use Prompt"],
    ["a global entry's chord for an in-app one", "Pin/Unpin", "1", { ctrlKey: true, code: "Digit1" }, "Ctrl+1", "Toggle Quillora"],
  ])("refuses %s with a banner naming its user", async (_case, label, key, held, keys, user) => {
    const { sent } = await openSettings({}, "Shortcuts");
    const before = keysButton(label).textContent;
    fireEvent.click(keysButton(label));
    keyDown(key, held);
    await flush();
    expect(banner()).toBe(`${keys} is already used by “${user}”. Choose another shortcut.`);
    expect(sent("set_global_shortcut")).toEqual([]);
    expect(keysButton(label).textContent).toBe(before);
    expect(localStorage.getItem("shortcuts")).toBeNull();
  });

  it("names the entry in use in Portuguese too, and lets a global entry take an in-app chord", async () => {
    setLanguage("pt-BR");
    const { sent } = await openSettings({}, "Shortcuts");
    fireEvent.click(keysButton("Editar Prompt"));
    keyDown("p", { ctrlKey: true });
    await flush();
    expect(banner()).toBe("Ctrl+P já é usado por “Fixar/Desafixar”. Escolha outro atalho.");
    fireEvent.click(keysButton("Alternar Quillora"));
    keyDown("e", { ctrlKey: true });
    await flush();
    expect(sent("set_global_shortcut")).toEqual([{ shortcutType: "toggle", keys: "Ctrl+E" }]);
    expect(banner()).toBeNull();
  });

  it("records Super as a modifier and digits by their place", async () => {
    const { sent } = await openSettings({}, "Shortcuts");
    fireEvent.click(keysButton("Toggle Quillora"));
    // WebKitGTK's Super: its own key-down, then the key with no modifier flag.
    keyDown("Super", { code: "OSLeft" });
    expect(keysButton("Toggle Quillora").textContent).toBe("Super");
    keyDown("k", { code: "KeyK" });
    await flush();
    fireEvent.keyUp(window, { key: "Super", code: "OSLeft" });
    fireEvent.click(keysButton("Quick New Prompt"));
    keyDown("!", { ctrlKey: true, shiftKey: true, code: "Digit1" });
    await flush();
    expect(sent("set_global_shortcut")).toEqual([
      { shortcutType: "toggle", keys: "Super+K" },
      { shortcutType: "new_prompt", keys: "Ctrl+Shift+1" },
    ]);
    expect(shownKeys().slice(0, 2)).toEqual(["Super+K", "Ctrl+Shift+1"]);
  });

  it.each([
    ["Escape", () => keyDown("Escape")],
    ["a saved chord", () => keyDown("j", { ctrlKey: true })],
    ["a refused chord", () => keyDown("e", { ctrlKey: true })],
    ["the window losing the keyboard", () => fireEvent.blur(window)],
  ])("suspends the global shortcuts while recording, until %s", async (_case, end) => {
    const { shell } = await openSettings({}, "Shortcuts");
    const suspension = () => shell.commands().filter((cmd) => cmd.startsWith("global_shortcut."));
    fireEvent.click(keysButton("New Prompt"));
    fireEvent.click(keysButton("Pin/Unpin"));
    expect(suspension()).toEqual(["global_shortcut.suspend"]);
    end();
    await flush();
    expect(suspension()).toEqual(["global_shortcut.suspend", "global_shortcut.resume"]);
    expect(document.querySelector(".recording")).toBeNull();
  });

  it("resumes the global shortcuts when the view goes while recording, and not when idle", async () => {
    const { shell, view } = await openSettings({}, "Shortcuts");
    fireEvent.click(keysButton("Toggle Quillora"));
    view.unmount();
    await flush();
    expect(shell.commands().filter((cmd) => cmd.startsWith("global_shortcut."))).toEqual(["global_shortcut.suspend", "global_shortcut.resume"]);

    const idle = await openSettings({}, "Shortcuts");
    idle.view.unmount();
    await flush();
    expect(idle.shell.commands().filter((cmd) => cmd.startsWith("global_shortcut."))).toEqual([]);
  });

  it("keeps the keys of the last successful answer when two saves overlap", async () => {
    const answers: ((text: string) => void)[] = [];
    const { sent } = await openSettings(
      { set_global_shortcut: () => new Promise<string>((resolve) => answers.push(resolve)) },
      "Shortcuts",
    );
    fireEvent.click(keysButton("Toggle Quillora"));
    keyDown("j", { ctrlKey: true });
    keyDown("k", { ctrlKey: true });
    expect(sent("set_global_shortcut").map((args) => args.keys)).toEqual(["Ctrl+J", "Ctrl+K"]);
    await act(async () => answers[1]("null"));
    expect(shownKeys()[0]).toBe("Ctrl+K");
    await act(async () => answers[0]("null"));
    expect(shownKeys()[0]).toBe("Ctrl+J");
  });

  it("moves the recording to another entry on its click and records a tab switch away", async () => {
    await openSettings({}, "Shortcuts");
    fireEvent.click(keysButton("New Prompt"));
    fireEvent.click(keysButton("Pin/Unpin"));
    expect(document.querySelectorAll(".shortcut-keys.recording")).toHaveLength(1);
    expect(keysButton("Pin/Unpin").className).toBe("shortcut-keys recording");
    fireEvent.click(screen.getByRole("tab", { name: "Profile" }));
    keyDown("y", { altKey: true });
    fireEvent.click(screen.getByRole("tab", { name: "Shortcuts" }));
    expect(keysButton("Pin/Unpin").textContent).toBe("Alt+Y");
    expect(keysButton("New Prompt").textContent).toBe("Ctrl+N");
  });

  it("resets to the default, sending a global default even when it is already in force", async () => {
    localStorage.setItem("shortcuts", JSON.stringify({ "edit-prompt": "Ctrl+K" }));
    const { sent } = await openSettings({}, "Shortcuts");
    const reset = (label: string) =>
      fireEvent.click(screen.getByText(label).closest(".shortcut-item")!.querySelector(".shortcut-reset")!);
    reset("Toggle Quillora");
    reset("Edit Prompt");
    await flush();
    expect(sent("set_global_shortcut")).toEqual([{ shortcutType: "toggle", keys: "Ctrl+1" }]);
    expect(keysButton("Edit Prompt").textContent).toBe("Ctrl+E");
    expect(storedRecord()).toEqual({ "new-prompt": "Ctrl+N", "edit-prompt": "Ctrl+E", "pin-prompt": "Ctrl+P", "delete-prompt": "Delete" });
  });
});

describe("Escape", () => {
  it.each([
    ["idle", "Appearance", false, null, true],
    ["while recording", "Shortcuts", true, null, false],
    ["on the voice-language menu's closed trigger", "Appearance", false, ".setting-select button", true],
    ["while typing a display name", "Profile", false, "#setting-display-name", true],
  ])("%s", async (_case, tab, recording, field, closes) => {
    storeSignIn();
    const { onClose } = await openSettings({}, tab);
    if (recording) fireEvent.click(keysButton("Edit Prompt"));
    if (field) document.querySelector<HTMLElement>(field)!.focus();
    const notCancelled = keyDown("Escape");
    expect(notCancelled).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
    if (recording) {
      expect(document.querySelector(".recording")).toBeNull();
      expect(keysButton("Edit Prompt").textContent).toBe("Ctrl+E");
      expect(localStorage.getItem("shortcuts")).toBeNull();
    }
  });

  it("closes an open menu first, and the view with the next one", async () => {
    const { onClose } = await openSettings({}, "Appearance");
    fireEvent.click(screen.getByLabelText("Voice Input Language"));
    expect(screen.getAllByRole("menuitem")).toHaveLength(10);
    keyDown("Escape");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    keyDown("Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("leaves other keys alone while idle", async () => {
    const { shell } = await openSettings({}, "Shortcuts");
    const before = shell.requests.length;
    expect(keyDown("k", { ctrlKey: true })).toBe(true);
    expect(shell.requests.length).toBe(before);
  });
});

describe("start at log-on", () => {
  const fail = () => Promise.reject("registrar down");
  it.each([
    ["configured, enabled", "true", "true", "null", true, ["autostart.is_enabled"], "true"],
    ["configured, disabled", "true", "false", "null", false, ["autostart.is_enabled"], "true"],
    ["configured, check failing", "true", fail, "null", false, ["autostart.is_enabled"], "true"],
    ["first opening", null, "false", "null", true, ["autostart.is_enabled", "autostart.enable"], "true"],
    ["first opening, enable failing", null, "false", fail, false, ["autostart.is_enabled", "autostart.enable"], null],
    ["first opening, check failing", null, fail, "null", false, ["autostart.is_enabled"], null],
  ] as const)("%s", async (_case, configured, isEnabled, enable, on, commands, configuredAfter) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    if (configured) localStorage.setItem("autostartConfigured", configured);
    const { shell } = await openSettings({ "autostart.is_enabled": isEnabled, "autostart.enable": enable }, "Appearance");
    const box = screen.getByLabelText<HTMLInputElement>("Start at log-in");
    expect(box.checked).toBe(on);
    expect(box.disabled).toBe(false);
    expect(shell.commands().filter((cmd) => cmd.startsWith("autostart."))).toEqual(commands);
    expect(localStorage.getItem("autostartConfigured")).toBe(configuredAfter);
    const failed = isEnabled === fail || enable === fail;
    if (failed) expect(logged).toHaveBeenCalledWith("Failed to check autostart:", "registrar down");
    else expect(logged).not.toHaveBeenCalled();
  });

  it.each([
    ["switches off", "null", false],
    ["keeps its position when the platform refuses", () => Promise.reject("denied"), true],
  ] as const)("%s", async (_case, disable, after) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    localStorage.setItem("autostartConfigured", "true");
    const { sent } = await openSettings({ "autostart.disable": disable }, "Appearance");
    fireEvent.click(screen.getByLabelText("Start at log-in"));
    await flush();
    expect(sent("autostart.disable")).toHaveLength(1);
    expect(screen.getByLabelText<HTMLInputElement>("Start at log-in").checked).toBe(after);
    expect(localStorage.getItem("autostartConfigured")).toBe("true");
    if (after) expect(logged).toHaveBeenCalledWith("Failed to change autostart:", "denied");
  });

  it("keeps the focus while the platform answers, and takes no second press meanwhile", async () => {
    localStorage.setItem("autostartConfigured", "true");
    let answer: () => void = () => undefined;
    const { sent } = await openSettings(
      { "autostart.is_enabled": "true", "autostart.disable": () => new Promise<string>((resolve) => (answer = () => resolve("null"))) },
      "Appearance",
    );
    const box = screen.getByLabelText<HTMLInputElement>("Start at log-in");
    box.focus();
    fireEvent.click(box);
    await flush();
    expect([box.getAttribute("aria-busy"), box.disabled, document.activeElement]).toEqual(["true", false, box]);
    fireEvent.click(box);
    await flush();
    expect(sent("autostart.disable")).toHaveLength(1);
    expect(sent("autostart.enable")).toHaveLength(0);
    await act(async () => answer());
    expect([box.checked, box.getAttribute("aria-busy"), document.activeElement]).toEqual([false, "false", box]);
  });
});

describe("refused local storage", () => {
  it("reads as nothing stored, logs the failed writes and keeps the view working", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    for (const method of ["getItem", "setItem"] as const)
      vi.spyOn(Storage.prototype, method).mockImplementation(() => {
        throw new Error("refused");
      });
    const { sent } = await openSettings({}, "Appearance");
    expect(sent("autostart.enable")).toHaveLength(1);
    expect(screen.getByLabelText<HTMLInputElement>("Start at log-in").checked).toBe(true);
    fireEvent.click(screen.getByText("☀️ Light"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(logged).toHaveBeenCalledWith("Failed to store theme:", expect.any(Error));

    fireEvent.click(screen.getByRole("tab", { name: "Shortcuts" }));
    fireEvent.click(keysButton("Edit Prompt"));
    keyDown("k", { ctrlKey: true });
    expect(keysButton("Edit Prompt").textContent).toBe("Ctrl+K");
    expect(logged).toHaveBeenCalledWith("Failed to store shortcuts:", expect.any(Error));
  });
});

describe("appearance", () => {
  it("applies and stores the theme and the voice-input language at once", async () => {
    localStorage.setItem("speechLanguage", "klingon");
    await openSettings({}, "Appearance");
    const voice = screen.getByLabelText("Voice Input Language");
    expect(voice.textContent).toBe("Auto (System)▾");
    fireEvent.click(voice);
    expect(screen.getAllByRole("menuitem").map((item) => [item.textContent, item.className])).toEqual([
      ["Auto (System)", "compact-dropdown-item active"],
      ...["Português (BR)", "English (US)", "English (UK)", "Español", "Français", "Deutsch", "Italiano", "日本語", "中文"].map(
        (label) => [label, "compact-dropdown-item"],
      ),
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Français" }));
    expect(localStorage.getItem("speechLanguage")).toBe("fr-FR");
    expect([voice.textContent, screen.queryByRole("menu"), document.activeElement]).toEqual(["Français▾", null, voice]);

    fireEvent.click(screen.getByText("☀️ Light"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(localStorage.getItem("theme")).toBe("light");
    expect(screen.getByText("☀️ Light").className).toBe("setting-option-btn active");
    expect(screen.getByText("🌙 Dark").className).toBe("setting-option-btn");
  });

  it("switches every dictionary text to Portuguese, keeping captions, fixed texts and keys", async () => {
    localStorage.setItem("shortcuts", JSON.stringify({ "pin-prompt": "Alt+P" }));
    const { onLanguageChange } = await openSettings({}, "Appearance");
    fireEvent.click(screen.getByText("🇧🇷 PT"));
    expect(onLanguageChange).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("language")).toBe("pt-BR");
    expect(screen.getByText("🇧🇷 PT").className).toBe("setting-option-btn active");

    const texts = (selector: string) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
    expect(texts(".settings-header h2, .settings-section h3")).toEqual(["Configurações", "Aparência"]);
    expect(texts(".setting-label")).toEqual(["Tema", "Idioma", "Voice Input Language", "Iniciar ao entrar na sessão"]);
    expect(texts(".setting-description")).toEqual([
      "Language for speech recognition",
      "Iniciar o Quillora automaticamente ao entrar na sessão",
    ]);
    expect(texts(".setting-option-btn")).toEqual(["🌙 Escuro", "☀️ Claro", "🇺🇸 EN", "🇧🇷 PT"]);
    expect(texts(".settings-tab")).toEqual(["Profile", "Appearance", "Shortcuts", "API Keys", "About"]);

    fireEvent.click(screen.getByRole("tab", { name: "Profile" }));
    expect(texts(".settings-section h3, .setting-label, .settings-content button")).toEqual([
      "Conta da Comunidade", "Não conectado", "Entrar",
    ]);

    fireEvent.click(screen.getByRole("tab", { name: "About" }));
    expect(texts(".settings-section h3, .setting-label, .settings-content button")).toEqual([
      "Sobre & Atualizações", "Quillora", "Verificar Atualizações", "Verificar Agora",
    ]);

    fireEvent.click(screen.getByRole("tab", { name: "API Keys" }));
    expect(texts(".settings-section h3, .settings-hint")).toEqual([
      "Chaves de API", "Configure chaves de API para executar prompts",
      "Histórico de Execuções", "Veja suas execuções anteriores de prompts e seus resultados.",
    ]);

    fireEvent.click(screen.getByRole("tab", { name: "Shortcuts" }));
    expect(texts(".settings-section h3")).toEqual(["Atalhos Globais", "Atalhos do App"]);
    expect(texts(".settings-hint")).toEqual(["Estes atalhos funcionam mesmo com o app oculto", "Clique em um atalho editável para alterá-lo"]);
    expect(texts(".shortcut-label")).toEqual([
      "Alternar Quillora", "Novo Prompt Rápido", "Novo Prompt", "Editar Prompt", "Fixar/Desafixar", "Excluir", "Usar Prompt", "Ocultar Janela",
    ]);
    expect(texts(".shortcut-description")[0]).toBe("Atalho global para mostrar/ocultar o app");
    expect(shownKeys()).toEqual(["Ctrl+1", "Ctrl+Alt+N", "Ctrl+N", "Ctrl+E", "Alt+P", "Delete", "Enter", "Escape"]);
    expect(screen.getAllByTitle("Restaurar padrão")).toHaveLength(6);
  });
});

describe("community account", () => {
  const nameField = () => screen.getByLabelText<HTMLInputElement>("Display Name");
  const saveButton = () => nameField().nextElementSibling as HTMLButtonElement;
  const storedUser = () => JSON.parse(localStorage.getItem(AUTH_STORAGE_KEYS.USER) ?? "null") as unknown;
  const fieldError = () => document.querySelector(".setting-error")?.textContent ?? null;

  async function typeAndSave(name: string) {
    fireEvent.change(nameField(), { target: { value: name } });
    fireEvent.click(saveButton());
    await flush();
  }

  it("signed out: Sign In leaves the view, then asks for the sign-in dialog", async () => {
    const { onClose, onShowLogin, service } = await openSettings();
    expect(screen.getByText("Not signed in")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign In" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onShowLogin).toHaveBeenCalledTimes(1);
    expect(onClose.mock.invocationCallOrder[0]).toBeLessThan(onShowLogin.mock.invocationCallOrder[0]);
    expect(service.callsTo("GET /auth/me")).toHaveLength(0);
  });

  it("signed in: the masked address, the name as text and Save only for a changed name", async () => {
    const markup = '<img src="x" onerror="alert(1)">Ana';
    storeSignIn({ ...USER, displayName: markup });
    await openSettings({}, undefined, { "GET /auth/me": ok({ ...USER, displayName: markup }) });
    expect(screen.getByText("Email").closest(".setting-row")!.querySelector(".setting-email")!.textContent).toBe(
      "a***@example.com",
    );
    expect(nameField().value).toBe(markup);
    expect(nameField().maxLength).toBe(50);
    expect(nameField().placeholder).toBe("Your public name");
    expect(document.querySelector(".settings img")).toBeNull();
    expect(saveButton().textContent).toBe("Save");
    expect(saveButton().disabled).toBe(true);
    fireEvent.change(nameField(), { target: { value: "Ana" } });
    expect(saveButton().disabled).toBe(false);
    fireEvent.change(nameField(), { target: { value: markup } });
    expect(saveButton().disabled).toBe(true);
  });

  it.each([
    ["a name, trimmed", "  Ana Souza  ", "Ana Souza"],
    ["blanks only, as null", "   ", null],
  ])("saves %s, stores the answer beside the token and shows ✓ for 2 s", async (_case, typed, sent) => {
    storeSignIn();
    const { service } = await openSettings({}, undefined, {
      "PATCH /auth/me": (call) => ok({ ...USER, ...(call.body as object) }),
    });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await typeAndSave(typed);
    const [patch] = service.callsTo("PATCH /auth/me");
    expect(patch.body).toEqual({ displayName: sent });
    expect(patch.headers.Authorization).toBe("Bearer tok");
    expect(storedUser()).toEqual({ ...USER, displayName: sent });
    expect(localStorage.getItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN)).toBe("tok");
    expect(nameField().value).toBe(sent ?? "");
    expect(saveButton().textContent).toBe("✓");

    await act(async () => vi.advanceTimersByTime(1999));
    expect(saveButton().textContent).toBe("✓");
    await act(async () => vi.advanceTimersByTime(1));
    expect(saveButton().textContent).toBe("Save");

    // The signed-in user in memory carries the name too: the tab opened again shows it.
    fireEvent.click(screen.getByRole("tab", { name: "Appearance" }));
    fireEvent.click(screen.getByRole("tab", { name: "Profile" }));
    expect(nameField().value).toBe(sent ?? "");
    expect(saveButton().disabled).toBe(true);
  });

  it("shows Saving... on a locked form while the request runs", async () => {
    storeSignIn();
    let answer: (reply: ReturnType<typeof ok>) => void = () => undefined;
    await openSettings({}, undefined, { "PATCH /auth/me": () => new Promise((resolve) => (answer = resolve)) });
    await typeAndSave("Bia");
    expect(saveButton().textContent).toBe("Saving...");
    expect(saveButton().disabled).toBe(true);
    expect(nameField().disabled).toBe(true);
    await act(async () => answer(ok({ ...USER, displayName: "Bia" })));
    expect(saveButton().textContent).toBe("✓");
    expect(nameField().disabled).toBe(false);
  });

  it.each([
    ["the service's text", { status: 422, json: { success: false, data: null, error: "Display name is too long" } },
      "Display name is too long"],
    ["the network error", "network" as const, "Network error. Check your connection."],
  ])("on a failure shows %s under the field and keeps the typed name for another try", async (_case, reply, text) => {
    storeSignIn();
    await openSettings({}, undefined, { "PATCH /auth/me": reply });
    await typeAndSave("Bia");
    expect(fieldError()).toBe(text);
    expect(nameField().value).toBe("Bia");
    expect(saveButton().textContent).toBe("Save");
    expect(saveButton().disabled).toBe(false);
    expect(storedUser()).toEqual(USER);
  });

  it("Sign Out ends the sign-in at once and revokes the token", async () => {
    storeSignIn();
    const { service } = await openSettings({}, undefined, { "POST /auth/logout": ok() });
    fireEvent.click(screen.getByRole("button", { name: "Sign Out" }));
    expect(screen.getByText("Not signed in")).toBeTruthy();
    expect(localStorage.getItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN)).toBeNull();
    expect(storedUser()).toBeNull();
    await flush();
    expect(service.callsTo("POST /auth/logout").map((call) => call.headers.Authorization)).toEqual(["Bearer tok"]);
  });

  it("drops a saved name that arrives after Sign Out", async () => {
    storeSignIn();
    let answer: (reply: ReturnType<typeof ok>) => void = () => undefined;
    await openSettings({}, undefined, {
      "PATCH /auth/me": () => new Promise((resolve) => (answer = resolve)),
      "POST /auth/logout": ok(),
    });
    await typeAndSave("Bia");
    fireEvent.click(screen.getByRole("button", { name: "Sign Out" }));
    await act(async () => answer(ok({ ...USER, displayName: "Bia" })));
    expect(screen.getByText("Not signed in")).toBeTruthy();
    expect(localStorage.getItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN)).toBeNull();
    expect(storedUser()).toBeNull();
  });
});

describe("about and updates", () => {
  const rows = () =>
    [...document.querySelectorAll(".settings-section .setting-row")].map((row) =>
      [...row.querySelectorAll(".setting-label, .setting-version, .setting-update-badge, button")].map((e) => e.textContent),
    );

  it.each([
    ["no newer version", { latestVersion: "0.6.0" }, [
      ["Quillora", "v0.6.0"],
      ["Check for Updates", "Check Now"],
    ]],
    ["a newer version", { latestVersion: "0.6.1" }, [
      ["Quillora", "v0.6.0", "Update available"],
      ["Latest Version", "v0.6.1"],
      ["Check for Updates", "Download Update"],
    ]],
    ["a required version", { minAppVersion: "0.7.0", latestVersion: "" }, [
      ["Quillora", "v0.6.0", "Update available"],
      ["Check for Updates", "Download Update"],
    ]],
  ])("with %s", async (_case, config, expected) => {
    await openSettings({}, "About", { "GET /app-config": ok(config) });
    await flush();
    expect(screen.getByText("About & Updates")).toBeTruthy();
    expect(rows()).toEqual(expected);
  });

  it.each([
    ["the configured address", "https://quillora.test/get", "https://quillora.test/get"],
    ["the product's download page when none is configured", "", "https://quillora.test/download"],
  ])("Download Update opens %s through the URL opener", async (_case, updateUrl, opened) => {
    const { sent } = await openSettings({}, "About", { "GET /app-config": ok({ latestVersion: "0.6.1", updateUrl }) });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Download Update" }));
    await flush();
    expect(sent("opener.open_url")).toEqual([{ url: opened }]);
  });

  it("Check Now asks the service even with a fresh cache, shows Checking... and then what it found", async () => {
    localStorage.setItem("app_config", JSON.stringify({ latestVersion: "0.6.0" }));
    localStorage.setItem("app_config_fetched_at", String(Date.now()));
    let answer: (reply: ReturnType<typeof ok>) => void = () => undefined;
    const { service } = await openSettings({}, "About", {
      "GET /app-config": () => new Promise((resolve) => (answer = resolve)),
    });
    expect(service.callsTo("GET /app-config")).toHaveLength(0);
    screen.getByRole("button", { name: "Check Now" }).focus();
    fireEvent.click(screen.getByRole("button", { name: "Check Now" }));
    await flush();
    expect(service.callsTo("GET /app-config")).toHaveLength(1);
    // Running, it asks nothing more and keeps the keyboard focus (a disabled button would lose it).
    const button = screen.getByRole<HTMLButtonElement>("button", { name: "Checking..." });
    expect([button.getAttribute("aria-disabled"), document.activeElement]).toEqual(["true", button]);
    fireEvent.click(button);
    await flush();
    expect(service.callsTo("GET /app-config")).toHaveLength(1);

    await act(async () => answer(ok({ latestVersion: "0.7.0" })));
    await flush();
    expect(rows()).toEqual([
      ["Quillora", "v0.6.0", "Update available"],
      ["Latest Version", "v0.7.0"],
      ["Check for Updates", "Download Update"],
    ]);
  });

  it("a check without a network says it failed and why, until a check gets through", async () => {
    const { service } = await openSettings({}, "About", {
      "GET /app-config": [ok({ latestVersion: "0.6.0" }), "network", ok({ latestVersion: "0.6.0" })],
    });
    fireEvent.click(screen.getByRole("button", { name: "Check Now" }));
    await flush();
    expect(service.callsTo("GET /app-config")).toHaveLength(2);
    expect(rows()).toEqual([
      ["Quillora", "v0.6.0"],
      ["Check for Updates", "Check Now"],
    ]);
    expect(screen.getByRole("alert").textContent).toBe("Could not check for updates: Network error. Check your connection.");
    expect(screen.getByRole("button", { name: "Check Now" }).getAttribute("aria-disabled")).toBe("false");

    fireEvent.click(screen.getByRole("button", { name: "Check Now" }));
    await flush();
    expect(service.callsTo("GET /app-config")).toHaveLength(3);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
