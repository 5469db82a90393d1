// The AI client: every request under "/llm". The page never talks to a provider; the web service holds
// the user's provider keys, calls the provider and answers with the result.
import { getAccessToken } from "../remote/authStorage";
import { buildHeaders, CommunityApiError, envelopeFailure, readEnvelope, sendRequest, type RequestOptions } from "../remote/client";
import { apiBaseUrl } from "../remote/settings";

export const GENERIC_FAILURE = "API request failed";

/**
 * A request the service refused or answered with something unreadable. `fromService` tells whether
 * `message` is the service's own text; otherwise callers show their own fallback text instead.
 */
export class LlmRequestError extends Error {
  readonly fromService: boolean;

  constructor(message: string, fromService: boolean) {
    super(message);
    this.name = "LlmRequestError";
    this.fromService = fromService;
  }
}

/**
 * The text a view shows for a failed AI request: the service's text, the request edge's own text for a
 * network failure, else the caller's fallback.
 */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof LlmRequestError) return error.fromService ? error.message : fallback;
  return error instanceof Error && error.message !== "" ? error.message : fallback;
}

/**
 * One request to the service: the stored token goes along when there is one; the envelope's `data`
 * comes back. No offline test, no retry; a network failure fails as the request edge's
 * `CommunityApiError`.
 */
export async function llmRequest(path: string, options: RequestOptions = {}): Promise<unknown> {
  const response = await sendRequest((await apiBaseUrl()) + path, {
    method: options.method ?? "GET",
    body: options.body,
    headers: { ...buildHeaders(getAccessToken() !== null), ...options.headers },
  });
  let envelope;
  try {
    envelope = await readEnvelope(response);
  } catch (error) {
    if (error instanceof CommunityApiError) throw error;
    throw new LlmRequestError(GENERIC_FAILURE, false);
  }
  const failure = envelopeFailure(response, envelope);
  if (failure === "") throw new LlmRequestError(GENERIC_FAILURE, false);
  if (failure !== null) throw new LlmRequestError(failure, true);
  return envelope.data;
}

export interface LlmProvider {
  id: string;
  name: string;
  models: string[];
  defaultModel: string;
}

export interface ApiKeyInfo {
  providerId: string;
  keyHint: string;
  isValid: boolean;
}

export interface ExecutionRequest {
  providerId: string;
  model: string;
  prompt: string;
  promptId: string;
  variables: Record<string, string>;
}

export interface ExecutionResult {
  output: string;
  model: string;
  totalTokens: number;
  inputTokens: number;
  outputTokens: number;
  latencyMs: number;
}

export interface ExecutionRecord {
  id: string;
  providerId: string;
  model: string;
  /** As the service sent it; read with the webview's date parser. */
  createdAt: unknown;
  finalPrompt: string;
  status: "success" | "error";
  errorMessage?: string;
  totalTokens: number;
  inputTokens: number;
  outputTokens: number;
  latencyMs: number;
  inputVariables?: Record<string, string>;
  output?: string;
}

export interface EnhanceRequest {
  promptContent: string;
  enhanceType: "improve" | "custom";
  customInstruction?: string;
}

export interface GenerateRequest {
  description: string;
}

// Records come from the network: a field of another type reads as empty, so no view ever renders an
// object or breaks on a missing list.
type Fields = Record<string, unknown>;
const fieldsOf = (value: unknown): Fields =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : {};
const text = (value: unknown) => (typeof value === "string" ? value : "");
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const optionalText = (value: unknown) => (typeof value === "string" ? value : undefined);
/** The text an answer exists for; without it the answer is unreadable. */
function requiredText(value: unknown): string {
  if (typeof value !== "string") throw new LlmRequestError(GENERIC_FAILURE, false);
  return value;
}

function listOf<T>(data: unknown, read: (fields: Fields) => T): T[] {
  if (!Array.isArray(data)) throw new LlmRequestError(GENERIC_FAILURE, false);
  return data.map((item) => read(fieldsOf(item)));
}

function textMap(value: unknown): Record<string, string> | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const map: Record<string, string> = {};
  for (const [name, entry] of Object.entries(value)) map[name] = typeof entry === "string" ? entry : String(entry);
  return map;
}

