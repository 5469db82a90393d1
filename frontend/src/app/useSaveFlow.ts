// The editor's save: store the prompt, run its publication steps (the team copy's, then the
// community's), store the links they answer, and go back to the palette.
import { useCallback, useMemo, useRef } from "react";
import { communityStep, runPublicationSteps, type MessageKind, type PublicationStep } from "../communityFlows";
import type { PromptDraft, PublishChoices } from "../features/editor/editorRules";
import type { PromptStore } from "../lib/data/stores";
import type { Team } from "../lib/teams/teams";
import { teamStep } from "../teamFlows";
import type { Navigation } from "./useNavigation";

interface SaveFlowDeps {
  promptStore: PromptStore;
  show: (text: string, kind: MessageKind) => void;
  selectedTeam: Team | null;
  reloadTeams: () => void;
  navigation: Pick<Navigation, "editorKey" | "createdPrompt" | "setView" | "setSelectedPrompt">;
}

export function useSaveFlow({ promptStore, show, selectedTeam, reloadTeams, navigation }: SaveFlowDeps) {
  const { editorKey, createdPrompt, setView, setSelectedPrompt } = navigation;
  // The save flow runs one at a time: a press while one runs is ignored, so a double click cannot create
  // two prompts.
  const saveRunning = useRef(false);
  const editorKeyRef = useRef(editorKey);
  editorKeyRef.current = editorKey;

  const publicationSteps = useMemo<readonly PublicationStep[]>(
    () => [teamStep(selectedTeam, reloadTeams), communityStep],
    [selectedTeam, reloadTeams],
  );

  return useCallback(
    (draft: PromptDraft, choices: PublishChoices) => {
      if (saveRunning.current) return;
      saveRunning.current = true;
      const key = editorKeyRef.current;
      void (async () => {
        try {
          const { title, content, tags, category, optionalBlocks } = draft;
          const fields = { title, content, tags, category, optionalBlocks };
          const created = createdPrompt.current?.editorKey === key ? createdPrompt.current.id : null;
          const targetId = draft.id ?? created;
          let savedId = targetId;
          if (savedId) await promptStore.updatePrompt(savedId, fields);
          else createdPrompt.current = { editorKey: key, id: (savedId = (await promptStore.createPrompt(fields)).id) };
          const links = await runPublicationSteps(draft, choices, publicationSteps, show);
          await promptStore.updatePrompt(savedId, links, true);
          await promptStore.refresh();
          createdPrompt.current = null;
          setView("palette");
          setSelectedPrompt(null);
        } catch (error) {
          window.alert(`Erro ao salvar: ${String(error)}`);
        } finally {
          saveRunning.current = false;
        }
      })();
    },
    [promptStore, show, publicationSteps, createdPrompt, setView, setSelectedPrompt],
  );
}
