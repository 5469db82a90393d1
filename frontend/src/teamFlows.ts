// The controller's flows that reach a team library: the save flow's team step, publishing and
// withdrawing from the palette, and importing a team prompt. App runs them with its stores and its
// messages; what they share with the community's flows lives in communityFlows.
import { importCopy, isStarterPrompt, publishInputOf, readStored, type ImportDeps, type PublicationStep, type PublishDeps } from "./communityFlows";
import type { Prompt } from "./lib/data/database";
import { CommunityApiError } from "./lib/remote/client";
import { deleteTeamPrompt, publishTeamPrompt, teamsErrorText, type Team } from "./lib/teams/teams";

/**
 * Deletes a team copy by the team stored with it; a copy the service no longer has (404, 409) counts as
 * withdrawn, so its link can be cleared instead of staying for good.
 */
export async function withdrawTeamCopy(teamId: string, teamPromptId: string): Promise<void> {
  try {
    await deleteTeamPrompt(teamId, teamPromptId);
  } catch (error) {
    if (!(error instanceof CommunityApiError && (error.status === 404 || error.status === 409))) throw error;
  }
}

/** The team step of the save flow (before the community's): publishes or withdraws the saved prompt's team copy. */
export function teamStep(team: Team | null): PublicationStep {
  return async (record, choices, links, show) => {
    if (!team || isStarterPrompt(record.category)) return links;
    if (choices.publishToTeam && !choices.wasPublishedToTeam) {
      try {
        const { id } = await publishTeamPrompt(team.id, publishInputOf(record));
        show("Shared to Team!", "confirmation");
        return { ...links, publishedToTeamId: id, teamId: team.id };
      } catch (error) {
        console.error("Failed to publish to team:", error);
        show(teamsErrorText(error, "Failed to share to team"), "failure");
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
        return links;
      }
    }
    return links;
  };
}

/** "Publish to Team" of the palette: a copy of the prompt as stored now, linked from it. */
export async function publishToTeamFromPalette(prompt: Prompt, team: Team, deps: PublishDeps): Promise<void> {
  const current = await readStored(prompt.id, deps, "Failed to share to team");
  if (!current) return;
  if (isStarterPrompt(current.category)) return deps.show("Starter pack prompts cannot be published", "failure");
  try {
    const { id } = await publishTeamPrompt(team.id, publishInputOf(current));
    await deps.updatePrompt(current.id, { publishedToTeamId: id, teamId: team.id }, true);
    deps.show("Shared to Team!", "confirmation");
  } catch (error) {
    deps.show(teamsErrorText(error, "Failed to share to team"), "failure");
  }
}

/** "Unpublish from Team" of the palette, from the team the copy was published to. */
export async function withdrawFromTeamFromPalette(prompt: Prompt, deps: PublishDeps): Promise<void> {
  const current = await readStored(prompt.id, deps, "Failed to remove from team");
  if (!current?.publishedToTeamId || !current.teamId) return;
  try {
    await withdrawTeamCopy(current.teamId, current.publishedToTeamId);
    await deps.updatePrompt(current.id, { publishedToTeamId: null, teamId: null }, true);
    deps.show("Removed from Team", "confirmation");
  } catch (error) {
    deps.show(teamsErrorText(error, "Failed to remove from team"), "failure");
  }
}

/** Copies a team prompt into the library, tagged "team", in "Team" when it has no category. */
export function importTeamPrompt(prompt: Prompt, deps: ImportDeps): Promise<boolean> {
  return importCopy(prompt, "team", "Team", deps);
}
