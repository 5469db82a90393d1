import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "./i18n";
import {
  chordOf,
  defaultShortcuts,
  formatShortcutLabel,
  inAppKeys,
  isAcceptedGlobalShortcut,
  isChord,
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

const press = (key: string, code: string, held: Partial<Omit<KeyPress, "key" | "code">> = {}): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  superKey: false,
  ...held,
});

describe("recordKeyPress", () => {
  it.each([
    ["Control alone", press("Control", "ControlLeft", { ctrlKey: true }), ["Ctrl"], null],
    ["Shift added", press("Shift", "ShiftLeft", { ctrlKey: true, shiftKey: true }), ["Ctrl", "Shift"], null],
    ["then K", press("K", "KeyK", { ctrlKey: true, shiftKey: true }), ["Ctrl", "Shift", "K"], "Ctrl+Shift+K"],
    ["the space bar", press(" ", "Space", { ctrlKey: true }), ["Ctrl", "Space"], "Ctrl+Space"],
    ["the up arrow", press("ArrowUp", "ArrowUp", { ctrlKey: true }), ["Ctrl", "ARROWUP"], "Ctrl+ARROWUP"],
    ["F8 alone", press("F8", "F8"), ["F8"], "F8"],
    ["modifiers in the fixed order", press("x", "KeyX", { altKey: true, ctrlKey: true, shiftKey: true, superKey: true }),
      ["Ctrl", "Shift", "Alt", "Super", "X"], "Ctrl+Shift+Alt+Super+X"],
    ["Delete", press("Delete", "Delete"), ["DELETE"], "DELETE"],
    ["Meta as Control", press("k", "KeyK", { metaKey: true }), ["Ctrl", "K"], "Ctrl+K"],
    ["Meta alone", press("Meta", "MetaLeft", { metaKey: true }), ["Ctrl"], null],
    // Digits by their place: Shift (or a layout that types symbols there) does not change them.
    ["Ctrl+Shift+1 types !", press("!", "Digit1", { ctrlKey: true, shiftKey: true }), ["Ctrl", "Shift", "1"], "Ctrl+Shift+1"],
    ["a digit key that types & without Shift", press("&", "Digit1", { ctrlKey: true }), ["Ctrl", "1"], "Ctrl+1"],
    ["a letter of another script", press("л", "KeyK", { ctrlKey: true }), ["Ctrl", "K"], "Ctrl+K"],
    // A Latin letter as the layout names it: the key marked A where another layout has Q.
    ["a letter where the layout moves it", press("a", "KeyQ", { ctrlKey: true }), ["Ctrl", "A"], "Ctrl+A"],
    ["Caps Lock's capital", press("N", "KeyN", { ctrlKey: true }), ["Ctrl", "N"], "Ctrl+N"],
    ["a symbol key keeps its character", press("/", "Slash", { ctrlKey: true }), ["Ctrl", "/"], "Ctrl+/"],
    ["the numeric keypad's digit", press("1", "Numpad1", { ctrlKey: true }), ["Ctrl", "1"], "Ctrl+1"],
    // The Super key as WebKitGTK gives it: its own key-down (no flag), then the key with no flag either.
    ["Super alone", press("Super", "OSLeft", { superKey: true }), ["Super"], null],
    ["Super held with K", press("k", "KeyK", { superKey: true }), ["Super", "K"], "Super+K"],
    ["Super's own key-down before it is tracked", press("Super", "OSRight"), ["Super"], null],
  ])("%s", (_case, key, tokens, combination) => {
    expect(recordKeyPress(key)).toEqual({ tokens, combination });
  });

});

describe("chordOf", () => {
  it.each([
    ["Ctrl+K", "Ctrl+K"],
    [" ctrl + k ", "Ctrl+K"],
    ["K+Shift+Ctrl", "Ctrl+Shift+K"],
    ["Ctrl+Ctrl+1", "Ctrl+1"],
    ["Win+K", "Super+K"],
    ["Meta+K", "Super+K"],
    ["Super+Alt+F5", "Alt+Super+F5"],
    ["Delete", "DELETE"],
    ["del", "DELETE"],
    ["Ctrl+Up", "Ctrl+ARROWUP"],
    ["Esc", "ESCAPE"],
    ["Ctrl+/", "Ctrl+/"],
    ["Ctrl+Alt", null],
    ["", null],
    ["Ctrl++", null],
  ])("%j is %j", (keys, chord) => {
    expect(chordOf(keys)).toBe(chord);
  });
});

describe("isChord", () => {
  it.each([
    ["Ctrl+N", press("n", "KeyN", { ctrlKey: true }), true],
    ["Ctrl+N", press("N", "KeyN", { ctrlKey: true }), true],
    ["Ctrl+N", press("N", "KeyN", { ctrlKey: true, shiftKey: true }), false],
    ["Ctrl+N", press("n", "KeyN", { ctrlKey: true, altKey: true }), false],
    ["Ctrl+N", press("n", "KeyN"), false],
    ["ctrl + shift + 1", press("!", "Digit1", { ctrlKey: true, shiftKey: true }), true],
    ["Delete", press("Delete", "Delete"), true],
    ["DELETE", press("Delete", "Delete"), true],
    ["Super+K", press("k", "KeyK", { superKey: true }), true],
    ["Ctrl", press("Control", "ControlLeft", { ctrlKey: true }), false],
  ])("%j for %j: %s", (keys, key, expected) => {
    expect(isChord(key, keys)).toBe(expected);
  });
});

describe("inAppKeys", () => {
  it("takes the recorded keys of the recordable in-app entries, else the defaults", () => {
    localStorage.setItem("shortcuts", JSON.stringify({ "edit-prompt": "Ctrl+K", "pin-prompt": "", "select-prompt": "F2", "global-toggle": "F3" }));
    expect(inAppKeys()).toEqual({ "new-prompt": "Ctrl+N", "edit-prompt": "Ctrl+K", "pin-prompt": "Ctrl+P", "delete-prompt": "Delete" });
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
    ["Super+K", true],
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
