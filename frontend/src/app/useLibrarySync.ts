// When the library syncs, and the word to the person when pulled snippets were kept under new names.
import { useCallback } from "react";
import type { Snippet } from "../lib/data/database";
import type { PromptStore, SnippetRename, SnippetStore } from "../lib/data/stores";
import { useSyncTriggers } from "../lib/sync/useSyncTriggers";
import type { MessageKind } from "../communityFlows";

/** What the person sees when pulled snippets were kept under new names. */
function renamedText(renames: readonly SnippetRename[]): string {
  const each = renames.map((r) => `@{${r.from}} as @{${r.to}}`).join(", ");
  return `Another device's ${renames.length === 1 ? "snippet" : "snippets"} saved here under a new name: ${each}`;
}

export function useLibrarySync(
  promptStore: PromptStore,
  snippetStore: SnippetStore,
  userId: string | null,
  show: (text: string, kind: MessageKind) => void,
): void {
  const { mergeSyncedSnippets } = snippetStore;
  const mergeSnippets = useCallback(
    async (incoming: Snippet[]) => {
      const renames = await mergeSyncedSnippets(incoming);
      // A warning to read, not a passing confirmation: it stays as long as a failure.
      if (renames.length > 0) show(renamedText(renames), "failure");
    },
    [mergeSyncedSnippets, show],
  );
  useSyncTriggers({
    prompts: promptStore.prompts,
    snippets: snippetStore.snippets,
    userId,
    ready: !promptStore.loading && !snippetStore.loading,
    mergePrompts: promptStore.mergeSyncedPrompts,
    mergeSnippets,
  });
}
