// Test support: a stand-in for the webview's speech recogniser, installed under the prefixed name.

import { act } from "@testing-library/react";
import type { SpeechRecognizer, SpeechResultEvent } from "./speech";

export class FakeRecognizer implements SpeechRecognizer {
  continuous = false;
  interimResults = false;
  lang = "";
  onresult: ((event: SpeechResultEvent) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onend: (() => void) | null = null;
  started = false;
  stopped = false;
  start() {
    this.started = true;
  }
  stop() {
    this.stopped = true;
  }
  /** Delivers one result event: `[transcript, isFinal]` pairs from `resultIndex` on. */
  emit(results: Array<[string, boolean]>, resultIndex = 0) {
    const handler = this.onresult;
    if (!handler) throw new Error("the recogniser has no result handler");
    const list = results.map(([transcript, isFinal]) => Object.assign([{ transcript }], { isFinal }));
    act(() => handler({ resultIndex, results: list }));
  }
}

/** Installs a fresh recogniser class; the returned list gains every instance the page makes. */
export function installFakeRecognizer(): FakeRecognizer[] {
  const made: FakeRecognizer[] = [];
  class Recorded extends FakeRecognizer {
    constructor() {
      super();
      made.push(this);
    }
  }
  (window as { webkitSpeechRecognition?: unknown }).webkitSpeechRecognition = Recorded;
  return made;
}

export function removeFakeRecognizer() {
  delete (window as { webkitSpeechRecognition?: unknown }).webkitSpeechRecognition;
}
