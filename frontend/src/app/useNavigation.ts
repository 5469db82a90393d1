// Which view shows and what it shows: the prompt, the captured text, the community prompt, the team.
// Only the controller switches views; views ask through their callbacks.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Prompt } from "../lib/data/database";
import type { CommunityPromptDetails } from "../lib/remote/community";
import type { Team } from "../lib/teams/teams";

export type ViewName =
  | "palette"
  | "use-prompt"
  | "editor"
  | "snippets"
  | "settings"
  | "community"
  | "use-community-prompt"
  | "execute"
  | "execution-history"
  | "team-library"
  | "team-settings";

export function useNavigation(prompts: readonly Prompt[]) {
  const [view, setView] = useState<ViewName>("palette");
  const [selectedPrompt, setSelectedPrompt] = useState<Prompt | null>(null);
  // Text captured from the clipboard for a new prompt; the editor view takes it when it opens.
  const [initialContent, setInitialContent] = useState("");
  // The next editor opens with the improvement instruction shown; only the way back to the palette clears it.
  const [startWithEnhance, setStartWithEnhance] = useState(false);
  const [communityPrompt, setCommunityPrompt] = useState<CommunityPromptDetails | null>(null);
  const [userVote, setUserVote] = useState(0);
  // The team the team settings show.
  const [teamToManage, setTeamToManage] = useState<Team | null>(null);
  // The prompt of the execute view; kept once set.
  const [promptToExecute, setPromptToExecute] = useState<Prompt | null>(null);

  // A fresh editor per prompt id, and for a new prompt per first 20 characters of the captured text.
  const editorKey = selectedPrompt ? selectedPrompt.id : `new-${initialContent.slice(0, 20)}`;
  // The prompt the open editor created, so that a retry from the same editor after a later step
  // failed updates it instead of creating another; leaving the editor forgets it.
  const createdPrompt = useRef<{ editorKey: string; id: string } | null>(null);

  const backToPalette = useCallback(() => {
    setView("palette");
    setSelectedPrompt(null);
    setInitialContent("");
    setStartWithEnhance(false);
    createdPrompt.current = null;
  }, []);

  // A prompt that leaves the library (deleted from a dialog over its view, say) takes its use view or
  // editor with it.
  useEffect(() => {
    const open = view === "use-prompt" || view === "editor";
    if (open && selectedPrompt && !prompts.some((prompt) => prompt.id === selectedPrompt.id)) backToPalette();
  }, [view, selectedPrompt, prompts, backToPalette]);

  return {
    view,
    setView,
    selectedPrompt,
    setSelectedPrompt,
    initialContent,
    setInitialContent,
    startWithEnhance,
    setStartWithEnhance,
    communityPrompt,
    setCommunityPrompt,
    userVote,
    setUserVote,
    teamToManage,
    setTeamToManage,
    promptToExecute,
    setPromptToExecute,
    editorKey,
    createdPrompt,
    backToPalette,
  };
}

export type Navigation = ReturnType<typeof useNavigation>;
