// The Shortcuts tab's state: the list with the keys in force, the recorder and the error banner, and
// the view's key handler that records keys and closes the view on Escape. While a recording runs the
// shell's global shortcuts are suspended, so their keys reach the recorder instead of acting.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../lib/bridge";
import { translate } from "../../lib/i18n";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import {
  defaultShortcuts,
  formatShortcutLabel,
  isAcceptedGlobalShortcut,
  keyPressOf,
  loadInAppShortcuts,
  recordKeyPress,
  sameChord,
  saveInAppShortcuts,
  useSuperKey,
  type GlobalShortcutType,
  type ShortcutDefinition,
} from "../../lib/shortcuts";

type GlobalKeys = Partial<Record<GlobalShortcutType, unknown>>;

/** The shell's refusal of a chord every program relies on ("Reserved shortcut: Ctrl+KeyC"). */
const RESERVED = "Reserved shortcut";

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/**
 * The entry that already uses `keys`, which `entry` may therefore not take: the other global entry for a
 * global one (the shell cannot grab one chord twice), any other entry for an in-app one (a global grab
 * would take its keys, and two in-app entries cannot act on one chord).
 */
function entryUsing(list: readonly ShortcutDefinition[], entry: ShortcutDefinition, keys: string) {
  return list.find((other) => other.id !== entry.id && (other.isGlobal || !entry.isGlobal) && sameChord(other.keys, keys));
}

function refusal(key: "shortcut.refused.reserved" | "shortcut.refused.inUse", keys: string, name = ""): string {
  return translate(key).replace("{keys}", formatShortcutLabel(keys)).replace("{name}", name);
}

/** The default list with the shell's global keys (when it answered) and the recorded in-app keys. */
export function buildShortcutList(globals: GlobalKeys | null, record: Record<string, string>): ShortcutDefinition[] {
  return defaultShortcuts().map((entry) => {
    const keys = entry.backendId ? nonEmptyText(globals?.[entry.backendId]) : nonEmptyText(record[entry.id]);
    return keys ? { ...entry, keys } : entry;
  });
}

export interface ShortcutSettings {
  list: ShortcutDefinition[];
  /** False until the list is loaded, successfully or not. */
  loaded: boolean;
  /** The id of the entry being recorded, or null. */
  recording: string | null;
  /** The tokens pressed so far while recording. */
  tokens: string[];
  error: string | null;
  startRecording(id: string): void;
  resetToDefault(id: string): void;
  /** Rebuilds the labels in the current language, keeping every entry's keys. */
  relabel(): void;
}

export function useShortcutSettings(onClose: () => void): ShortcutSettings {
  const [list, setList] = useState<ShortcutDefinition[]>(defaultShortcuts);
  const [loaded, setLoaded] = useState(false);
  const [recording, setRecording] = useState<string | null>(null);
  const [tokens, setTokens] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);

  // Key presses and answers arrive between renders: they read and write these, then render.
  const listRef = useRef(list);
  const recordingRef = useRef<string | null>(null);

  const showList = useCallback((next: ShortcutDefinition[]) => {
    listRef.current = next;
    setList(next);
  }, []);

  const stopRecording = useCallback(() => {
    if (recordingRef.current)
      invoke("global_shortcut.resume").catch((failure: unknown) => console.error("Failed to resume global shortcuts:", failure));
    recordingRef.current = null;
    setRecording(null);
    setTokens([]);
  }, []);

  // A recording ends with the view, and when the window loses the keyboard (hidden, or another program
  // in front): its keys could no longer reach it, and the global shortcuts must work again.
  useEffect(() => {
    const end = () => {
      if (recordingRef.current) stopRecording();
    };
    const hidden = () => {
      if (document.visibilityState === "hidden") end();
    };
    window.addEventListener("blur", end);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      window.removeEventListener("blur", end);
      document.removeEventListener("visibilitychange", hidden);
      end();
    };
  }, [stopRecording]);

  useEffect(() => {
    let live = true;
    const record = loadInAppShortcuts();
    invoke<GlobalKeys>("get_global_shortcuts")
      .then(
        (globals) => live && showList(buildShortcutList(globals, record)),
        (failure: unknown) => {
          console.error("Failed to load shortcuts:", failure);
          if (!live) return;
          setError("Failed to load shortcuts");
          // The in-app keys still apply: a later save writes the record from this list.
          showList(buildShortcutList(null, record));
        },
      )
      .finally(() => live && setLoaded(true));
    return () => {
      live = false;
    };
  }, [showList]);

  const save = useCallback(
    async (id: string, keys: string) => {
      const entry = listRef.current.find((candidate) => candidate.id === id);
      if (!entry) return;
      const user = entryUsing(listRef.current, entry, keys);
      if (user) {
        setError(refusal("shortcut.refused.inUse", user.keys, user.label));
        stopRecording();
        return;
      }
      if (entry.isGlobal && entry.backendId) {
        try {
          if (!isAcceptedGlobalShortcut(keys)) throw new Error("Invalid shortcut format");
          await invoke("set_global_shortcut", { shortcutType: entry.backendId, keys });
        } catch (failure) {
          console.error("Failed to save shortcut:", failure);
          const text = failure instanceof Error ? failure.message : String(failure);
          setError(text.startsWith(RESERVED) ? refusal("shortcut.refused.reserved", keys) : `Failed to save shortcut: ${text}`);
          stopRecording();
          return;
        }
      }
      const next = listRef.current.map((candidate) => (candidate.id === id ? { ...candidate, keys } : candidate));
      showList(next);
      saveInAppShortcuts(next);
      stopRecording();
      setError(null);
    },
    [showList, stopRecording],
  );

  const superKey = useSuperKey();
  // The view's keys: a menu or dialog over the view gets them first.
  useKeyLayer("view", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      if (recordingRef.current) stopRecording();
      else onClose();
      return;
    }
    const id = recordingRef.current;
    if (!id) return;
    event.preventDefault();
    const pressed = recordKeyPress(keyPressOf(event, superKey.current));
    if (pressed.tokens.length > 0) setTokens(pressed.tokens);
    if (pressed.combination) void save(id, pressed.combination);
  });

  const startRecording = useCallback((id: string) => {
    if (!recordingRef.current)
      invoke("global_shortcut.suspend").catch((failure: unknown) => console.error("Failed to suspend global shortcuts:", failure));
    recordingRef.current = id;
    setRecording(id);
    setTokens([]);
    setError(null);
  }, []);

  const resetToDefault = useCallback(
    (id: string) => {
      const entry = defaultShortcuts().find((candidate) => candidate.id === id);
      if (entry) void save(id, entry.keys);
    },
    [save],
  );

  const relabel = useCallback(() => {
    const keysById = new Map(listRef.current.map((entry) => [entry.id, entry.keys]));
    showList(defaultShortcuts().map((entry) => ({ ...entry, keys: keysById.get(entry.id) ?? entry.keys })));
  }, [showList]);

  return { list, loaded, recording, tokens, error, startRecording, resetToDefault, relabel };
}
