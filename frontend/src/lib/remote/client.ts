// The one request edge to the product's web service: the token, the envelope every reply carries, the
// error type views show (with the one rule for the text they show) and the 401 rule. The families
// (community and sign-in, AI, sync, teams) are thin typed functions over `serviceRequest`.
import { getAccessToken } from "./authStorage";
import { apiBaseUrl } from "./settings";

export type CommunityApiErrorType = "offline" | "unauthorized" | "rate_limited" | "server_error" | "unknown";

/** A failed request; views show `failureText(error, theirFallback)`. */
export class CommunityApiError extends Error {
  readonly type: CommunityApiErrorType;
  readonly status?: number;
  readonly retryable: boolean;
  /** The failure named no reason a user could act on: views show their own fallback instead of `message`. */
  readonly unnamed: boolean;

  constructor(message: string, type: CommunityApiErrorType, status?: number, unnamed = false) {
    super(message);
    this.name = "CommunityApiError";
    this.type = type;
    this.status = status;
    this.retryable = type === "offline" || type === "server_error";
    this.unnamed = unnamed;
  }
}

export const OFFLINE_MESSAGE = "You are offline. Check your connection.";
export const NETWORK_MESSAGE = "Network error. Check your connection.";
export const INVALID_RESPONSE_MESSAGE = "Invalid server response";

/** Whether the webview says it has no network. */
export function isOffline(): boolean {
  return typeof navigator !== "undefined" && !navigator.onLine;
}

/** The error for an HTTP status, with the given message. */
export function errorFromStatus(status: number, message: string, unnamed = false): CommunityApiError {
  if (status === 401) return new CommunityApiError(message, "unauthorized", status, unnamed);
  if (status === 429) return new CommunityApiError(message, "rate_limited", status, unnamed);
  if (status >= 500) return new CommunityApiError(message, "server_error", status, unnamed);
  return new CommunityApiError(message, "unknown", status, unnamed);
}

/** JSON headers, with the stored token when asked for and one is stored. */
export function buildHeaders(withToken = false): Record<string, string> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  const token = withToken ? getAccessToken() : null;
  if (token) headers.Authorization = `Bearer ${token}`;
  return headers;
}

/** A reply's body: `success`, `data`, `error`, and whatever else a family puts beside them. */
export type Envelope = Record<string, unknown>;

/** The failure of a request that never got a whole reply: the app's own words, never the webview's. */
function networkFailure(): CommunityApiError {
  return new CommunityApiError(isOffline() ? OFFLINE_MESSAGE : NETWORK_MESSAGE, "offline");
}

/**
 * `fetch` for every request to the service: a request that fails on the way (no network, refused,
 * cut) fails as a network `CommunityApiError` instead of the webview's own text ("Load failed"). A
 * cancelled request keeps its `AbortError`.
 */
async function sendRequest(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (error) {
    if (error instanceof DOMException && error.name === "AbortError") throw error;
    throw networkFailure();
  }
}

/**
 * Reads a reply's body as the service's envelope: null for a body that is not a JSON object. Throws a
 * network `CommunityApiError` when the body cannot be read.
 */
async function readEnvelope(response: Response): Promise<Envelope | null> {
  let text: string;
  try {
    text = await response.text();
  } catch (error) {
    if (error instanceof DOMException && error.name === "AbortError") throw error;
    throw networkFailure();
  }
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    return null;
  }
  return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Envelope) : null;
}

/** A failure the service named no reason for; views show their own text instead. */
const UNNAMED_FAILURE = "API request failed";
export const NOT_SIGNED_IN_MESSAGE = "Not authenticated";

/** A reply that cannot be what the request asked for; `unnamed` for a family whose views word it. */
export function invalidReply(status?: number, unnamed = false): CommunityApiError {
  if (status === undefined) return new CommunityApiError(INVALID_RESPONSE_MESSAGE, "unknown", undefined, unnamed);
  return errorFromStatus(status, INVALID_RESPONSE_MESSAGE, unnamed);
}

/** What a view shows for a failed request: the failure's text, or the view's fallback when it named none. */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof CommunityApiError && error.unnamed) return fallback;
  return (error instanceof Error && error.message) || fallback;
}

/** One request, and how its family words the failures the service leaves unexplained. */
export interface ServiceRequest {
  method?: string;
  /** Sent as JSON text. */
  body?: unknown;
  /** Beside the JSON content type and the stored token; a family's own `Authorization` wins. */
  headers?: Record<string, string>;
  /** Never sends the stored token (a public request). */
  anonymous?: boolean;
  /** Cancels the request; it then fails with its `AbortError`. */
  signal?: AbortSignal;
  /** Pointless signed out: without a stored token it fails with "Not authenticated", sending nothing. */
  signedIn?: boolean;
  /** Fails at once, sending nothing, while the webview reports no network. */
  offlineFirst?: boolean;
  /** The text of a refusal that names no reason; without one the failure is `unnamed`. */
  fallback?: string | ((status: number) => string);
  /** A reply that cannot be read is `unnamed` too, not "Invalid server response". */
  unreadableUnnamed?: boolean;
}

/**
 * Sends one request to the web service and yields the reply's envelope, or throws: a
 * `CommunityApiError` typed by the status (401 is `unauthorized`, the one status that ends a sign-in,
 * and only at the start-up check), carrying the service's `error` text or the family's fallback. The
 * stored token goes along whenever there is one, unless `anonymous`. No retry, no time-out of its own.
 */
export async function serviceRequest(path: string, request: ServiceRequest = {}): Promise<Envelope> {
  if (request.signedIn && !getAccessToken()) throw new Error(NOT_SIGNED_IN_MESSAGE);
  if (request.offlineFirst && isOffline()) throw new CommunityApiError(OFFLINE_MESSAGE, "offline");
  const response = await sendRequest((await apiBaseUrl()) + path, {
    method: request.method ?? "GET",
    body: request.body === undefined ? undefined : JSON.stringify(request.body),
    headers: { ...buildHeaders(!request.anonymous), ...request.headers },
    signal: request.signal,
  });
  const envelope = await readEnvelope(response);
  if (envelope === null) throw invalidReply(response.status, request.unreadableUnnamed);
  // Success is a 2xx status and `success` true together; any other reply is a refusal.
  if (response.ok && envelope.success === true) return envelope;
  if (typeof envelope.error === "string" && envelope.error !== "") throw errorFromStatus(response.status, envelope.error);
  const fallback = typeof request.fallback === "function" ? request.fallback(response.status) : request.fallback;
  throw errorFromStatus(response.status, fallback ?? UNNAMED_FAILURE, fallback === undefined);
}

/**
 * The sign-in, configuration and community requests: nothing is sent while the webview reports no
 * network, and a refusal without text reads "API error: <status>". Yields the envelope's `data`.
 */
export async function apiRequest<T = unknown>(path: string, request: ServiceRequest = {}): Promise<T> {
  const envelope = await serviceRequest(path, { offlineFirst: true, fallback: (status) => `API error: ${status}`, ...request });
  return envelope.data as T;
}
