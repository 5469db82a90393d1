import { describe, expect, it } from "vitest";
import type { ApiKeyInfo, ExecutionRecord, LlmProvider } from "../../lib/ai/client";
import { withSavedKey, withoutSecret } from "./ApiKeySettings";
import { appendNew } from "./ExecutionHistoryView";
import { composeStrict, extractStrictVariables, initialProvider, renderStrictTemplate, usableProviders } from "./executeRules";
import { relativeTime } from "./relativeTime";

describe("strict composition", () => {
  it.each([
    ["word names only, once each, in order", "{{b}} {{a}} {{b}} {{a_1}}", ["b", "a", "a_1"]],
    ["no spaces inside the braces", "{{ name }} {{first name}} {{ok}}", ["ok"]],
    ["ASCII word characters only", "{{café}} {{x-y}} {{x.y}} {{ok2}}", ["ok2"]],
    ["no snippet references", "@{sig} {{to}}", ["to"]],
    ["nothing", "plain text", []],
  ])("variables: %s", (_name, content, names) => {
    expect(extractStrictVariables(content)).toEqual(names);
  });

  it.each([
    ["fills typed values as typed", "Hi {{name}}!", { name: "  Ann " }, "Hi   Ann !"],
    ["keeps an empty value's placeholder", "Hi {{name}}", { name: "" }, "Hi {{name}}"],
    ["keeps an untyped placeholder", "Hi {{name}}", {}, "Hi {{name}}"],
    ["keeps a spaced placeholder", "Hi {{ name }}", { name: "Ann" }, "Hi {{ name }}"],
    ["keeps snippet references", "@{sig} {{x}}", { x: "1", sig: "no" }, "@{sig} 1"],
    ["takes a value's text literally", "{{x}}", { x: "$& $1 {{y}}" }, "$& $1 {{y}}"],
    ["ignores inherited names", "{{constructor}}", {}, "{{constructor}}"],
  ])("filling %s", (_name, text, values, filled) => {
    expect(renderStrictTemplate(text, values)).toBe(filled);
  });

  it("adds switched-on blocks after two line feeds, filled with the content's values, nothing trimmed", () => {
    const blocks = [
      { title: "Tone", content: " Be {{tone}}. " },
      { title: "Off", content: "never", defaultEnabled: false },
      { title: "Shared", content: "For {{who}}" },
    ];
    const values = { who: "Ann", tone: "brief" };
    expect(composeStrict(" Ask {{who}} ", blocks, [true, false, true], values)).toBe(" Ask Ann \n\n Be brief. \n\nFor Ann");
    expect(composeStrict("x", blocks, [false, false, false], values)).toBe("x");
  });
});

describe("provider choice", () => {
  const provider = (id: string): LlmProvider => ({ id, name: id.toUpperCase(), models: [`${id}-a`, `${id}-b`], defaultModel: `${id}-b` });
  const key = (providerId: string, isValid: boolean): ApiKeyInfo => ({ providerId, keyHint: "...1234", isValid });
  const providers = [provider("openai"), provider("anthropic"), provider("google")];

  it.each([
    ["valid keys, in the provider list's order", [key("google", true), key("openai", true)], ["openai", "google"], "google"],
    ["an invalid key makes nothing usable", [key("openai", false), key("anthropic", true)], ["anthropic"], "anthropic"],
    ["a valid key of an unlisted provider makes nothing usable", [key("mistral", true)], [], null],
    ["no keys", [], [], null],
  ])("%s", (_name, keys, usable, first) => {
    expect(usableProviders(providers, keys).map((p) => p.id)).toEqual(usable);
    expect(initialProvider(providers, keys)?.id ?? null).toBe(first);
  });
});

describe("relativeTime", () => {
  const now = Date.parse("2026-12-14T12:00:00Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const MIN = 60_000;

  it.each([
    ["59 s", ago(59_000), "just now"],
    ["a time slightly ahead", ago(-5_000), "just now"],
    ["1 min", ago(MIN), "1m ago"],
    ["59 min", ago(59 * MIN + 59_000), "59m ago"],
    ["60 min", ago(60 * MIN), "1h ago"],
    ["23 h", ago(23 * 60 * MIN + 59 * MIN), "23h ago"],
    ["6 d", ago(6 * 24 * 60 * MIN + 23 * 60 * MIN), "6d ago"],
    ["epoch milliseconds", now - 5 * MIN, "5m ago"],
    ["an unreadable text", "yesterday-ish", ""],
    ["no time", null, ""],
    ["an object", { at: 1 }, ""],
  ])("%s", (_name, createdAt, shown) => {
    expect(relativeTime(createdAt, now)).toBe(shown);
  });

  it("gives the local date from 7 days on", () => {
    const created = now - 7 * 24 * 60 * MIN;
    expect(relativeTime(new Date(created).toISOString(), now)).toBe(new Date(created).toLocaleDateString());
  });
});

describe("list updates", () => {
  it("replaces a saved provider's key and moves it to the end", () => {
    const keys = [
      { providerId: "openai", keyHint: "old", isValid: true },
      { providerId: "google", keyHint: "g", isValid: true },
    ];
    expect(withSavedKey(keys, { providerId: "openai", keyHint: "new", isValid: false })).toEqual([
      { providerId: "google", keyHint: "g", isValid: true },
      { providerId: "openai", keyHint: "new", isValid: false },
    ]);
  });

  it("never shows the typed key in an error text", () => {
    expect(withoutSecret("Key sk-123 rejected: sk-123", "sk-123")).toBe("Key … rejected: …");
    expect(withoutSecret("Failed to save key", "")).toBe("Failed to save key");
  });

  it("appends only records whose id is not held yet", () => {
    const record = (id: string) => ({ id }) as ExecutionRecord;
    expect(appendNew([record("3"), record("2")], [record("2"), record("1")]).map((r) => r.id)).toEqual(["3", "2", "1"]);
  });
});
