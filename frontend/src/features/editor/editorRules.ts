// The editor's pure rules: what it hands to the save flow, text insertion at the caret and block
// defaults. The view keeps state; these decide.
import type { OptionalBlock, Prompt } from "../../lib/data/database";
import { promptFieldsRefusal, type RefusalReason } from "../../lib/sync/mappings";

/** What the editor hands to the save flow. `id` is absent for a new prompt. */
export interface PromptDraft {
  id?: string;
  title: string;
  content: string;
  tags: string[];
  category: string | null;
  optionalBlocks: OptionalBlock[];
  publishedToCommunityId: string | null;
  publishedToTeamId: string | null;
  teamId: string | null;
}

/** The publish toggles at the moment of saving, and what they were when the editor opened. */
export interface PublishChoices {
  publishToTeam: boolean;
  publishToCommunity: boolean;
  wasPublishedToTeam: boolean;
  wasPublishedToCommunity: boolean;
}

export interface EditorFields {
  title: string;
  content: string;
  category: string;
  blocks: OptionalBlock[];
}

export const isBlank = (text: string) => text.trim() === "";

export function canSave(fields: Pick<EditorFields, "title" | "content">): boolean {
  return !isBlank(fields.title) && !isBlank(fields.content);
}

/** Blocks with a non-blank title and content, as typed; the others are dropped. */
export function keptBlocks(blocks: readonly OptionalBlock[]): OptionalBlock[] {
  return blocks.filter((block) => !isBlank(block.title) && !isBlank(block.content));
}

/**
 * The draft for the current fields. The editor has no tag field, so an existing prompt's tags travel
 * through unchanged: saving must not drop tags that imports and starter packs gave it.
 */
export function buildDraft(prompt: Prompt | undefined, fields: EditorFields): PromptDraft {
  const category = fields.category.trim();
  const draft: PromptDraft = {
    title: fields.title.trim(),
    content: fields.content.trim(),
    tags: prompt ? [...prompt.tags] : [],
    category: category === "" ? null : category,
    optionalBlocks: keptBlocks(fields.blocks).map((block) => ({ ...block })),
    publishedToCommunityId: prompt?.publishedToCommunityId ?? null,
    publishedToTeamId: prompt?.publishedToTeamId ?? null,
    teamId: prompt?.teamId ?? null,
  };
  if (prompt) draft.id = prompt.id;
  return draft;
}

export function variablePlaceholder(counter: number): string {
  return `{{variable_${counter}}}`;
}

export function snippetReference(name: string): string {
  return `@{${name}}`;
}

/** Replaces text[start, end) by `inserted`; answers the new text and the caret right after it. */
export function insertAt(text: string, start: number, end: number, inserted: string): { text: string; caret: number } {
  const from = Math.max(0, Math.min(start, text.length));
  const to = Math.max(from, Math.min(end, text.length));
  return { text: text.slice(0, from) + inserted + text.slice(to), caret: from + inserted.length };
}

export function saveLabel(choices: PublishChoices): "Save" | "Save & Share" {
  const newlyShared =
    (choices.publishToTeam && !choices.wasPublishedToTeam) ||
    (choices.publishToCommunity && !choices.wasPublishedToCommunity);
  return newlyShared ? "Save & Share" : "Save";
}

/** The text area's text while dictating: the content, then the interim words after one space. */
export function dictationDisplay(content: string, interim: string): string {
  if (interim === "") return content;
  return content === "" ? interim : `${content} ${interim}`;
}

// What a draft can be refused for; its id and times are the store's, never the editor's.
const CAP_MESSAGES: Partial<Record<RefusalReason, string>> = {
  nul: "The prompt holds a NUL character, which cannot be saved.",
  title: "The title is too long: at most 1,000 characters.",
  category: "The category is too long: at most 1,000 characters.",
  content: "The content is too large: at most 1 MiB.",
  tags: "The prompt has too many tags: at most 200, of at most 1,000 characters each.",
  blocks: "The optional blocks are too large: at most 200, names of at most 1,000 characters, 1 MiB in all.",
};

/**
 * Why a draft cannot be saved, or null: past the sync service's caps it would stay out of every sync
 * (service/README.md), so the editor refuses it and says which field to shorten.
 */
export function capsRefusal(draft: PromptDraft): string | null {
  const reason = promptFieldsRefusal(draft);
  return reason === null ? null : (CAP_MESSAGES[reason] ?? "The prompt is too large to save.");
}
