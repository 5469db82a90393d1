// Publishing, withdrawing and importing from the palette and the community and team views, the vote
// of the community fill view, and the community publication that waits for a sign-in.
import { useCallback, useMemo, useRef, type MutableRefObject } from "react";
import {
  importCommunityPrompt,
  publishAfterSignIn,
  publishFromPalette,
  unlinkUnpublished,
  withdrawFromPalette,
  type MessageKind,
} from "../communityFlows";
import { forgetPrompt } from "../features/community/communityCache";
import { getPrompt, type Prompt } from "../lib/data/database";
import type { PromptStore } from "../lib/data/stores";
import { votePrompt, type CommunityPromptDetails, type Vote } from "../lib/remote/community";
import type { Team } from "../lib/teams/teams";
import { importTeamPrompt, publishToTeamFromPalette, withdrawFromTeamFromPalette } from "../teamFlows";
import type { Navigation } from "./useNavigation";

interface PublishingDeps {
  promptStore: PromptStore;
  show: (text: string, kind: MessageKind) => void;
  isAuthenticated: boolean;
  selectedTeam: Team | null;
  reloadTeams: () => void;
  /** The prompts of this moment, for flows that finish after an await. */
  latestPrompts: MutableRefObject<readonly Prompt[]>;
  openSignIn: () => void;
  closeSignIn: () => void;
  navigation: Pick<Navigation, "communityPrompt" | "setCommunityPrompt" | "setUserVote">;
}

export function usePublishingFlows({
  promptStore,
  show,
  isAuthenticated,
  selectedTeam,
  reloadTeams,
  latestPrompts,
  openSignIn,
  closeSignIn,
  navigation,
}: PublishingDeps) {
  const { communityPrompt, setCommunityPrompt, setUserVote } = navigation;
  // A prompt whose community publication waits for a sign-in, started wherever.
  const waitingForSignIn = useRef<Prompt | null>(null);

  const publishDeps = useMemo(
    () => ({ show, updatePrompt: promptStore.updatePrompt, stored: getPrompt, teamGone: reloadTeams }),
    [show, promptStore.updatePrompt, reloadTeams],
  );

  // One publication or withdrawal per prompt at a time: a second press meanwhile is ignored.
  const publishing = useRef(new Set<string>());
  const oncePerPrompt = useCallback((prompt: Prompt, flow: () => Promise<void>) => {
    if (publishing.current.has(prompt.id)) return;
    publishing.current.add(prompt.id);
    void flow().finally(() => publishing.current.delete(prompt.id));
  }, []);

  const publishToCommunity = useCallback(
    (prompt: Prompt) =>
      oncePerPrompt(prompt, () =>
        publishFromPalette(prompt, {
          ...publishDeps,
          signedIn: isAuthenticated,
          waitForSignIn: (waiting) => {
            waitingForSignIn.current = waiting;
            openSignIn();
          },
        }),
      ),
    [oncePerPrompt, publishDeps, isAuthenticated, openSignIn],
  );

  const unpublishFromCommunity = useCallback(
    (prompt: Prompt) => oncePerPrompt(prompt, () => withdrawFromPalette(prompt, publishDeps)),
    [oncePerPrompt, publishDeps],
  );

  const promptUnpublished = useCallback(
    (communityId: string) => {
      unlinkUnpublished(latestPrompts.current, communityId, promptStore.updatePrompt).catch(() => undefined); // the store logs it
    },
    [latestPrompts, promptStore.updatePrompt],
  );

  const importFromCommunity = useCallback(
    (details: CommunityPromptDetails) =>
      importCommunityPrompt(details, { show, createPrompt: promptStore.createPrompt, refresh: promptStore.refresh }),
    [show, promptStore.createPrompt, promptStore.refresh],
  );

  // The fill view shows the vote the service answers: the same arrow again withdraws it.
  const voteOnCommunityPrompt = useCallback(
    async (value: Vote) => {
      const shown = communityPrompt;
      if (!shown) return;
      try {
        const { score, upvotes, downvotes, currentVote } = await votePrompt(shown.id, value);
        forgetPrompt(shown.id);
        setUserVote(currentVote ?? 0);
        setCommunityPrompt((current) => (current?.id === shown.id ? { ...current, score, upvotes, downvotes } : current));
      } catch (error) {
        console.error("Vote failed:", error);
      }
    },
    [communityPrompt, setUserVote, setCommunityPrompt],
  );

  const publishToTeam = useCallback(
    (prompt: Prompt) => {
      const team = selectedTeam;
      if (team) oncePerPrompt(prompt, () => publishToTeamFromPalette(prompt, team, publishDeps));
    },
    [selectedTeam, oncePerPrompt, publishDeps],
  );
  const unpublishFromTeam = useCallback(
    (prompt: Prompt) => oncePerPrompt(prompt, () => withdrawFromTeamFromPalette(prompt, publishDeps)),
    [oncePerPrompt, publishDeps],
  );
  const importFromTeam = useCallback(
    (prompt: Prompt) => void importTeamPrompt(prompt, { show, createPrompt: promptStore.createPrompt, refresh: promptStore.refresh }),
    [show, promptStore.createPrompt, promptStore.refresh],
  );

  const signedIn = useCallback(() => {
    closeSignIn();
    const waiting = waitingForSignIn.current;
    waitingForSignIn.current = null;
    // The waiting prompt as it is now: edited, published or deleted since it was asked for.
    void publishAfterSignIn(waiting?.id, publishDeps).then((published) => {
      if (!published) show("Signed in!", "notice");
    });
  }, [publishDeps, show, closeSignIn]);

  return {
    publishToCommunity,
    unpublishFromCommunity,
    promptUnpublished,
    importFromCommunity,
    voteOnCommunityPrompt,
    publishToTeam,
    unpublishFromTeam,
    importFromTeam,
    signedIn,
  };
}
