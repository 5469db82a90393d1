// Voice input through the webview's own speech recognition, where it offers one.

import { readStored } from "./storage";

export interface SpeechAlternative {
  transcript: string;
}

export interface SpeechResult {
  readonly isFinal: boolean;
  readonly length: number;
  [index: number]: SpeechAlternative;
}

export interface SpeechResultEvent {
  resultIndex: number;
  results: { readonly length: number; [index: number]: SpeechResult };
}

export interface SpeechRecognizer {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((event: SpeechResultEvent) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}

export type SpeechRecognizerConstructor = new () => SpeechRecognizer;

interface SpeechWindow {
  SpeechRecognition?: SpeechRecognizerConstructor;
  webkitSpeechRecognition?: SpeechRecognizerConstructor;
}

/** The webview's recogniser class, under its standard or prefixed name; none where speech is absent. */
export function speechRecognizerClass(): SpeechRecognizerConstructor | null {
  const w = window as unknown as SpeechWindow;
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

/** The voice-input language: "speechLanguage" unless absent or "auto", then the webview's, then "en-US". */
export function resolveSpeechLanguage(): string {
  const stored = readStored("speechLanguage");
  if (stored !== null && stored !== "auto") return stored;
  return navigator.language || "en-US";
}

/** Final and interim transcripts of the results that changed in one event. */
export function transcriptsOf(event: SpeechResultEvent): { final: string; interim: string } {
  let final = "";
  let interim = "";
  for (let i = event.resultIndex; i < event.results.length; i++) {
    const result = event.results[i];
    if (result.isFinal) final += result[0].transcript;
    else interim += result[0].transcript;
  }
  return { final, interim };
}
