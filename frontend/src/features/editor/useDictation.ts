import { useCallback, useEffect, useRef, useState } from "react";
import { resolveSpeechLanguage, speechRecognizerClass, transcriptsOf, type SpeechRecognizer } from "../../lib/speech";

export interface Dictation {
  /** Decided once: false where the webview has no speech recognition (no voice button then). */
  available: boolean;
  recording: boolean;
  interim: string;
  /** Starts recording after `base`, the content at that moment, or stops a running recording. */
  toggle: (base: string) => void;
}

/**
 * Dictation into the editor's content: each final transcript is added to the text the recording
 * started from (one space between) and becomes the whole content. Errors and the recogniser's end are
 * only logged; recording lasts until the user stops it or the editor goes away.
 */
export function useDictation(setContent: (content: string) => void): Dictation {
  const [available] = useState(() => speechRecognizerClass() !== null);
  const [recording, setRecording] = useState(false);
  const [interim, setInterim] = useState("");
  const recognizer = useRef<SpeechRecognizer | null>(null);
  const setContentRef = useRef(setContent);
  setContentRef.current = setContent;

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
    setRecording(false);
    setInterim("");
  }, []);

  const toggle = useCallback(
    (base: string) => {
      if (recognizer.current) {
        stop();
        return;
      }
      const Recognizer = speechRecognizerClass();
      if (!Recognizer) return;
      let text = base;
      const next = new Recognizer();
      next.continuous = true;
      next.interimResults = true;
      next.lang = resolveSpeechLanguage();
      next.onresult = (event) => {
        const { final, interim: partial } = transcriptsOf(event);
        if (final !== "") {
          text = text === "" ? final : `${text} ${final}`;
          setContentRef.current(text);
          setInterim("");
        } else if (partial !== "") {
          setInterim(partial);
        }
      };
      next.onerror = (event) => console.error("Speech error:", event);
      next.onend = () => console.log("Speech ended");
      recognizer.current = next;
      setRecording(true);
      setInterim("");
      next.start();
    },
    [stop],
  );

  useEffect(() => stop, [stop]);

  return { available, recording, interim, toggle };
}
