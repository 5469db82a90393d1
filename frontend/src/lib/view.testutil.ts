// Test support for views rendered in jsdom: a recording stand-in for the shell's channel, a
// window-sized layout so the virtualised lists render their rows, and the reset between tests.

import { act, cleanup } from "@testing-library/react";
import { vi } from "vitest";

export interface ShellRequest {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeShell {
  /** Every request the page sent, in order. */
  requests: ShellRequest[];
  /** The requests' command names, in order. */
  commands(): string[];
}

/** A command's answer: the result's JSON text, or a function giving it (a throw or rejection fails the call). */
export type ShellAnswer = string | ((args: Record<string, unknown>) => string | Promise<string>);

/**
 * Installs the stand-in: answers a command from `answers`, any other with null. `answers` is read at
 * each call, so a test may change it afterwards.
 */
export function installFakeShell(answers: Record<string, ShellAnswer> = {}): FakeShell {
  const requests: ShellRequest[] = [];
  window.__quillora_ipc = {
    post: async (text: string) => {
      const request = JSON.parse(text) as ShellRequest;
      requests.push(request);
      if (!Object.hasOwn(answers, request.cmd)) return "null";
      const answer = answers[request.cmd];
      return typeof answer === "function" ? answer(request.args) : answer;
    },
  };
  return { requests, commands: () => requests.map((request) => request.cmd) };
}

/** jsdom has no layout: every element reports a window's size (restored by `vi.restoreAllMocks`). */
export function giveWindowSize() {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(2000);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(480);
}

/** Lets pending promises and the effects they trigger settle. */
export const flush = () => act(async () => undefined);

/** Unmounts what a test rendered and undoes its timers, spies and stored settings. */
export function resetPage() {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
}
