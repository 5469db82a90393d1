// Who gets the window's keys. The shown view sits at the bottom; an in-page dialog over it owns every
// key while it is open, and an open menu or picker takes the keys it handles (the rest go on down).
// One window listener hands each key press to the top layer first.
import { useEffect, useRef } from "react";

/**
 * "view": the shown view's window-wide keys. "dialog": a modal; nothing beneath it sees a key.
 * "popover": an open menu or picker; keys its handler does not claim go on to the layers beneath.
 */
export type KeyLevel = "view" | "dialog" | "popover";

/**
 * Handles one key press; answers true when the key is taken (layers beneath never see it). A dialog
 * takes every key unless its handler answers "beneath", which hands the key on to the layers under it.
 */
export type KeyHandler = (event: KeyboardEvent) => boolean | "beneath" | void;

interface Layer {
  level: KeyLevel;
  handler: { current: KeyHandler };
}

const RANK: Record<KeyLevel, number> = { view: 0, dialog: 1, popover: 2 };
// In order of registration; the top is the highest level, the latest within it.
const layers: Layer[] = [];

function dispatch(event: KeyboardEvent) {
  const ordered = [...layers].reverse().sort((a, b) => RANK[b.level] - RANK[a.level]);
  for (const layer of ordered) {
    const answer = layer.handler.current(event);
    if (answer === true || (layer.level === "dialog" && answer !== "beneath")) return;
  }
}

function add(layer: Layer) {
  if (layers.length === 0) window.addEventListener("keydown", dispatch);
  layers.push(layer);
}

function remove(layer: Layer) {
  const index = layers.indexOf(layer);
  if (index >= 0) layers.splice(index, 1);
  if (layers.length === 0) window.removeEventListener("keydown", dispatch);
}

/** Whether a dialog is open: views use it for what is not a key press (a window shown again). */
export function dialogOpen(): boolean {
  return layers.some((layer) => layer.level === "dialog");
}

/**
 * Registers `handler` for the window's key presses at `level` while `active`. The latest handler is
 * used at each press, so it may read the component's current state directly.
 */
export function useKeyLayer(level: KeyLevel, handler: KeyHandler, active = true): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    if (!active) return;
    const layer: Layer = { level, handler: ref };
    add(layer);
    return () => remove(layer);
  }, [level, active]);
}
