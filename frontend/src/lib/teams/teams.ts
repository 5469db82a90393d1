// The requests under "/teams". Ids always go into paths as encoded segments.
import type { PublishInput } from "../remote/community";
import { buildHeaders, envelopeFailure, errorFromStatus, readEnvelope, sendRequest } from "../remote/client";
import { apiBaseUrl } from "../remote/settings";

export type TeamRole = "owner" | "admin" | "member";

export interface Team {
  id: string;
  name: string;
  myRole?: TeamRole;
  memberCount: number;
  promptCount: number;
}

export interface TeamMember {
  userId: string;
  email: string;
  displayName: string;
  role: TeamRole;
}

/** A team's copy of a prompt: the published fields (`tags` always present) and its author. */
export interface TeamPrompt extends PublishInput {
  id: string;
  authorId: string;
  authorDisplayName: string;
  authorEmail: string;
}

export interface TeamsRequestOptions {
  method?: string;
  body?: unknown;
  headers?: Record<string, string>;
}

/** The top-level keys a reply may carry its payload under, in the order they are looked at. */
const PAYLOAD_KEYS = ["team", "teams", "members", "member", "prompts", "prompt", "data"] as const;

/**
 * One request to "/teams…": the stored token when there is one; fails with the service's `error` text
 * (or "API request failed") as a `CommunityApiError` carrying the status. Answers the first payload key
 * whose value is present and not null, false, 0 or "" (an empty list or record counts), else undefined.
 */
export async function teamsRequest<T = unknown>(path: string, options: TeamsRequestOptions = {}): Promise<T> {
  const response = await sendRequest((await apiBaseUrl()) + path, {
    method: options.method ?? "GET",
    headers: { ...buildHeaders(true), ...options.headers },
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  });
  const envelope = await readEnvelope(response);
  const failure = envelopeFailure(response, envelope);
  if (failure !== null) throw errorFromStatus(response.status, failure || TEAMS_REQUEST_FAILED);
  for (const key of PAYLOAD_KEYS) {
    const value = envelope[key];
    if (value !== undefined && value !== null && value !== false && value !== 0 && value !== "") return value as T;
  }
  return undefined as T;
}

/** The generic failure text, for a refusal that names no reason. */
export const TEAMS_REQUEST_FAILED = "API request failed";

/** What a failed teams request shows: the service's own text, else the caller's fallback. */
export function teamsErrorText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : "";
  return message && message !== TEAMS_REQUEST_FAILED ? message : fallback;
}

const segment = encodeURIComponent;

export const listTeams = () => teamsRequest<Team[]>("/teams");
export const getTeam = (teamId: string) => teamsRequest<Team>(`/teams/${segment(teamId)}`);
export const createTeam = (name: string) => teamsRequest<Team>("/teams", { method: "POST", body: { name } });
export const listTeamMembers = (teamId: string) => teamsRequest<TeamMember[]>(`/teams/${segment(teamId)}/members`);

export const addTeamMember = (teamId: string, email: string, role: TeamRole = "member") =>
  teamsRequest<TeamMember>(`/teams/${segment(teamId)}/members`, { method: "POST", body: { email, role } });

export async function updateTeamMemberRole(teamId: string, userId: string, role: TeamRole): Promise<void> {
  await teamsRequest(`/teams/${segment(teamId)}/members/${segment(userId)}`, { method: "PATCH", body: { role } });
}

export async function removeTeamMember(teamId: string, userId: string): Promise<void> {
  await teamsRequest(`/teams/${segment(teamId)}/members/${segment(userId)}`, { method: "DELETE" });
}

export const listTeamPrompts = (teamId: string) => teamsRequest<TeamPrompt[]>(`/teams/${segment(teamId)}/prompts`);

export function publishTeamPrompt(teamId: string, prompt: PublishInput): Promise<{ id: string }> {
  const { title, content, tags, category, optionalBlocks } = prompt;
  return teamsRequest<{ id: string }>(`/teams/${segment(teamId)}/prompts`, {
    method: "POST",
    body: { title, content, tags, category, optionalBlocks },
  });
}

export async function deleteTeamPrompt(teamId: string, teamPromptId: string): Promise<void> {
  await teamsRequest(`/teams/${segment(teamId)}/prompts/${segment(teamPromptId)}`, { method: "DELETE" });
}

/** What a role may do in the interface (the service enforces the same). */
export const canManageTeam = (role: TeamRole | undefined) => role === "owner" || role === "admin";

/** Whether the user may delete a team prompt: its author, an owner or an admin. */
export const canDeleteTeamPrompt = (role: TeamRole | undefined, prompt: TeamPrompt, userId: string | undefined) =>
  canManageTeam(role) || (userId !== undefined && prompt.authorId === userId);

export const ROLE_LABELS: Record<TeamRole, string> = { owner: "Owner", admin: "Admin", member: "Member" };
