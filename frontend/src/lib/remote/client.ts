// The one request edge to the product's web service: the envelope every reply carries, the error type
// views show, and `apiRequest`, which attaches the stored token.
import { getAccessToken } from "./authStorage";
import { apiBaseUrl } from "./settings";

export type CommunityApiErrorType = "offline" | "unauthorized" | "rate_limited" | "server_error" | "unknown";

/** A failed request; views show `message`. */
export class CommunityApiError extends Error {
  readonly type: CommunityApiErrorType;
  readonly status?: number;
  readonly retryable: boolean;

  constructor(message: string, type: CommunityApiErrorType, status?: number) {
    super(message);
    this.name = "CommunityApiError";
    this.type = type;
    this.status = status;
    this.retryable = type === "offline" || type === "server_error";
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
export function errorFromStatus(status: number, message: string): CommunityApiError {
  if (status === 401) return new CommunityApiError(message, "unauthorized", status);
  if (status === 429) return new CommunityApiError(message, "rate_limited", status);
  if (status >= 500) return new CommunityApiError(message, "server_error", status);
  return new CommunityApiError(message, "unknown", status);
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
export async function sendRequest(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (error) {
    if (error instanceof DOMException && error.name === "AbortError") throw error;
    throw networkFailure();
  }
}

/**
 * Reads a reply's body as the service's envelope. Throws a network `CommunityApiError` when the body
 * cannot be read, and a `SyntaxError` "Invalid server response" for a body that is not a JSON object.
 */
export async function readEnvelope(response: Response): Promise<Envelope> {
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
    throw new SyntaxError(INVALID_RESPONSE_MESSAGE);
  }
  if (typeof body !== "object" || body === null || Array.isArray(body)) throw new SyntaxError(INVALID_RESPONSE_MESSAGE);
  return body as Envelope;
}

/**
 * Null when the reply succeeded (2xx and `success` true); otherwise the envelope's `error` text, or ""
 * when it has none, for the caller to replace by its own fallback.
 */
export function envelopeFailure(response: Response, envelope: Envelope): string | null {
  if (response.ok && envelope.success === true) return null;
  return typeof envelope.error === "string" ? envelope.error : "";
}

export interface RequestOptions {
  method?: string;
  /** JSON text. */
  body?: string;
  headers?: Record<string, string>;
}

/**
 * Sends one request to the web service and yields the envelope's `data`, or throws a
 * `CommunityApiError`. The stored token goes along whenever there is one; `needsToken` only marks the
 * requests that are pointless without it. No retry, no time-out of its own.
 */
export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}, needsToken = false): Promise<T> {
  if (isOffline()) throw new CommunityApiError(OFFLINE_MESSAGE, "offline");
  const response = await sendRequest((await apiBaseUrl()) + path, {
    method: options.method ?? "GET",
    body: options.body,
    headers: { ...buildHeaders(needsToken || getAccessToken() !== null), ...options.headers },
  });
  let envelope: Envelope;
  try {
    envelope = await readEnvelope(response);
  } catch (error) {
    if (error instanceof CommunityApiError) throw error;
    throw errorFromStatus(response.status, INVALID_RESPONSE_MESSAGE);
  }
  const failure = envelopeFailure(response, envelope);
  if (failure !== null) throw errorFromStatus(response.status, failure || `API error: ${response.status}`);
  return envelope.data as T;
}
