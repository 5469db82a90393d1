// The quick capture: the shell's "open-new-prompt" hands the clipboard's text to a new prompt.
import { useEffect, useRef } from "react";
import { listen } from "../lib/bridge";
import { readFromClipboard } from "../lib/data/clipboard";

export const CAPTURE_SWITCH_MS = 10;

/**
 * Subscribes to the shell's "open-new-prompt" (a quick capture) for the component's life. The handler
 * gets the clipboard text, and the delay after which the view should switch (10 ms after a read, at
 * once when the read failed).
 */
export function useOpenNewPrompt(handler: (text: string, switchAfterMs: number) => void): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  useEffect(() => {
    console.log("Setting up open-new-prompt listener");
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    listen("open-new-prompt", async (event) => {
      console.log("open-new-prompt event received!", event);
      try {
        const text = await readFromClipboard();
        console.log("Clipboard read:", `${text.length} characters`);
        handlerRef.current(text, CAPTURE_SWITCH_MS);
      } catch (error) {
        console.error("Failed to read clipboard:", error);
        handlerRef.current("", 0);
      }
    })
      .then((stop) => {
        if (gone) void stop().catch(() => undefined);
        else unlisten = stop;
      })
      .catch((error: unknown) => console.error("Failed to listen for open-new-prompt:", error));
    return () => {
      gone = true;
      if (unlisten) void unlisten().catch(() => undefined);
    };
  }, []);
}
