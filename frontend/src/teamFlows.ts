// The controller's flows that reach a team library: the current team, the save flow's team step,
// publishing and withdrawing from the palette, and importing a team prompt. App runs them with its
// stores and its messages; what they share with the community's flows lives in communityFlows.
import { useCallback, useEffect, useState } from "react";
import {
  importCopy,
  isStarterPrompt,
  publishInputOf,
  readStored,
  type CopySource,
  type ImportDeps,
  type PublicationStep,
  type PublishDeps,
} from "./communityFlows";
import type { Prompt } from "./lib/data/database";
import { CommunityApiError } from "./lib/remote/client";
import { deleteTeamPrompt, getTeam, listTeams, publishTeamPrompt, teamsErrorText, type Team } from "./lib/teams/teams";

/** Shown when a team no longer answers for this account (its member was removed, say). */
export const TEAM_UNAVAILABLE = "This team is no longer available";

/** A team request refused because the team is not there for this account; its links stay as they are. */
export class TeamUnavailableError extends Error {
  constructor() {
    super(TEAM_UNAVAILABLE);
    this.name = "TeamUnavailableError";
  }
}

const isNotFound = (error: unknown) => error instanceof CommunityApiError && error.status === 404;

/**
 * Deletes a team copy by the team stored with it. The service answers 404 both for a copy it no longer
 * has and for a team this account cannot see, so a 404 is taken as withdrawn only when the team still
 * answers; otherwise it fails with `TeamUnavailableError` and the link stays.
 */
export async function withdrawTeamCopy(teamId: string, teamPromptId: string): Promise<void> {
  try {
    await deleteTeamPrompt(teamId, teamPromptId);
  } catch (error) {
    if (!isNotFound(error)) throw error;
    try {
      await getTeam(teamId);
    } catch (teamError) {
      throw isNotFound(teamError) ? new TeamUnavailableError() : teamError;
    }
  }
}

/** Publishes to a team; a 404 there can only be the team's. */
async function publishTeamCopy(team: Team, prompt: CopySource): Promise<string> {
  try {
    return (await publishTeamPrompt(team.id, publishInputOf(prompt))).id;
  } catch (error) {
    throw isNotFound(error) ? new TeamUnavailableError() : error;
  }
}

/** What the team flows add to a publication's needs: word that the team stopped answering. */
export interface TeamDeps extends PublishDeps {
  teamGone: () => void;
}

function failed(error: unknown, fallback: string, { show, teamGone }: Pick<TeamDeps, "show" | "teamGone">): void {
  if (error instanceof TeamUnavailableError) teamGone();
  show(teamsErrorText(error, fallback), "failure");
}

/**
 * The team the editor and the palette publish to: the first of the signed-in user's teams, loaded at
 * every sign-in change and again on `reload` (a team created, the team views left, the window shown, a
 * team gone). An empty list clears it; a failed load keeps it.
 */
export function useCurrentTeam(isAuthenticated: boolean, userId: string | null): { team: Team | null; reload: () => void } {
  const [team, setTeam] = useState<Team | null>(null);
  const [loads, setLoads] = useState(0);
  const reload = useCallback(() => setLoads((count) => count + 1), []);
  useEffect(() => {
    if (!isAuthenticated) {
      setTeam(null);
      return;
    }
    let live = true;
    listTeams()
      .then((teams) => {
        if (!live || !Array.isArray(teams)) return;
        const first = teams[0] ?? null;
        // The same team stays the same object, so a reload renders nothing again.
        setTeam((current) => (current && first && current.id === first.id && current.name === first.name && current.myRole === first.myRole ? current : first));
      })
      .catch((error: unknown) => console.error("Failed to load user teams:", error));
    return () => {
      live = false;
    };
  }, [isAuthenticated, userId, loads]);
  useEffect(() => {
    const shown = () => {
      if (document.visibilityState === "visible") reload();
    };
    document.addEventListener("visibilitychange", shown);
    return () => document.removeEventListener("visibilitychange", shown);
  }, [reload]);
  return { team, reload };
}

/** The team step of the save flow (before the community's): publishes or withdraws the saved prompt's team copy. */
export function teamStep(team: Team | null, teamGone: () => void): PublicationStep {
  return async (record, choices, links, show) => {
    if (!team || isStarterPrompt(record.category)) return links;
    if (choices.publishToTeam && !choices.wasPublishedToTeam) {
      try {
        const id = await publishTeamCopy(team, record);
        show("Shared to Team!", "confirmation");
        return { ...links, publishedToTeamId: id, teamId: team.id };
      } catch (error) {
        console.error("Failed to publish to team:", error);
        failed(error, "Failed to share to team", { show, teamGone });
        return links;
      }
    }
    if (!choices.publishToTeam && choices.wasPublishedToTeam && record.publishedToTeamId && record.teamId) {
      try {
        await withdrawTeamCopy(record.teamId, record.publishedToTeamId);
        show("Removed from Team", "confirmation");
        return { ...links, publishedToTeamId: null, teamId: null };
      } catch (error) {
        console.error("Failed to unpublish from team:", error);
        // Other refusals are only logged here; a team gone is said, or the kept link would look like a bug.
        if (error instanceof TeamUnavailableError) failed(error, "Failed to remove from team", { show, teamGone });
        return links;
      }
    }
    return links;
  };
}

/** "Publish to Team" of the palette: a copy of the prompt as stored now, linked from it. */
export async function publishToTeamFromPalette(prompt: Prompt, team: Team, deps: TeamDeps): Promise<void> {
  const current = await readStored(prompt.id, deps, "Failed to share to team");
  if (!current) return;
  if (isStarterPrompt(current.category)) return deps.show("Starter pack prompts cannot be published", "failure");
  try {
    const id = await publishTeamCopy(team, current);
    await deps.updatePrompt(current.id, { publishedToTeamId: id, teamId: team.id }, true);
    deps.show("Shared to Team!", "confirmation");
  } catch (error) {
    failed(error, "Failed to share to team", deps);
  }
}

/** "Unpublish from Team" of the palette, from the team the copy was published to. */
export async function withdrawFromTeamFromPalette(prompt: Prompt, deps: TeamDeps): Promise<void> {
  const current = await readStored(prompt.id, deps, "Failed to remove from team");
  if (!current?.publishedToTeamId || !current.teamId) return;
  try {
    await withdrawTeamCopy(current.teamId, current.publishedToTeamId);
    await deps.updatePrompt(current.id, { publishedToTeamId: null, teamId: null }, true);
    deps.show("Removed from Team", "confirmation");
  } catch (error) {
    failed(error, "Failed to remove from team", deps);
  }
}

/** Copies a team prompt into the library, tagged "team", in "Team" when it has no category. */
export function importTeamPrompt(prompt: Prompt, deps: ImportDeps): Promise<boolean> {
  return importCopy(prompt, "team", "Team", deps);
}
