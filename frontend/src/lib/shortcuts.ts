// The system's keyboard shortcuts: the two global ones the shell registers and the in-app ones, whose
// recorded keys live under "shortcuts" and serve as labels (the settings view and the palette's tips).
// Key-combination text is "+"-joined tokens, modifiers first: "Ctrl+Alt+N", "Ctrl+1", "F8".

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

/** What the recorder reads from a key-down. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface RecordedPress {
  /** The tokens to show while recording (empty when there is nothing to show). */
  tokens: string[];
  /** The combination to save, or null for a press of a modifier key alone. */
  combination: string | null;
}

const MODIFIER_KEYS = new Set(["CONTROL", "SHIFT", "ALT", "META"]);

/**
 * The recorder's rule for one key-down (Escape is the caller's): the held modifiers in the fixed order
 * Ctrl (also for Meta), Shift, Alt, then the key's value upper-cased, the space bar as "Space".
 */
export function recordKeyPress(press: KeyPress): RecordedPress {
  const tokens: string[] = [];
  if (press.ctrlKey || press.metaKey) tokens.push("Ctrl");
  if (press.shiftKey) tokens.push("Shift");
  if (press.altKey) tokens.push("Alt");
  const key = press.key.toUpperCase();
  if (MODIFIER_KEYS.has(key)) return { tokens, combination: null };
  tokens.push(press.key === " " ? "Space" : key);
  return { tokens, combination: tokens.join("+") };
}

const HOLDING_MODIFIERS = new Set(["CTRL", "CONTROL", "ALT", "META", "CMD", "WIN"]);
const FUNCTION_KEY = /^F([1-9]|1[0-2])$/;

/**
 * Whether a global shortcut may take these keys: one with Ctrl or Alt, or a function key. Anything else
 * (Enter, Space, a letter, with or without Shift) would take that key away from every application.
 */
export function isAcceptedGlobalShortcut(keys: string): boolean {
  const tokens = keys.split("+").map((token) => token.trim().toUpperCase());
  return tokens.some((token) => HOLDING_MODIFIERS.has(token)) || FUNCTION_KEY.test(tokens[tokens.length - 1]);
}
