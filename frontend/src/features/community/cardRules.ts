// The pure rules of the cards and the edit dialog.
import type { PublishedChanges, PublishedPrompt } from "../../lib/remote/community";

/** Longest text a card draws of a title, preview, author or tag; the service's own limits are far below. */
export const CARD_TEXT_MAX = 300;
export const MY_PREVIEW_LENGTH = 120;
const SHOWN_TAGS = 3;

/** The first `max` characters, never ending in half a surrogate pair. */
export function clip(text: string, max = CARD_TEXT_MAX): string {
  if (text.length <= max) return text;
  const cut = text.slice(0, max);
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

/** The tags a card shows, and how many more there are. */
export function visibleTags(tags: readonly string[]): { shown: string[]; more: number } {
  return { shown: tags.slice(0, SHOWN_TAGS).map((tag) => clip(tag)), more: Math.max(0, tags.length - SHOWN_TAGS) };
}

/** An own prompt's preview: the first 120 characters, with "..." when there is more. */
export function myPreview(content: string): string {
  return content.length > MY_PREVIEW_LENGTH ? `${clip(content, MY_PREVIEW_LENGTH)}...` : content;
}

export function scoreClass(score: number): string {
  return score > 0 ? "stat-item positive" : score < 0 ? "stat-item negative" : "stat-item";
}

/** A status as a class-name part ("status-hidden"); a service's text can add no other class. */
export function statusClass(status: string): string {
  return `status-badge status-${status.toLowerCase().replace(/[^a-z0-9-]+/g, "-")}`;
}

export interface EditForm {
  title: string;
  content: string;
  /** The tags as typed, comma separated. */
  tags: string;
  /** Empty text for none. */
  category: string;
}

export function joinTags(tags: readonly string[]): string {
  return tags.join(", ");
}

export function formOf(prompt: PublishedPrompt): EditForm {
  return { title: prompt.title, content: prompt.content, tags: joinTags(prompt.tags), category: prompt.category ?? "" };
}

/** Why the form cannot be saved, or null. */
export function editProblem(form: EditForm): string | null {
  if (form.title.trim().length < 3) return "Title must be at least 3 characters";
  if (form.content.trim().length < 10) return "Content must be at least 10 characters";
  return null;
}

/** The fields that differ from the published prompt, in the form the service takes. */
export function editChanges(published: PublishedPrompt, form: EditForm): PublishedChanges {
  const changes: PublishedChanges = {};
  if (form.title !== published.title) changes.title = form.title.trim();
  if (form.content !== published.content) changes.content = form.content;
  if (form.tags !== joinTags(published.tags)) {
    changes.tags = form.tags
      .split(",")
      .map((tag) => tag.trim())
      .filter((tag) => tag !== "");
  }
  if (form.category !== (published.category ?? "")) changes.category = form.category.trim() || null;
  return changes;
}
