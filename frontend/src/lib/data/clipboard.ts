// Clipboard text for the copy flows and quick capture: the shell's clipboard service first, the
// webview's own clipboard as the fallback. Neither function ever throws.

import { invoke } from "../bridge";

/** Puts `text` on the clipboard; true when it got there by either way. */
export async function writeClipboardText(text: string): Promise<boolean> {
  try {
    await invoke("clipboard.write_text", { text });
    return true;
  } catch (error) {
    console.error("Failed to copy to clipboard:", error);
  }
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

// The clipboard may hold passwords or other secrets: diagnostics name its size, never its text.
const describe = (text: string | null) => (text === null ? "no text" : `${text.length} characters`);

/** The clipboard's text, or empty text when there is none or it cannot be read. */
export async function readFromClipboard(): Promise<string> {
  console.log("readFromClipboard called");
  try {
    const text = await invoke<string | null>("clipboard.read_text");
    console.log("Clipboard service result:", describe(text));
    return text ?? "";
  } catch (error) {
    console.log("Clipboard service failed:", error);
  }
  try {
    const text = await navigator.clipboard.readText();
    console.log("Browser fallback result:", describe(text));
    return text;
  } catch (error) {
    console.log("Browser clipboard also failed:", error);
    return "";
  }
}
