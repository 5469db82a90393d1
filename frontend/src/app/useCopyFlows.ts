// Copying a filled prompt: a library prompt counts a use, a community prompt does not; "copy and
// close" hides the window after a moment and goes back to the list the prompt came from.
import { useCallback } from "react";
import type { MessageKind } from "../communityFlows";
import { invoke } from "../lib/bridge";
import { writeClipboardText } from "../lib/data/clipboard";
import type { PromptStore } from "../lib/data/stores";
import type { Navigation } from "./useNavigation";

export const HIDE_AFTER_COPY_MS = 600;

/** Copy and close: the window hides a moment after the confirmation shows. */
async function hideAfterCopy(): Promise<void> {
  await new Promise<void>((resolve) => window.setTimeout(resolve, HIDE_AFTER_COPY_MS));
  await invoke("window.hide").catch(() => undefined);
}

interface CopyFlowDeps {
  promptStore: PromptStore;
  show: (text: string, kind: MessageKind) => void;
  clearToast: () => void;
  navigation: Pick<Navigation, "selectedPrompt" | "setView" | "setSelectedPrompt" | "setCommunityPrompt">;
}

export function useCopyFlows({ promptStore, show, clearToast, navigation }: CopyFlowDeps) {
  const { selectedPrompt, setView, setSelectedPrompt, setCommunityPrompt } = navigation;

  /** Writes the text to the clipboard; a refused write says so. */
  const write = useCallback(
    async (text: string) => {
      const written = await writeClipboardText(text);
      if (!written) show("Copy failed", "failure");
      return written;
    },
    [show],
  );

  const copy = useCallback(
    async (text: string) => {
      if (!(await write(text))) return false;
      if (selectedPrompt) {
        await promptStore.incrementUsage(selectedPrompt.id);
        show("Copied!", "confirmation");
      }
      return true;
    },
    [write, selectedPrompt, promptStore, show],
  );

  const copyAndClose = useCallback(
    async (text: string) => {
      if (!(await write(text)) || !selectedPrompt) return false;
      await promptStore.incrementUsage(selectedPrompt.id);
      show("Copied!", "confirmation");
      await hideAfterCopy();
      setView("palette");
      setSelectedPrompt(null);
      clearToast();
      return true;
    },
    [write, selectedPrompt, promptStore, show, clearToast, setView, setSelectedPrompt],
  );

  // A community prompt is copied without use counting; copy-and-close goes back to the community list.
  const copyCommunity = useCallback(
    async (text: string) => {
      if (!(await write(text))) return false;
      show("Copied!", "confirmation");
      return true;
    },
    [write, show],
  );

  const copyCommunityAndClose = useCallback(
    async (text: string) => {
      if (!(await copyCommunity(text))) return false;
      await hideAfterCopy();
      setView("community");
      setCommunityPrompt(null);
      clearToast();
      return true;
    },
    [copyCommunity, clearToast, setView, setCommunityPrompt],
  );

  return { copy, copyAndClose, copyCommunity, copyCommunityAndClose };
}
