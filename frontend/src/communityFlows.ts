// The controller's flows that reach the community library: the save flow's publication steps,
// publishing and withdrawing from the palette, the publication that waited for a sign-in, unlinking a
// prompt deleted in the community view, and importing. App runs them with its stores and its messages.
import type { NewPrompt, Prompt, PromptPatch } from "./lib/data/database";
import { isAlreadyWithdrawn, publishPrompt, unpublishPrompt, type CommunityPromptDetails, type PublishInput } from "./lib/remote/community";
import type { PromptDraft, PublishChoices } from "./features/editor/editorRules";

/** How long a message stays: a confirmation, a notice, a refusal or failure (App maps them to times). */
export type MessageKind = "confirmation" | "notice" | "failure";
export type ShowMessage = (message: string, kind: MessageKind) => void;
export type UpdatePrompt = (id: string, patch: PromptPatch, skipHistory?: boolean) => Promise<void>;

const STARTER_PREFIX = "Starter: ";

/** Prompts of an installed starter pack are never published. */
export function isStarterPrompt(category: string | null | undefined): boolean {
  return typeof category === "string" && category.startsWith(STARTER_PREFIX);
}

function messageOf(error: unknown, fallback: string): string {
  return (error instanceof Error && error.message) || fallback;
}

/** What a publication sends of a local prompt: the title trimmed, the rest as it is. */
export function publishInputOf(prompt: Pick<Prompt, "title" | "content" | "tags" | "category" | "optionalBlocks">): PublishInput {
  return {
    title: prompt.title.trim(),
    content: prompt.content,
    tags: prompt.tags,
    category: prompt.category,
    optionalBlocks: prompt.optionalBlocks,
  };
}

/** Withdraws a community copy; one the service no longer has counts as withdrawn. */
async function withdraw(communityId: string): Promise<void> {
  try {
    await unpublishPrompt(communityId);
  } catch (error) {
    if (!isAlreadyWithdrawn(error)) throw error;
  }
}

// ---- the save flow

/** The publication links a save writes at its end (null clears one). */
export interface PublicationLinks {
  publishedToCommunityId: string | null;
  publishedToTeamId: string | null;
  teamId: string | null;
}

/**
 * One publication step of the save flow: given the saved record, the editor's choices and the links so
 * far, it publishes or withdraws its copy and answers the links after it. A failure is reported by the
 * step itself and leaves its link as it was; a step never rejects.
 */
export type PublicationStep = (record: PromptDraft, choices: PublishChoices, links: PublicationLinks, show: ShowMessage) => Promise<PublicationLinks>;

export const communityStep: PublicationStep = async (record, choices, links, show) => {
  if (isStarterPrompt(record.category)) {
    if (choices.publishToCommunity || choices.publishToTeam) show("Starter pack prompts cannot be published", "failure");
    return links;
  }
  if (choices.publishToCommunity && !choices.wasPublishedToCommunity) {
    try {
      const { id } = await publishPrompt(publishInputOf(record));
      show("Published to Community!", "confirmation");
      return { ...links, publishedToCommunityId: id };
    } catch (error) {
      console.error("Failed to publish to community:", error);
      show(messageOf(error, "Failed to publish"), "failure");
      return links;
    }
  }
  if (!choices.publishToCommunity && choices.wasPublishedToCommunity && record.publishedToCommunityId) {
    try {
      await withdraw(record.publishedToCommunityId);
      show("Removed from Community", "confirmation");
      return { ...links, publishedToCommunityId: null };
    } catch (error) {
      console.error("Failed to unpublish from community:", error);
      return links;
    }
  }
  return links;
};

/**
 * Runs the publication steps in order (a team copy's step goes before the community's, so the community
 * message is the one left showing) and answers the links to write.
 */
export async function runPublicationSteps(
  record: PromptDraft,
  choices: PublishChoices,
  steps: readonly PublicationStep[],
  show: ShowMessage,
): Promise<PublicationLinks> {
  let links: PublicationLinks = {
    publishedToCommunityId: record.publishedToCommunityId ?? null,
    publishedToTeamId: record.publishedToTeamId ?? null,
    teamId: record.teamId ?? null,
  };
  for (const step of steps) links = await step(record, choices, links, show);
  return links;
}

// ---- the palette, the sign-in and the community view

export interface PublishDeps {
  show: ShowMessage;
  updatePrompt: UpdatePrompt;
  /** The prompt as the library stores it now, or null when it is not there. */
  stored: (id: string) => Promise<Prompt | null>;
}

/**
 * The prompt as stored at this moment, which is what a publication sends and whose links a withdrawal
 * follows (the caller's copy may be older); null when it is gone, or when it cannot be read (shown).
 */
