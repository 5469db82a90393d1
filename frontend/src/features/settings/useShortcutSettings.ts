// The Shortcuts tab's state: the list with the keys in force, the recorder and the error banner, and
// the view's key handler that records keys and closes the view on Escape.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../lib/bridge";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import {
  defaultShortcuts,
  isAcceptedGlobalShortcut,
  loadInAppShortcuts,
  recordKeyPress,
  saveInAppShortcuts,
  type GlobalShortcutType,
  type ShortcutDefinition,
} from "../../lib/shortcuts";

type GlobalKeys = Partial<Record<GlobalShortcutType, unknown>>;

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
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
    recordingRef.current = null;
    setRecording(null);
    setTokens([]);
  }, []);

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
      if (entry.isGlobal && entry.backendId) {
        try {
          if (!isAcceptedGlobalShortcut(keys)) throw new Error("Invalid shortcut format");
          await invoke("set_global_shortcut", { shortcutType: entry.backendId, keys });
        } catch (failure) {
          console.error("Failed to save shortcut:", failure);
          setError(`Failed to save shortcut: ${failure instanceof Error ? failure.message : String(failure)}`);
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
    const pressed = recordKeyPress(event);
    if (pressed.tokens.length > 0) setTokens(pressed.tokens);
    if (pressed.combination) void save(id, pressed.combination);
  });

  const startRecording = useCallback((id: string) => {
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
