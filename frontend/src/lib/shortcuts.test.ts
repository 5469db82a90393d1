import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "./i18n";
import {
  defaultShortcuts,
  formatShortcutLabel,
  isAcceptedGlobalShortcut,
  loadInAppShortcuts,
  recordKeyPress,
  saveInAppShortcuts,
  type KeyPress,
} from "./shortcuts";

afterEach(() => {
  vi.restoreAllMocks();
  setLanguage("en");
  localStorage.clear();
});

const press = (key: string, held: Partial<Omit<KeyPress, "key">> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...held,
});

describe("recordKeyPress", () => {
  it.each([
    ["Control alone", press("Control", { ctrlKey: true }), ["Ctrl"], null],
    ["Shift added", press("Shift", { ctrlKey: true, shiftKey: true }), ["Ctrl", "Shift"], null],
    ["then K", press("K", { ctrlKey: true, shiftKey: true }), ["Ctrl", "Shift", "K"], "Ctrl+Shift+K"],
    ["Meta as Control", press("k", { metaKey: true }), ["Ctrl", "K"], "Ctrl+K"],
    ["Meta alone", press("Meta", { metaKey: true }), ["Ctrl"], null],
    ["the space bar", press(" ", { ctrlKey: true }), ["Ctrl", "Space"], "Ctrl+Space"],
    ["the up arrow", press("ArrowUp", { ctrlKey: true }), ["Ctrl", "ARROWUP"], "Ctrl+ARROWUP"],
    ["F8 alone", press("F8"), ["F8"], "F8"],
    ["Shift with 1 gives its character", press("!", { shiftKey: true }), ["Shift", "!"], "Shift+!"],
    ["modifiers in the fixed order", press("x", { altKey: true, ctrlKey: true, shiftKey: true }), ["Ctrl", "Shift", "Alt", "X"], "Ctrl+Shift+Alt+X"],
    ["Delete", press("Delete"), ["DELETE"], "DELETE"],
  ])("%s", (_case, key, tokens, combination) => {
    expect(recordKeyPress(key)).toEqual({ tokens, combination });
  });
});

describe("isAcceptedGlobalShortcut", () => {
  it.each([
    ["ENTER", false],
    ["Space", false],
    ["A", false],
    ["Shift+A", false],
    ["Shift+!", false],
    ["F13", false],
    ["F8", true],
    ["Shift+F5", true],
    ["F12", true],
    ["Alt+X", true],
    ["Ctrl+1", true],
    ["ctrl + shift + k", true],
    ["Meta+K", true],
  ])("%j: %s", (keys, accepted) => {
    expect(isAcceptedGlobalShortcut(keys)).toBe(accepted);
  });
});

describe("formatShortcutLabel", () => {
  it.each([
    ["MacIntel", "Ctrl+Alt+N", "⌘⌥N"],
    ["MacIntel", "Ctrl+1", "⌘1"],
    ["MacIntel", "Cmd+Shift+K", "⌘⇧K"],
    ["MacIntel", "Delete", "Delete"],
    ["Linux x86_64", "Ctrl+Alt+N", "Ctrl+Alt+N"],
    ["Win32", "Ctrl+Shift+K", "Ctrl+Shift+K"],
  ])("on %s shows %j as %j", (platform, keys, shown) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    expect(formatShortcutLabel(keys)).toBe(shown);
  });
});

describe("the in-app record", () => {
  it.each([
    ["absent", null, {}],
    ["not JSON", "{nope", {}],
    ["an array", '["Ctrl+K"]', {}],
    ["a text", '"Ctrl+K"', {}],
    ["null", "null", {}],
    ["with other members", '{"edit-prompt":"Ctrl+K","pin-prompt":5,"new-prompt":null,"delete-prompt":""}', { "edit-prompt": "Ctrl+K", "delete-prompt": "" }],
  ])("reads %s as %j", (_case, stored, expected) => {
    if (stored !== null) localStorage.setItem("shortcuts", stored);
    expect(loadInAppShortcuts()).toEqual(expected);
  });

  it("reads as empty when storage is refused", () => {
    localStorage.setItem("shortcuts", '{"edit-prompt":"Ctrl+K"}');
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("refused");
    });
    expect(loadInAppShortcuts()).toEqual({});
  });

  it("is written whole with the four editable in-app entries, never the global ones", () => {
    const list = defaultShortcuts().map((entry) => (entry.id === "edit-prompt" ? { ...entry, keys: "Ctrl+K" } : entry));
    saveInAppShortcuts(list);
    expect(JSON.parse(localStorage.getItem("shortcuts")!)).toEqual({
      "new-prompt": "Ctrl+N",
      "edit-prompt": "Ctrl+K",
      "pin-prompt": "Ctrl+P",
      "delete-prompt": "Delete",
    });
  });

  it("logs a refused write and goes on", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(() => saveInAppShortcuts(defaultShortcuts())).not.toThrow();
    expect(logged).toHaveBeenCalledWith("Failed to store shortcuts:", expect.any(Error));
  });
});

describe("defaultShortcuts", () => {
  it("labels the entries in the language current at the call", () => {
    expect(defaultShortcuts().map((entry) => entry.label)).toEqual([
      "Toggle Quillora", "Quick New Prompt", "New Prompt", "Edit Prompt", "Pin/Unpin", "Delete", "Use Prompt", "Hide Window",
    ]);
    setLanguage("pt-BR");
    const [toggle] = defaultShortcuts();
    expect(toggle).toEqual({
      id: "global-toggle",
      label: "Alternar Quillora",
      description: "Atalho global para mostrar/ocultar o app",
      keys: "Ctrl+1",
      editable: true,
      isGlobal: true,
      backendId: "toggle",
    });
  });
});
