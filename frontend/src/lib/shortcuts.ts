// The system's keyboard shortcuts: the two global ones the shell registers and the in-app ones, whose
// recorded keys live under "shortcuts" and act in the palette (the settings view and the palette's tips
// show them). Key-combination text is "+"-joined tokens, modifiers first: "Ctrl+Alt+N", "Ctrl+1", "F8".

import { useEffect, useRef } from "react";
import { translate } from "./i18n";
import { isMacPlatform } from "./platform";
import { readStored, writeStored } from "./storage";

/** The shell's name for a global shortcut: `shortcutType` of its command and member of its answer. */
export type GlobalShortcutType = "toggle" | "new_prompt";

export interface ShortcutDefinition {
  id: string;
  label: string;
  description: string;
  keys: string;
  editable: boolean;
  isGlobal: boolean;
  backendId?: GlobalShortcutType;
}

const STORAGE_KEY = "shortcuts";

const DEFINITIONS = [
  { id: "global-toggle", label: "shortcut.toggleApp", keys: "Ctrl+1", editable: true, backendId: "toggle" },
  { id: "global-new", label: "shortcut.quickNew", keys: "Ctrl+Alt+N", editable: true, backendId: "new_prompt" },
  { id: "new-prompt", label: "shortcut.newPrompt", keys: "Ctrl+N", editable: true },
  { id: "edit-prompt", label: "shortcut.editPrompt", keys: "Ctrl+E", editable: true },
  { id: "pin-prompt", label: "shortcut.pinPrompt", keys: "Ctrl+P", editable: true },
  { id: "delete-prompt", label: "shortcut.deletePrompt", keys: "Delete", editable: true },
  { id: "select-prompt", label: "shortcut.usePrompt", keys: "Enter", editable: false },
  { id: "hide-window", label: "shortcut.hideWindow", keys: "Escape", editable: false },
] as const satisfies readonly { id: string; label: string; keys: string; editable: boolean; backendId?: GlobalShortcutType }[];

/** A fresh list of every shortcut with its default keys, labelled in the current language. */
export function defaultShortcuts(): ShortcutDefinition[] {
  return DEFINITIONS.map((definition) => {
    const backendId: GlobalShortcutType | undefined = "backendId" in definition ? definition.backendId : undefined;
    return {
      id: definition.id,
      label: translate(definition.label),
      description: translate(`${definition.label}.desc`),
      keys: definition.keys,
      editable: definition.editable,
      isGlobal: backendId !== undefined,
      ...(backendId ? { backendId } : {}),
    };
  });
}

/** The recorded in-app keys by shortcut id; anything unreadable counts as nothing recorded. */
export function loadInAppShortcuts(): Record<string, string> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readStored(STORAGE_KEY) ?? "");
  } catch {
    return {};
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return {};
  return Object.fromEntries(Object.entries(parsed).filter((member): member is [string, string] => typeof member[1] === "string"));
}

/** Writes the in-app record whole: every editable in-app entry of the list, defaults included. */
export function saveInAppShortcuts(list: readonly ShortcutDefinition[]): void {
  const record = Object.fromEntries(list.filter((entry) => entry.editable && !entry.isGlobal).map((entry) => [entry.id, entry.keys]));
  writeStored(STORAGE_KEY, JSON.stringify(record));
}

/** The text shown for key-combination text: macOS symbols on a Mac, unchanged elsewhere. */
export function formatShortcutLabel(keys: string): string {
  if (!isMacPlatform()) return keys;
  return keys.replaceAll("Ctrl+", "⌘").replaceAll("Cmd+", "⌘").replaceAll("Alt+", "⌥").replaceAll("Shift+", "⇧");
}

/** What the recorder and the in-app keys read from a key-down. */
export interface KeyPress {
  key: string;
  /** The key's place on the keyboard ("KeyK", "Digit1"), whatever the layout and Shift make it type. */
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  /** Whether the Super key is held (see `useSuperKey`). */
  superKey: boolean;
}

/** The parts of a key-down the recorder reads, with the Super key's state tracked by the caller. */
export function keyPressOf(event: KeyboardEvent, superKey: boolean): KeyPress {
  const { key, code, ctrlKey, metaKey, shiftKey, altKey } = event;
  return { key, code, ctrlKey, metaKey, shiftKey, altKey, superKey };
}

export interface RecordedPress {
  /** The tokens to show while recording (empty when there is nothing to show). */
  tokens: string[];
  /** The combination to save, or null for a press of a modifier key alone. */
  combination: string | null;
}

const MODIFIER_KEYS = new Set(["CONTROL", "SHIFT", "ALT", "ALTGRAPH", "META", "SUPER", "OS", "HYPER"]);
// Where WebKitGTK puts the Super keys (the Command key of a Mac is "MetaLeft", and counts as Ctrl).
const SUPER_CODES = new Set(["OSLeft", "OSRight"]);

