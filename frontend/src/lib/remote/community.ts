// The community library's requests under "/community". Every record is checked here, where it is read:
// what a view or the library gets has the fields it relies on, and nothing malformed goes further.
import type { OptionalBlock } from "../data/database";
import { getAccessToken } from "./authStorage";
import { apiRequest, CommunityApiError, envelopeFailure, INVALID_RESPONSE_MESSAGE, readEnvelope, sendRequest } from "./client";
import { apiBaseUrl } from "./settings";

export const COMMUNITY_PAGE_SIZE = 30;
export const LIST_FAILURE_MESSAGE = "Failed to fetch prompts";
/** Every publication from this client is tagged with this language. */
export const PUBLISH_LANGUAGE = "pt-BR";

export type CommunitySort = "top" | "new" | "trending";
export type Vote = 1 | -1;

/** One card of the list. Fields beyond these are carried along untouched. */
export interface CommunityPrompt {
  id: string;
  title: string;
  authorDisplayName?: string;
  contentPreview: string;
  tags: string[];
  score: number;
  upvotes: number;
  downvotes: number;
  forks: number;
  [field: string]: unknown;
}

/** One prompt in full, as the fill view and an import need it. */
export interface CommunityPromptDetails {
  id: string;
  title: string;
  content: string;
  tags: string[];
  category: string | null;
  optionalBlocks: OptionalBlock[];
  score: number;
  upvotes: number;
  downvotes: number;
  [field: string]: unknown;
}

/** One of the signed-in user's own prompts. */
export interface PublishedPrompt {
  id: string;
  title: string;
  content: string;
  tags: string[];
  category: string | null;
  /** "active", "removed" or another state the service gives (shown as a badge); absent counts as active on the card. */
  status?: string;
  score: number;
  upvotes: number;
  downvotes: number;
  forks: number;
  [field: string]: unknown;
}

export interface CommunityListQuery {
  query: string;
  sort: CommunitySort;
  tag?: string;
  category?: string;
  language?: string;
  cursor?: string;
}

export interface CommunityPage {
  prompts: CommunityPrompt[];
  cursor: string | null;
  hasMore: boolean;
}

export interface VoteResult {
  score: number;
  upvotes: number;
  downvotes: number;
  /** The user's vote after this one; null when it withdrew the earlier one. */
  currentVote: Vote | null;
}

/** What a publication sends: the local prompt's fields, title trimmed. */
export interface PublishInput {
  title: string;
  content: string;
  tags: string[];
  category: string | null;
  optionalBlocks: OptionalBlock[];
}

/** The fields an edit may change; only those present are sent. */
export interface PublishedChanges {
  title?: string;
  content?: string;
  tags?: string[];
  category?: string | null;
}

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function invalidReply(): CommunityApiError {
  return new CommunityApiError(INVALID_RESPONSE_MESSAGE, "unknown");
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const tagList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((tag): tag is string => typeof tag === "string") : []);
const hasId = (value: unknown): value is Json & { id: string } => isObject(value) && typeof value.id === "string" && value.id !== "";
/** The vote totals and the import count, each 0 when not a number. */
const figures = (value: Json) => ({
  score: count(value.score),
  upvotes: count(value.upvotes),
  downvotes: count(value.downvotes),
  forks: count(value.forks),
});

/** A card from the list; null for an element that cannot be one (no text id). */
export function toCommunityPrompt(value: unknown): CommunityPrompt | null {
  if (!hasId(value)) return null;
  const card: CommunityPrompt = {
    ...value,
    title: text(value.title),
    contentPreview: text(value.contentPreview),
    tags: tagList(value.tags),
    ...figures(value),
  };
  if (typeof value.authorDisplayName === "string") card.authorDisplayName = value.authorDisplayName;
  else delete card.authorDisplayName;
  return card;
}

function toOptionalBlocks(value: unknown): OptionalBlock[] | null {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) return null;
  const blocks: OptionalBlock[] = [];
  for (const block of value) {
    if (!isObject(block) || typeof block.title !== "string" || typeof block.content !== "string") return null;
    if (block.defaultEnabled !== undefined && typeof block.defaultEnabled !== "boolean") return null;
    blocks.push(block.defaultEnabled === undefined ? { title: block.title, content: block.content } : { title: block.title, content: block.content, defaultEnabled: block.defaultEnabled });
  }
  return blocks;
}

/** A prompt in full; null when it lacks a text title or content, or its optional blocks are malformed. */
export function toCommunityPromptDetails(value: unknown): CommunityPromptDetails | null {
  if (!hasId(value) || typeof value.title !== "string" || typeof value.content !== "string") return null;
  const optionalBlocks = toOptionalBlocks(value.optionalBlocks);
  if (!optionalBlocks) return null;
  return {
    ...value,
    title: value.title,
    content: value.content,
    tags: tagList(value.tags),
    category: textOrNull(value.category),
    optionalBlocks,
    score: count(value.score),
    upvotes: count(value.upvotes),
    downvotes: count(value.downvotes),
  };
}

function toPublishedPrompt(value: unknown): PublishedPrompt | null {
  if (!hasId(value)) return null;
  const prompt: PublishedPrompt = {
    ...value,
    title: text(value.title),
    content: text(value.content),
    tags: tagList(value.tags),
    category: textOrNull(value.category),
    ...figures(value),
  };
  if (typeof value.status === "string") prompt.status = value.status;
  else delete prompt.status;
  return prompt;
}

function listOf<T>(data: unknown, read: (value: unknown) => T | null): T[] {
  if (!Array.isArray(data)) throw invalidReply();
  return data.map(read).filter((item): item is T => item !== null);
}

