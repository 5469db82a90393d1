// The controller's flows that reach a team library: publishing and withdrawing from the palette, and
// importing a team prompt. App runs them with its stores and its messages.
import type { NewPrompt, Prompt, PromptPatch } from "./lib/data/database";
import { CommunityApiError } from "./lib/remote/client";
import { deleteTeamPrompt, publishTeamPrompt, teamsErrorText, type Team } from "./lib/teams/teams";
import type { PromptDraft, PublishChoices } from "./features/editor/editorRules";

/** The publication links a save writes at its end (null clears one). */
export interface PublicationLinks {
  publishedToCommunityId: string | null;
  publishedToTeamId: string | null;
  teamId: string | null;
}

export type MessageKind = "confirmation" | "notice" | "failure";
export type ShowMessage = (message: string, kind: MessageKind) => void;

const STARTER_PREFIX = "Starter: ";

export function isStarterPrompt(category: string | null | undefined): boolean {
  return typeof category === "string" && category.startsWith(STARTER_PREFIX);
}


/** What a team publication sends of a local prompt: the title trimmed, the rest as it is. */
function teamInputOf(prompt: Pick<Prompt, "title" | "content" | "tags" | "category" | "optionalBlocks">) {
  return { title: prompt.title.trim(), content: prompt.content, tags: prompt.tags, category: prompt.category, optionalBlocks: prompt.optionalBlocks };
}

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

export interface TeamDeps {
  show: ShowMessage;
  updatePrompt: (id: string, patch: PromptPatch, skipHistory?: boolean) => Promise<void>;
}

/** "Publish to Team" of the palette: a copy in the team's library, linked from the local prompt. */
export async function publishToTeamFromPalette(prompt: Prompt, team: Team, { show, updatePrompt }: TeamDeps): Promise<void> {
  if (isStarterPrompt(prompt.category)) return show("Starter pack prompts cannot be published", "failure");
  try {
    const { id } = await publishTeamPrompt(team.id, teamInputOf(prompt));
    await updatePrompt(prompt.id, { publishedToTeamId: id, teamId: team.id }, true);
    show("Shared to Team!", "confirmation");
  } catch (error) {
    show(teamsErrorText(error, "Failed to share to team"), "failure");
  }
}

/** "Unpublish from Team" of the palette, from the team the copy was published to. */
export async function withdrawFromTeamFromPalette(prompt: Prompt, { show, updatePrompt }: TeamDeps): Promise<void> {
  if (!prompt.publishedToTeamId || !prompt.teamId) return;
  try {
    await withdrawTeamCopy(prompt.teamId, prompt.publishedToTeamId);
    await updatePrompt(prompt.id, { publishedToTeamId: null, teamId: null }, true);
    show("Removed from Team", "confirmation");
  } catch (error) {
    show(teamsErrorText(error, "Failed to remove from team"), "failure");
  }
}

export interface ImportDeps {
  show: ShowMessage;
  createPrompt: (input: NewPrompt) => Promise<Prompt>;
  refresh: () => Promise<void>;
}

/** Copies a team prompt into the library, tagged "team" (even when it has the tag), in "Team" when it has no category. */
export async function importTeamPrompt(prompt: Prompt, { show, createPrompt, refresh }: ImportDeps): Promise<boolean> {
  try {
    await createPrompt({
      title: prompt.title,
      content: prompt.content,
      tags: [...prompt.tags, "team"],
      category: prompt.category || "Team",
      optionalBlocks: prompt.optionalBlocks,
    });
  } catch (error) {
    console.error("Import failed:", error);
    show("Import failed", "confirmation");
    return false;
  }
  show("Imported to My Prompts!", "confirmation");
  await refresh().catch(() => undefined);
  return true;
}

/** The team step of the save flow: publishes or withdraws the saved prompt's team copy (none for a starter prompt). */
export function teamStep(team: Team | null) {
  return async (
    record: PromptDraft,
    choices: PublishChoices,
    links: PublicationLinks,
    show: ShowMessage,
  ): Promise<PublicationLinks> => {
    if (!team || isStarterPrompt(record.category)) return links;
    if (choices.publishToTeam && !choices.wasPublishedToTeam) {
      try {
        const { id } = await publishTeamPrompt(team.id, teamInputOf(record));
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
