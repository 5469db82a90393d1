import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, resetPage } from "../view.testutil";
import { SERVICE_SETTINGS_ANSWER, fail, ok, stubService, type Reply } from "../remote/service.testutil";
import {
  deleteApiKey,
  enhancePrompt,
  estimateTokens,
  executePrompt,
  failureText,
  generatePrompt,
  getApiKeys,
  getExecutionHistory,
  getProviderShortName,
  getProviders,
  saveApiKey,
} from "./client";

beforeEach(() => installFakeShell(SERVICE_SETTINGS_ANSWER));
afterEach(resetPage);

describe("estimateTokens", () => {
  it.each([
    ["", 0],
    ["a", 1],
    ["abcd", 1],
    ["123456789", 3],
    ["1234567😀", 3],
    ["😀", 1],
    ["😀😀😀", 2],
  ])("%j estimates %i tokens", (text, tokens) => {
    expect(estimateTokens(text)).toBe(tokens);
  });
});

describe("getProviderShortName", () => {
  it.each([
    ["openai", "GPT"],
    ["anthropic", "Claude"],
    ["google", "Gemini"],
    ["mistral", "AI"],
    ["", "AI"],
    ["toString", "AI"],
  ])("%j reads %j", (id, name) => {
    expect(getProviderShortName(id)).toBe(name);
  });
});

describe("requests", () => {
  it("sends the execution in the contract's key order, with the token when one is stored", async () => {
    localStorage.setItem("community_access_token", "tok-1");
    const result = { output: "Hi", model: "m", totalTokens: 3, inputTokens: 1, outputTokens: 2, latencyMs: 40 };
    const service = stubService({ "POST /llm/execute": ok(result) });
    const answer = await executePrompt({ variables: { a: "1" }, promptId: "p1", prompt: "Say 1", model: "m", providerId: "openai" });
    expect(answer).toEqual(result);
    const [call] = service.calls;
    expect(Object.keys(call.body as object)).toEqual(["providerId", "model", "prompt", "promptId", "variables"]);
    expect(call.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tok-1" });
  });

  it("goes without a token when none is stored", async () => {
    const service = stubService({ "GET /llm/providers": ok([]) });
    await getProviders();
    expect(service.calls[0].headers).toEqual({ "Content-Type": "application/json" });
  });

  it.each([
    ["plain", { promptContent: " body ", enhanceType: "improve" as const, customInstruction: "ignored" }, { promptContent: " body ", enhanceType: "improve" }],
    ["custom", { promptContent: "body", enhanceType: "custom" as const, customInstruction: "shorter" }, { promptContent: "body", enhanceType: "custom", customInstruction: "shorter" }],
  ])("sends a %s improvement", async (_name, request, body) => {
    const service = stubService({ "POST /llm/enhance": ok({ enhancedPrompt: "better" }) });
    expect(await enhancePrompt(request)).toEqual({ enhancedPrompt: "better" });
    expect(service.calls[0].body).toEqual(body);
  });

  it("asks for history pages by limit and offset", async () => {
    const service = stubService({ "GET /llm/history?limit=20&offset=40": ok([]) });
    expect(await getExecutionHistory(20, 40)).toEqual([]);
    expect(await getExecutionHistory().catch(() => "refused")).toBe("refused");
    expect(service.calls.map((call) => call.path)).toEqual(["/llm/history?limit=20&offset=40", "/llm/history?limit=20&offset=0"]);
  });

  it("puts a provider id into the path as one segment", async () => {
    const service = stubService({ "DELETE /llm/keys/..%2Fauth%2Fme%3Fx%3D1": ok(null) });
    await deleteApiKey("../auth/me?x=1");
    expect(service.calls.map((call) => `${call.method} ${call.path}`)).toEqual(["DELETE /llm/keys/..%2Fauth%2Fme%3Fx%3D1"]);
  });

  it("reads records field by field: a field of another type is empty, never an object to render", async () => {
    stubService({
      "GET /llm/history?limit=20&offset=0": ok([
        { id: 7, providerId: "openai", model: { name: "x" }, createdAt: "2026-01-01", finalPrompt: "p", status: "error", errorMessage: "quota", output: 5, inputVariables: { a: "1", b: 2 } },
        "not a record",
      ]),
    });
    const [first, second] = await getExecutionHistory();
    expect(first).toMatchObject({ id: "7", model: "", status: "error", errorMessage: "quota", output: undefined, inputVariables: { a: "1", b: "2" }, totalTokens: 0 });
    expect(second).toMatchObject({ id: "", finalPrompt: "", status: "success" });
  });
});

describe("failures", () => {
  const cases: Array<[string, Reply, string]> = [
    ["the service's text", fail(400, "Invalid API key"), "Invalid API key"],
    ["a 2xx answer with success false and a text", { status: 200, json: { success: false, error: "Quota exceeded" } }, "Quota exceeded"],
    ["success false without a text", { status: 200, json: { success: false, data: [] } }, "FALLBACK"],
    ["a non-2xx status without a text", { status: 502, json: { success: true, data: [] } }, "FALLBACK"],
    ["an answer that is not JSON", { status: 200, text: "<html>gateway</html>" }, "FALLBACK"],
    ["an envelope that is a list", { status: 200, json: [1] }, "FALLBACK"],
    ["a list field that is not a list", ok({ providers: [] }), "FALLBACK"],
  ];

  it.each(cases)("%s shows as %j", async (_name, reply, shown) => {
    stubService({ "GET /llm/keys": reply });
    const error = await getApiKeys().catch((failure: unknown) => failure);
    expect(failureText(error, "FALLBACK")).toBe(shown);
  });

  it("shows the request edge's text for a network failure, never the webview's", async () => {
    stubService({ "GET /llm/providers": "network" });
    const error = await getProviders().catch((failure: unknown) => failure);
    expect(failureText(error, "FALLBACK")).toBe("Network error. Check your connection.");
  });

  it.each([
    ["an improvement without text", () => enhancePrompt({ promptContent: "x", enhanceType: "improve" }), "POST /llm/enhance", {}],
    ["a generation without text", () => generatePrompt({ description: "x" }), "POST /llm/generate", { suggestedTitle: "T" }],
    ["an execution without output", () => executePrompt({ providerId: "openai", model: "m", prompt: "p", promptId: "1", variables: {} }), "POST /llm/execute", { model: "m" }],
    ["a saved key without provider", () => saveApiKey("openai", "sk"), "POST /llm/keys", { keyHint: "sk-...", isValid: true }],
  ])("treats %s as unreadable", async (_name, request, route, data) => {
    stubService({ [route]: ok(data) });
    const error = await request().catch((failure: unknown) => failure);
    expect(failureText(error, "FALLBACK")).toBe("FALLBACK");
  });
});