export async function readStored(id: string, { stored, show }: Pick<PublishDeps, "stored" | "show">, fallback: string): Promise<Prompt | null> {
  try {
    return await stored(id);
  } catch (error) {
    show(messageOf(error, fallback), "failure");
    return null;
  }
}

/** Publishes a library prompt and links it to its community copy; a failure is shown. */
async function publishAndLink(prompt: Prompt, { show, updatePrompt }: PublishDeps): Promise<void> {
  try {
    const { id } = await publishPrompt(publishInputOf(prompt));
    await updatePrompt(prompt.id, { publishedToCommunityId: id }, true);
    show("Published to Community!", "confirmation");
  } catch (error) {
    show(messageOf(error, "Failed to publish"), "failure");
  }
}

/**
 * "Publish to Community" of the palette, of the prompt as stored now. Nobody signed in:
 * `waitForSignIn` keeps the prompt and asks for a sign-in, after which `publishAfterSignIn` publishes it.
 */
export async function publishFromPalette(
  prompt: Prompt,
  deps: PublishDeps & { signedIn: boolean; waitForSignIn: (prompt: Prompt) => void },
): Promise<void> {
  const current = await readStored(prompt.id, deps, "Failed to publish");
  if (!current) return;
  if (isStarterPrompt(current.category)) return deps.show("Starter pack prompts cannot be published to the community", "failure");
  if (!deps.signedIn) return deps.waitForSignIn(current);
  if (current.title.trim().length < 3) return deps.show("Title must be at least 3 characters", "failure");
  if (current.content.trim().length < 10) return deps.show("Content must be at least 10 characters", "failure");
  await publishAndLink(current, deps);
}

/** "Unpublish from Community" of the palette; no confirmation. */
export async function withdrawFromPalette(prompt: Prompt, deps: PublishDeps): Promise<void> {
  const current = await readStored(prompt.id, deps, "Failed to unpublish");
  if (!current?.publishedToCommunityId) return;
  try {
    await withdraw(current.publishedToCommunityId);
    await deps.updatePrompt(current.id, { publishedToCommunityId: null }, true);
    deps.show("Removed from Community", "confirmation");
  } catch (error) {
    deps.show(messageOf(error, "Failed to unpublish"), "failure");
  }
}

/**
 * The publication that waited for a sign-in, of the prompt with that id as stored now. Answers false
 * when there was nothing to publish or report: no prompt waited, it was deleted meanwhile or is
 * published already.
 */
export async function publishAfterSignIn(id: string | undefined, deps: PublishDeps): Promise<boolean> {
  if (id === undefined) return false;
  let current: Prompt | null;
  try {
    current = await deps.stored(id);
  } catch (error) {
    deps.show(messageOf(error, "Failed to publish"), "failure");
    return true;
  }
  if (!current || current.publishedToCommunityId) return false;
  await publishAndLink(current, deps);
  return true;
}

/** A prompt deleted in the community view: the local prompt linked to it is unlinked (no message). */
export async function unlinkUnpublished(prompts: readonly Prompt[], communityId: string, updatePrompt: UpdatePrompt): Promise<void> {
  const linked = prompts.find((prompt) => prompt.publishedToCommunityId === communityId);
  if (linked) await updatePrompt(linked.id, { publishedToCommunityId: null }, true);
}

export interface ImportDeps {
  show: ShowMessage;
  createPrompt: (input: NewPrompt) => Promise<Prompt>;
  refresh: () => Promise<void>;
}

/** The fields a library copy is made of (a community prompt's details, a team prompt). */
export type CopySource = Pick<Prompt, "title" | "content" | "tags" | "category" | "optionalBlocks">;

/**
 * Copies a shared prompt into the library with `tag` appended (even when it has it) and `fallbackCategory`
 * when it has none; answers whether the copy was made. Never rejects.
 */
export async function importCopy(
  source: CopySource,
  tag: string,
  fallbackCategory: string,
  { show, createPrompt, refresh }: ImportDeps,
): Promise<boolean> {
  try {
    await createPrompt({
      title: source.title,
      content: source.content,
      tags: [...source.tags, tag],
      category: source.category || fallbackCategory,
      optionalBlocks: source.optionalBlocks,
    });
  } catch (error) {
    console.error("Import failed:", error);
    show("Import failed", "failure");
    return false;
  }
  show("Imported to My Prompts!", "confirmation");
  // The copy is made; a failed reload is the store's to report.
  await refresh().catch(() => undefined);
  return true;
}

/** Copies a community prompt into the library, tagged "community". */
export function importCommunityPrompt(details: CommunityPromptDetails, deps: ImportDeps): Promise<boolean> {
  return importCopy(details, "community", "Community", deps);
}