/** A path segment: an id can never reach another route. */
const segment = (id: string) => encodeURIComponent(id);

/**
 * One page of the list. A request of its own: never the token (the list is public), no offline test,
 * and plain errors: the reply's `error`, "Failed to fetch prompts", the request edge's text for a
 * network failure or an unreadable reply. `signal` cancels it (the caller drops a superseded page).
 */
export async function fetchCommunityPrompts(list: CommunityListQuery, signal?: AbortSignal): Promise<CommunityPage> {
  const params = new URLSearchParams();
  if (list.query !== "") params.set("q", list.query);
  params.set("sort", list.sort);
  for (const key of ["tag", "category", "language", "cursor"] as const) {
    const value = list[key];
    if (value !== undefined && value !== "") params.set(key, value);
  }
  params.set("limit", String(COMMUNITY_PAGE_SIZE));
  const response = await sendRequest(`${await apiBaseUrl()}/community/prompts?${params.toString()}`, {
    headers: { "Content-Type": "application/json" },
    signal,
  });
  const envelope = await readEnvelope(response);
  const failure = envelopeFailure(response, envelope);
  if (failure !== null) throw new Error(failure || LIST_FAILURE_MESSAGE);
  const data = envelope.data ?? [];
  if (!Array.isArray(data)) throw new Error(LIST_FAILURE_MESSAGE);
  return {
    prompts: listOf(data, toCommunityPrompt),
    cursor: typeof envelope.cursor === "string" && envelope.cursor !== "" ? envelope.cursor : null,
    hasMore: envelope.hasMore === true,
  };
}

/** One prompt in full; a reply that cannot be one fails as an invalid reply. */
export async function fetchCommunityPrompt(id: string): Promise<CommunityPromptDetails> {
  const details = toCommunityPromptDetails(await apiRequest<unknown>(`/community/prompts/${segment(id)}`));
  if (!details) throw invalidReply();
  return details;
}

/** The category names, in the order to show them. */
export async function fetchCommunityCategories(): Promise<string[]> {
  return listOf(await apiRequest<unknown>("/community/categories"), (name) => (typeof name === "string" && name !== "" ? name : null));
}

/** Publishes a prompt; yields the new community prompt's id. */
export async function publishPrompt(input: PublishInput): Promise<{ id: string }> {
  const body = {
    title: input.title,
    content: input.content,
    tags: input.tags,
    category: input.category,
    optionalBlocks: input.optionalBlocks,
    language: PUBLISH_LANGUAGE,
  };
  const data = await apiRequest<unknown>("/community/publish", { method: "POST", body: JSON.stringify(body) }, true);
  if (!hasId(data)) throw invalidReply();
  return { id: data.id };
}

/** Casts a vote; the same value again withdraws it (`currentVote` null). */
export async function votePrompt(promptId: string, value: Vote): Promise<VoteResult> {
  const data = await apiRequest<unknown>("/community/vote", { method: "POST", body: JSON.stringify({ promptId, value }) }, true);
  if (!isObject(data) || ![data.score, data.upvotes, data.downvotes].every((n) => typeof n === "number" && Number.isFinite(n))) throw invalidReply();
  const current = data.currentVote === 1 || data.currentVote === -1 ? data.currentVote : null;
  return { score: data.score as number, upvotes: data.upvotes as number, downvotes: data.downvotes as number, currentVote: current };
}

/** Counts an import of the prompt; yields its new import count. */
export async function forkPrompt(promptId: string): Promise<{ forks: number }> {
  const data = await apiRequest<unknown>("/community/fork", { method: "POST", body: JSON.stringify({ promptId }) }, true);
  if (!isObject(data) || typeof data.forks !== "number" || !Number.isFinite(data.forks)) throw invalidReply();
  return { forks: data.forks };
}

/** The user's votes on these prompts; empty without ids, without a sign-in, and on any failure. */
export async function fetchMyVotes(promptIds: readonly string[]): Promise<Record<string, Vote>> {
  if (promptIds.length === 0 || !getAccessToken()) return {};
  try {
    const data = await apiRequest<unknown>(`/community/me/votes?promptIds=${promptIds.map(segment).join(",")}`, {}, true);
    const votes: Record<string, Vote> = {};
    if (isObject(data)) for (const [id, vote] of Object.entries(data)) if (vote === 1 || vote === -1) votes[id] = vote;
    return votes;
  } catch {
    return {};
  }
}

/** The user's own prompts, with their status. */
export async function fetchMyPublishedPrompts(): Promise<PublishedPrompt[]> {
  return listOf(await apiRequest<unknown>("/community/me/prompts", {}, true), toPublishedPrompt);
}

/** Sends only the changed fields; yields whether the service reset the votes. */
export async function updatePublishedPrompt(id: string, changes: PublishedChanges): Promise<{ votesReset: boolean }> {
  const data = await apiRequest<unknown>(`/community/prompts/${segment(id)}`, { method: "PATCH", body: JSON.stringify(changes) }, true);
  return { votesReset: isObject(data) && data.votesReset === true };
}

/** Removes an own prompt from the community (it stays in the author's list as "removed"). */
export async function deletePublishedPrompt(id: string): Promise<void> {
  await apiRequest(`/community/prompts/${segment(id)}`, { method: "DELETE" }, true);
}

/** The withdrawal the controller runs: the same request. */
export const unpublishPrompt = deletePublishedPrompt;

/** Whether a failed withdrawal means the prompt is gone already (unknown, or removed before). */
export function isAlreadyWithdrawn(error: unknown): boolean {
  return error instanceof CommunityApiError && (error.status === 404 || error.status === 409);
}