const readProvider = (f: Fields): LlmProvider => ({
  id: text(f.id),
  name: text(f.name),
  models: Array.isArray(f.models) ? f.models.filter((m): m is string => typeof m === "string") : [],
  defaultModel: text(f.defaultModel),
});

const readKey = (f: Fields): ApiKeyInfo => ({
  providerId: text(f.providerId),
  keyHint: text(f.keyHint),
  isValid: f.isValid === true,
});

const readResult = (f: Fields): ExecutionResult => ({
  output: requiredText(f.output),
  model: text(f.model),
  totalTokens: number(f.totalTokens),
  inputTokens: number(f.inputTokens),
  outputTokens: number(f.outputTokens),
  latencyMs: number(f.latencyMs),
});

const readRecord = (f: Fields): ExecutionRecord => ({
  id: typeof f.id === "number" ? String(f.id) : text(f.id),
  providerId: text(f.providerId),
  model: text(f.model),
  createdAt: f.createdAt,
  finalPrompt: text(f.finalPrompt),
  status: f.status === "error" ? "error" : "success",
  errorMessage: optionalText(f.errorMessage),
  totalTokens: number(f.totalTokens),
  inputTokens: number(f.inputTokens),
  outputTokens: number(f.outputTokens),
  latencyMs: number(f.latencyMs),
  inputVariables: textMap(f.inputVariables),
  output: optionalText(f.output),
});

const post = (path: string, body: unknown) => llmRequest(path, { method: "POST", body: JSON.stringify(body) });

export async function getProviders(): Promise<LlmProvider[]> {
  return listOf(await llmRequest("/llm/providers"), readProvider);
}

export async function getApiKeys(): Promise<ApiKeyInfo[]> {
  return listOf(await llmRequest("/llm/keys"), readKey);
}

/** Stores a key for a provider; the key itself never comes back. */
export async function saveApiKey(providerId: string, apiKey: string): Promise<ApiKeyInfo> {
  const info = readKey(fieldsOf(await post("/llm/keys", { providerId, apiKey })));
  if (info.providerId === "") throw new LlmRequestError(GENERIC_FAILURE, false);
  return info;
}

export async function deleteApiKey(providerId: string): Promise<void> {
  // One path segment, whatever the id holds.
  await llmRequest(`/llm/keys/${encodeURIComponent(providerId)}`, { method: "DELETE" });
}

export async function executePrompt(request: ExecutionRequest): Promise<ExecutionResult> {
  const { providerId, model, prompt, promptId, variables } = request;
  return readResult(fieldsOf(await post("/llm/execute", { providerId, model, prompt, promptId, variables })));
}

export async function getExecutionHistory(limit = 20, offset = 0): Promise<ExecutionRecord[]> {
  return listOf(await llmRequest(`/llm/history?limit=${limit}&offset=${offset}`), readRecord);
}

export async function enhancePrompt(request: EnhanceRequest): Promise<{ enhancedPrompt: string }> {
  const body: EnhanceRequest = { promptContent: request.promptContent, enhanceType: request.enhanceType };
  if (request.enhanceType === "custom") body.customInstruction = request.customInstruction;
  return { enhancedPrompt: requiredText(fieldsOf(await post("/llm/enhance", body)).enhancedPrompt) };
}

export async function generatePrompt(request: GenerateRequest): Promise<{ generatedPrompt: string; suggestedTitle: string }> {
  const data = fieldsOf(await post("/llm/generate", { description: request.description }));
  return { generatedPrompt: requiredText(data.generatedPrompt), suggestedTitle: text(data.suggestedTitle) };
}

/** A rough token count: a quarter of the UTF-16 length, rounded up. */
export function estimateTokens(value: string): number {
  return Math.ceil(value.length / 4);
}

const SHORT_NAMES: Readonly<Record<string, string>> = { openai: "GPT", anthropic: "Claude", google: "Gemini" };

/** The provider's badge. */
export function getProviderShortName(providerId: string): string {
  return Object.hasOwn(SHORT_NAMES, providerId) ? SHORT_NAMES[providerId] : "AI";
}
