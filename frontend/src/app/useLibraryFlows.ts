// What the palette does to the library itself: duplicate, delete, pin, install a starter pack, and
// export or import a backup (one backup flow at a time).
import { useCallback, useRef } from "react";
import type { MessageKind } from "../communityFlows";
import type { StarterPack } from "../features/onboarding/starterPacks";
import { starterCategory } from "../features/onboarding/starterCategory";
import { errorText } from "../lib/bridge";
import { exportBackup, importBackup } from "../lib/data/backup";
import type { Prompt } from "../lib/data/database";
import type { PromptStore, SnippetStore } from "../lib/data/stores";
import { translate } from "../lib/i18n";

interface LibraryFlowDeps {
  promptStore: PromptStore;
  snippetStore: SnippetStore;
  show: (text: string, kind: MessageKind) => void;
}

export function useLibraryFlows({ promptStore, snippetStore, show }: LibraryFlowDeps) {
  const duplicate = useCallback(
    (prompt: Prompt) => {
      promptStore
        .createPrompt({
          title: `${prompt.title} (Copy)`,
          content: prompt.content,
          tags: prompt.tags,
          category: prompt.category,
          optionalBlocks: prompt.optionalBlocks,
        })
        .then(() => show("Prompt duplicated!", "confirmation"))
        .catch(() => undefined); // the store logs it
    },
    [promptStore, show],
  );

  /** Deletes the prompt; false when it failed (the store logs it), so the confirmation stays open. */
  const deletePrompt = useCallback(
    async (prompt: Prompt) => {
      try {
        await promptStore.deletePrompt(prompt.id);
        return true;
      } catch {
        return false;
      }
    },
    [promptStore],
  );

  const togglePin = useCallback(
    (prompt: Prompt) => {
      promptStore.togglePin(prompt.id).catch(() => undefined); // the store logs it
    },
    [promptStore],
  );

  // One backup flow at a time: a second Import or Export while one runs is ignored.
  const backupRunning = useRef(false);
  const runBackup = useCallback((flow: () => Promise<void>) => {
    if (backupRunning.current) return;
    backupRunning.current = true;
    void flow().finally(() => {
      backupRunning.current = false;
    });
  }, []);

  const exportPrompts = useCallback(
    (category: string | null) => {
      runBackup(async () => {
        try {
          const outcome = await exportBackup(category);
          if (outcome === "written") show(category ? `Exported ${category}!` : "Exported all prompts!", "confirmation");
          else if (outcome === "empty") show(translate("toast.nothingToExport"), "failure");
        } catch (error) {
          show(`Export failed: ${errorText(error)}`, "failure");
        }
      });
    },
    [runBackup, show],
  );

  const importPrompts = useCallback(() => {
    runBackup(async () => {
      try {
        const result = await importBackup();
        if (!result) return;
        // The loading screen replaces everything while the lists reload, so the message follows it.
        await Promise.all([promptStore.refresh(), snippetStore.refresh()]);
        show(`Imported ${result.imported} prompts`, "confirmation");
      } catch (error) {
        show(`Import failed: ${errorText(error)}`, "failure");
      }
    });
  }, [runBackup, show, promptStore, snippetStore]);

  // Skips what the library already held when the install began (same title and category), pins the
  // pack's first prompt by the id it was created with, and reloads the list once at the end: a reload
  // swaps the overlay for the loading screen, so one in the middle would lose the preview that a
  // failure must return to. The reload is not awaited: the overlay completes before it ends, so the
  // overlay cannot come back over the reloaded palette.
  const installStarterPack = useCallback(
    async (pack: StarterPack) => {
      const category = starterCategory(pack);
      const existing = promptStore.prompts;
      let created = 0;
      for (const starter of pack.prompts) {
        if (existing.some((prompt) => prompt.title === starter.title && prompt.category === category)) continue;
        const prompt = await promptStore.createPrompt({
          title: starter.title,
          content: starter.content,
          tags: [...starter.tags],
          category,
          optionalBlocks: starter.optionalBlocks.map((block) => ({ ...block })),
        });
        if (starter.isPinned && !prompt.isPinned) await promptStore.togglePin(prompt.id);
        created += 1;
      }
      if (created > 0) {
        void promptStore.refresh();
        show(`Imported ${created} prompts!`, "notice");
      }
      return created;
    },
    [promptStore, show],
  );

  return { duplicate, deletePrompt, togglePin, exportPrompts, importPrompts, installStarterPack };
}