/** The key's token: letters and digits by where they are, so Shift or the layout never changes them. */
function keyToken(press: KeyPress): string {
  // A Latin letter is taken as the layout names it (the shell grabs it the same way); a letter of another
  // script, and every digit (Shift+1 types "!"), by the key's place.
  if (/^[a-z]$/i.test(press.key)) return press.key.toUpperCase();
  const place = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(press.code);
  if (place) return place[1] ?? place[2];
  return press.key === " " ? "Space" : press.key.toUpperCase();
}

/**
 * The recorder's rule for one key-down (Escape is the caller's): the held modifiers in the fixed order
 * Ctrl (also for Meta, the Command key), Shift, Alt, Super, then the key.
 */
export function recordKeyPress(press: KeyPress): RecordedPress {
  const tokens: string[] = [];
  if (press.ctrlKey || press.metaKey) tokens.push("Ctrl");
  if (press.shiftKey) tokens.push("Shift");
  if (press.altKey) tokens.push("Alt");
  if (press.superKey || SUPER_CODES.has(press.code)) tokens.push("Super");
  const key = press.key.toUpperCase();
  if (MODIFIER_KEYS.has(key)) return { tokens, combination: null };
  tokens.push(keyToken(press));
  return { tokens, combination: tokens.join("+") };
}

const MODIFIER_TOKENS: Record<string, string> = {
  CTRL: "Ctrl", CONTROL: "Ctrl", SHIFT: "Shift", ALT: "Alt", CMD: "Super", WIN: "Super", META: "Super", SUPER: "Super",
};
const KEY_ALIASES: Record<string, string> = {
  UP: "ARROWUP", DOWN: "ARROWDOWN", LEFT: "ARROWLEFT", RIGHT: "ARROWRIGHT", DEL: "DELETE", ESC: "ESCAPE",
};
const MODIFIER_ORDER = ["Ctrl", "Shift", "Alt", "Super"];

/**
 * One form for every text of the same chord ("ctrl + k", "K+Ctrl" and "Ctrl+K" alike), read as the shell
 * reads key-combination text; null when no piece names a key. Any piece that is not a modifier names the
 * key, so in-app chords may use any key (Ctrl+/).
 */
export function chordOf(keys: string): string | null {
  const modifiers = new Set<string>();
  let key: string | null = null;
  for (const piece of keys.split("+")) {
    const token = piece.trim().toUpperCase();
    if (token === "") continue;
    if (MODIFIER_TOKENS[token]) modifiers.add(MODIFIER_TOKENS[token]);
    else key = KEY_ALIASES[token] ?? token;
  }
  if (key === null) return null;
  return [...MODIFIER_ORDER.filter((modifier) => modifiers.has(modifier)), key].join("+");
}

/** Whether two key-combination texts name the same chord. */
export function sameChord(a: string, b: string): boolean {
  const chord = chordOf(a);
  return chord !== null && chord === chordOf(b);
}

/** Whether a key-down is the chord of `keys` (recorded or default). */
export function isChord(press: KeyPress, keys: string): boolean {
  const { combination } = recordKeyPress(press);
  return combination !== null && sameChord(combination, keys);
}

/** The in-app shortcuts the user may record. */
export type RecordableInAppId = "new-prompt" | "edit-prompt" | "pin-prompt" | "delete-prompt";

/** The keys in force for each in-app shortcut the user may record: the recorded ones, else the defaults. */
export function inAppKeys(): Record<RecordableInAppId, string> {
  const record = loadInAppShortcuts();
  const keys: Partial<Record<string, string>> = {};
  for (const definition of DEFINITIONS)
    if (definition.editable && !("backendId" in definition)) keys[definition.id] = record[definition.id] || definition.keys;
  return keys as Record<RecordableInAppId, string>;
}

/**
 * Whether the Super key is held. WebKitGTK sets no modifier flag for it on the keys pressed with it, so
 * it is followed from its own key-down and key-up (and let go when the window loses the keyboard).
 */
export function useSuperKey(): { readonly current: boolean } {
  const held = useRef(false);
  useEffect(() => {
    const down = (event: KeyboardEvent) => {
      if (SUPER_CODES.has(event.code)) held.current = true;
    };
    const up = (event: KeyboardEvent) => {
      if (SUPER_CODES.has(event.code)) held.current = false;
    };
    const release = () => {
      held.current = false;
    };
    // Capture: seen before any handler of the same key-down asks.
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("blur", release);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      window.removeEventListener("blur", release);
    };
  }, []);
  return held;
}

const HOLDING_MODIFIERS = new Set(["CTRL", "CONTROL", "ALT", "META", "CMD", "WIN", "SUPER"]);
const FUNCTION_KEY = /^F([1-9]|1[0-2])$/;

/**
 * Whether a global shortcut may take these keys: one with Ctrl, Alt or Super, or a function key. Anything else
 * (Enter, Space, a letter, with or without Shift) would take that key away from every application.
 */
export function isAcceptedGlobalShortcut(keys: string): boolean {
  const tokens = keys.split("+").map((token) => token.trim().toUpperCase());
  return tokens.some((token) => HOLDING_MODIFIERS.has(token)) || FUNCTION_KEY.test(tokens[tokens.length - 1]);
}
