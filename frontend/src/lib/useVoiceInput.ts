import { useCallback, useEffect, useRef, useState } from "react";
import { resolveSpeechLanguage, speechRecognizerClass, transcriptsOf, type SpeechRecognizer } from "./speech";

export interface VoiceInput {
  /** Decided once: false where the webview has no speech recognition (no voice buttons then). */
  available: boolean;
  /** The field that records, or null. */
  target: string | null;
  interim: string;
  /** Starts recording into a field after `currentValue` (stopping any other), or stops when that field records. */
  toggle: (field: string, currentValue: string) => void;
  stop: () => void;
}

/**
 * Dictation into one field at a time: each final transcript is added to the text the recording
 * started from (one space between) and becomes the field's whole value. Errors and the recogniser's
 * end are only logged; recording lasts until the user stops it or the view goes away.
 */
export function useVoiceInput(setValue: (field: string, value: string) => void): VoiceInput {
  const [available] = useState(() => speechRecognizerClass() !== null);
  const [target, setTarget] = useState<string | null>(null);
  const [interim, setInterim] = useState("");
  const recognizer = useRef<SpeechRecognizer | null>(null);
  const setValueRef = useRef(setValue);
  setValueRef.current = setValue;

  const stop = useCallback(() => {
    const current = recognizer.current;
    recognizer.current = null;
    if (current) {
      current.onresult = null;
      try {
        current.stop();
      } catch {
        // A recogniser that already ended has nothing to stop.
      }
    }
    setTarget(null);
    setInterim("");
  }, []);

  const toggle = useCallback(
    (field: string, currentValue: string) => {
      if (recognizer.current && target === field) {
        stop();
        return;
      }
      stop();
      const Recognizer = speechRecognizerClass();
      if (!Recognizer) return;
      let accumulated = currentValue;
      const next = new Recognizer();
      next.continuous = true;
      next.interimResults = true;
      next.lang = resolveSpeechLanguage();
      next.onresult = (event) => {
        const { final, interim: partial } = transcriptsOf(event);
        if (final !== "") {
          accumulated = accumulated === "" ? final : `${accumulated} ${final}`;
          setValueRef.current(field, accumulated);
          setInterim("");
        } else if (partial !== "") {
          setInterim(partial);
        }
      };
      next.onerror = (event) => console.error("Speech error:", event);
      next.onend = () => console.log("Speech ended");
      recognizer.current = next;
      setTarget(field);
      setInterim("");
      next.start();
    },
    [stop, target],
  );

  useEffect(() => stop, [stop]);

  return { available, target, interim, toggle, stop };
}
