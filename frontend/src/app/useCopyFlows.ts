// Copying a filled prompt: a library prompt counts a use, a community prompt does not; "copy and
// close" hides the window after a moment and goes back to the list the prompt came from.
import { useCallback } from "react";
import type { MessageKind } from "../communityFlows";
import { invoke } from "../lib/bridge";
import { writeClipboardText } from "../lib/data/clipboard";
import type { Prompt } from "../lib/data/database";
import type { PromptStore } from "../lib/data/stores";
import type { Navigation } from "./useNavigation";

export const HIDE_AFTER_COPY_MS = 600;

const sleep = (ms: number) => new Promise<void>((resolve) => window.setTimeout(resolve, ms));

interface CopyFlowDeps {
  selectedPrompt: Prompt | null;
  promptStore: PromptStore;
  show: (text: string, kind: MessageKind) => void;
  clearToast: () => void;
  navigation: Pick<Navigation, "setView" | "setSelectedPrompt" | "setCommunityPrompt">;
}

export function useCopyFlows({ selectedPrompt, promptStore, show, clearToast, navigation }: CopyFlowDeps) {
  const { setView, setSelectedPrompt, setCommunityPrompt } = navigation;
  const copyFailed = useCallback(() => show("Copy failed", "failure"), [show]);

  const copy = useCallback(
    async (text: string) => {
      if (!(await writeClipboardText(text))) {
        copyFailed();
        return false;
      }
      if (selectedPrompt) {
        await promptStore.incrementUsage(selectedPrompt.id);
        show("Copied!", "confirmation");
      }
      return true;
    },
    [selectedPrompt, promptStore, show, copyFailed],
  );

  const copyAndClose = useCallback(
    async (text: string) => {
      if (!(await writeClipboardText(text))) {
        copyFailed();
        return false;
      }
      if (!selectedPrompt) return false;
      await promptStore.incrementUsage(selectedPrompt.id);
      show("Copied!", "confirmation");
      await sleep(HIDE_AFTER_COPY_MS);
      await invoke("window.hide").catch(() => undefined);
      setView("palette");
      setSelectedPrompt(null);
      clearToast();
      return true;
    },
    [selectedPrompt, promptStore, copyFailed, show, clearToast, setView, setSelectedPrompt],
  );

  // A community prompt is copied without use counting; copy-and-close goes back to the community list.
  const copyCommunity = useCallback(
    async (text: string) => {
      if (!(await writeClipboardText(text))) {
        copyFailed();
        return false;
      }
      show("Copied!", "confirmation");
      return true;
    },
    [show, copyFailed],
  );

  const copyCommunityAndClose = useCallback(
    async (text: string) => {
      if (!(await writeClipboardText(text))) {
        copyFailed();
        return false;
      }
      show("Copied!", "confirmation");
      await sleep(HIDE_AFTER_COPY_MS);
      await invoke("window.hide").catch(() => undefined);
      setView("community");
      setCommunityPrompt(null);
      clearToast();
      return true;
    },
    [copyFailed, show, clearToast, setView, setCommunityPrompt],
  );

  return { copy, copyAndClose, copyCommunity, copyCommunityAndClose };
}
