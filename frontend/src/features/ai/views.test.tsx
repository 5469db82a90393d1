import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makePrompt } from "../../lib/data/records.testutil";
import { SERVICE_SETTINGS_ANSWER, deferred, fail, ok, stubService, type Reply } from "../../lib/remote/service.testutil";
import { flush, installFakeShell, resetPage, type FakeShell } from "../../lib/view.testutil";
import { ApiKeySettings } from "./ApiKeySettings";
import { ExecuteView } from "./ExecuteView";
import { ExecutionHistoryView } from "./ExecutionHistoryView";

let shell: FakeShell;
let confirmAnswer = "true";
beforeEach(() => {
  confirmAnswer = "true";
  shell = installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "dialog.confirm": () => confirmAnswer });
});
afterEach(resetPage);

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const texts = (selector: string) => all(selector).map((element) => element.textContent);
const type = (element: Element, value: string) => fireEvent.change(element, { target: { value } });

const PROVIDERS = [
  { id: "openai", name: "OpenAI", models: ["gpt-4o-mini", "gpt-4o"], defaultModel: "gpt-4o-mini" },
  { id: "anthropic", name: "Anthropic", models: ["claude-a", "claude-b"], defaultModel: "claude-b" },
  { id: "acme", name: "Acme", models: ["acme-1"], defaultModel: "acme-1" },
];
const key = (providerId: string, isValid = true, keyHint = "sk-...abcd") => ({ providerId, keyHint, isValid });

describe("ApiKeySettings", () => {
  function open(keys: unknown[], routes: Record<string, Reply | ((call: { body: unknown }) => Reply)> = {}) {
    const service = stubService({ "GET /llm/providers": ok(PROVIDERS), "GET /llm/keys": ok(keys), ...routes });
    render(<ApiKeySettings />);
    return service;
  }
  const row = (name: string) => all(".api-key-item").find((item) => item.querySelector(".api-key-name")?.textContent === name)!;
  const button = (item: HTMLElement, label: string) => [...item.querySelectorAll("button")].find((b) => b.textContent === label)!;

  it("shows Loading until both lists arrive, then a row per provider; a key the provider refused says so, not ✓", async () => {
    open([key("openai", false, "sk-...9f2c"), key("acme")]);
    expect(q(".api-keys-loading")!.textContent).toBe("Loading...");
    await flush();
    expect(texts(".api-key-name")).toEqual(["OpenAI", "Anthropic", "Acme"]);
    expect(all(".api-key-status").map((mark) => [mark.textContent, mark.className])).toEqual([
      ["Not valid", "api-key-status invalid"],
      ["✓", "api-key-status"],
    ]);
    expect(row("OpenAI").querySelector(".api-key-hint")!.textContent).toBe("sk-...9f2c");
    expect(texts(".api-key-actions button")).toEqual(["Edit", "Delete", "Add Key", "Edit", "Delete"]);
    expect(q(".api-keys-note")!.textContent).toBe("Your API keys are encrypted and stored securely. We never access your keys except to execute prompts.");
  });

  it.each([
    ["the service's text", fail(503, "Service busy"), "Service busy"],
    ["its own text", { status: 200, text: "not json" } as Reply, "Failed to load"],
    ["the app's text for a lost request, never the webview's", "network" as Reply, "Network error. Check your connection."],
  ])("a failed load shows %s", async (_name, reply, shown) => {
    open([], { "GET /llm/keys": reply });
    await flush();
    expect(q(".api-keys-error")!.textContent).toBe(shown);
  });

  it("saves the trimmed key, puts the answer last in place of the old entry, and empties the field", async () => {
    const service = open([key("openai", true, "old"), key("acme")], {
      "POST /llm/keys": ok(key("openai", true, "sk-...wxyz")),
    });
    await flush();
    fireEvent.click(button(row("OpenAI"), "Edit"));
    const field = q<HTMLInputElement>(".api-key-edit .form-input")!;
    expect(field.type).toBe("password");
    expect(document.activeElement).toBe(field);
    const save = button(row("OpenAI"), "Save") as HTMLButtonElement;
    type(field, "   ");
    expect(save.disabled).toBe(true);
    type(field, "  sk-secret-wxyz ");
    fireEvent.click(save);
    expect(save.textContent).toBe("...");
    expect(save.disabled).toBe(true);
    await flush();
    expect(service.callsTo("POST /llm/keys")[0].body).toEqual({ providerId: "openai", apiKey: "sk-secret-wxyz" });
    expect(q(".api-key-edit")).toBeNull();
    expect(row("OpenAI").querySelector(".api-key-hint")!.textContent).toBe("sk-...wxyz");
    // Nothing of the key stays in the page's storage or on screen.
    expect(JSON.stringify({ ...localStorage })).not.toContain("secret");
    expect(document.body.innerHTML).not.toContain("sk-secret");

    fireEvent.click(button(row("OpenAI"), "Edit"));
    expect(q<HTMLInputElement>(".api-key-edit .form-input")!.value).toBe("");
  });

  it("keeps a failed save's form, shows the error without the key, and Cancel empties the field", async () => {
    open([], { "POST /llm/keys": fail(400, "Key sk-bad rejected by provider") });
    await flush();
    fireEvent.click(button(row("Acme"), "Add Key"));
    type(q(".api-key-edit .form-input")!, "sk-bad");
    fireEvent.submit(q(".api-key-edit")!);
    await flush();
    expect(q(".api-keys-error")!.textContent).toBe("Key … rejected by provider");
    expect(texts(".api-key-status")).toEqual([]);
    fireEvent.click(button(row("Acme"), "Cancel"));
    expect(q(".api-key-edit")).toBeNull();
    fireEvent.click(button(row("Acme"), "Add Key"));
    expect(q<HTMLInputElement>(".api-key-edit .form-input")!.value).toBe("");
  });

  it("deletes only after the confirmation box answers yes", async () => {
    const service = open([key("anthropic")], { "DELETE /llm/keys/anthropic": ok(null) });
    await flush();
    confirmAnswer = "false";
    fireEvent.click(button(row("Anthropic"), "Delete"));
    await flush();
    expect(shell.requests.filter((r) => r.cmd === "dialog.confirm").map((r) => r.args)).toEqual([{ message: "Delete this API key?" }]);
    expect(service.callsTo("DELETE /llm/keys/anthropic")).toHaveLength(0);
    expect(texts(".api-key-status")).toEqual(["✓"]);

    confirmAnswer = "true";
    fireEvent.click(button(row("Anthropic"), "Delete"));
    await flush();
    expect(service.callsTo("DELETE /llm/keys/anthropic")).toHaveLength(1);
    expect(texts(".api-key-status")).toEqual([]);
    expect(button(row("Anthropic"), "Add Key")).toBeTruthy();
  });

  it("a failed delete keeps the key and shows why", async () => {
    open([key("anthropic")], { "DELETE /llm/keys/anthropic": { status: 500, text: "" } });
    await flush();
    fireEvent.click(button(row("Anthropic"), "Delete"));
    await flush();
    expect(q(".api-keys-error")!.textContent).toBe("Failed to delete key");
    expect(texts(".api-key-status")).toEqual(["✓"]);
  });
});

describe("ExecuteView", () => {
  const prompt = makePrompt({
    id: "p-1",
    title: "Summarise",
    content: "Summarise {{topic}} for {{ reader }} in {{style}} @{sig}",
    optionalBlocks: [
      { title: "Sources", content: "Cite {{source}} on {{topic}}." },
      { title: "Short", content: "Be short.", defaultEnabled: false },
    ],
  });

  function open(keys: unknown[], routes: Record<string, Reply | Reply[] | ((call: { body: unknown }) => Reply | Promise<Reply>)> = {}) {
    const service = stubService({ "GET /llm/providers": ok(PROVIDERS), "GET /llm/keys": ok(keys), ...routes });
    const onClose = vi.fn();
    const onShowSettings = vi.fn();
    render(<ExecuteView prompt={prompt} onClose={onClose} onShowSettings={onShowSettings} />);
    return { service, onClose, onShowSettings };
  }
  const field = (name: string) => all(".execute-variable").find((v) => v.querySelector(".variable-name")?.textContent === name)!.querySelector("input")!;
  const executeButton = () => q<HTMLButtonElement>(".btn-execute")!;

  it("starts with the first valid key's provider and its default model; offers only valid keys' providers", async () => {
    open([key("acme", false), key("anthropic"), key("openai")]);
    expect(q(".execute-header h2")!.textContent).toBe("Execute Prompt");
    expect(q(".execute-loading")!.textContent).toBe("Loading...");
    await flush();
    expect(q(".execute-header h2")!.textContent).toBe("Summarise");
    expect(all(".execute-provider-btn").map((b) => [b.querySelector(".provider-icon")!.textContent, b.querySelector(".provider-name")!.textContent, b.classList.contains("active")])).toEqual([
      ["GPT", "OpenAI", false],
      ["Claude", "Anthropic", true],
    ]);
    const select = q<HTMLSelectElement>(".execute-select")!;
    expect(select.value).toBe("claude-b");
    type(select, "claude-a");
    fireEvent.click(screen.getByText("OpenAI"));
    expect(q<HTMLSelectElement>(".execute-select")!.value).toBe("gpt-4o-mini");
    expect([...q<HTMLSelectElement>(".execute-select")!.options].map((o) => o.value)).toEqual(["gpt-4o-mini", "gpt-4o"]);
  });

  it("shows the badge AI for a provider outside the table", async () => {
    open([key("acme")]);
    await flush();
    expect(texts(".provider-icon")).toEqual(["AI"]);
  });

  it.each([
    ["no keys", []],
    ["only invalid keys", [key("openai", false)]],
    ["a valid key of an unlisted provider", [key("mistral")]],
  ])("with %s offers the way to the settings", async (_name, keys) => {
    const view = open(keys);
    await flush();
    expect(q(".execute-no-keys p")!.textContent).toBe("No API keys configured. Add an API key in Settings to execute prompts.");
    expect(q(".btn-execute")).toBeNull();
    fireEvent.click(screen.getByText("Configure API Keys"));
    expect(view.onShowSettings).toHaveBeenCalledTimes(1);
  });

  it("composes by its own rules, estimates the preview, and sends only the typed values", async () => {
    const result = { output: "<b>Done</b>", model: "gpt-4o-mini", totalTokens: 30, inputTokens: 10, outputTokens: 20, latencyMs: 812 };
    const { service } = open([key("openai")], { "POST /llm/execute": ok(result) });
    await flush();
    expect(all(".variable-name").map((v) => v.textContent)).toEqual(["topic", "style"]);
    expect(field("topic").placeholder).toBe("Enter topic...");
    expect(all(".execute-block").map((b) => [b.textContent, b.querySelector("input")!.checked])).toEqual([
      ["Sources", true],
      ["Short", false],
    ]);
    type(field("topic"), " tides ");
    const composed = "Summarise  tides  for {{ reader }} in {{style}} @{sig}\n\nCite {{source}} on  tides .";
    expect(q(".execute-preview")!.textContent).toBe(composed);
    expect(q(".execute-tokens")!.textContent).toBe(`~${Math.ceil(composed.length / 4)} tokens`);
    fireEvent.click(all(".execute-block input")[1]);
    expect(q(".execute-preview")!.textContent).toBe(`${composed}\n\nBe short.`);

    fireEvent.click(executeButton());
    expect(executeButton().textContent).toBe("Executing...");
    expect(executeButton().disabled).toBe(true);
    await flush();
    expect(service.callsTo("POST /llm/execute")[0].body).toEqual({
      providerId: "openai",
      model: "gpt-4o-mini",
      prompt: `${composed}\n\nBe short.`,
      promptId: "p-1",
      variables: { topic: " tides " },
    });
    expect(texts(".result-model, .result-tokens, .result-latency")).toEqual(["gpt-4o-mini", "30 tokens (10 in / 20 out)", "812ms"]);
    // Shown as text, never as markup.
    expect(q(".result-output")!.textContent).toBe("<b>Done</b>");
    expect(q(".result-output b")).toBeNull();

    fireEvent.click(screen.getByText("Copy"));
    await flush();
    expect(shell.requests.filter((r) => r.cmd === "clipboard.write_text").map((r) => r.args)).toEqual([{ text: "<b>Done</b>" }]);

    fireEvent.click(screen.getByText("New Execution"));
    expect(field("topic").value).toBe(" tides ");
    expect(all(".execute-block input")[1]).toHaveProperty("checked", true);
  });

  it("a failed copy only logs", async () => {
    shell = installFakeShell({ ...SERVICE_SETTINGS_ANSWER, "clipboard.write_text": () => Promise.reject(new Error("no clipboard")) });
    Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("denied")) }, configurable: true });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    open([key("openai")], { "POST /llm/execute": ok({ output: "x", model: "m" }) });
    await flush();
    fireEvent.click(executeButton());
    await flush();
    fireEvent.click(screen.getByText("Copy"));
    await flush();
    expect(logged.mock.calls.map((call) => call[0])).toContain("Failed to copy:");
    expect(q(".execute-error")).toBeNull();
  });

  it("a failed run keeps the form as it was and shows the service's text until dismissed", async () => {
    const later = deferred<Reply>();
    const { service } = open([key("openai")], { "POST /llm/execute": () => later.promise });
    await flush();
    type(field("style"), "verse");
    fireEvent.click(executeButton());
    fireEvent.click(executeButton());
    await act(async () => later.resolve(fail(429, "Too many AI runs; try again in a minute")));
    expect(service.callsTo("POST /llm/execute")).toHaveLength(1);
    expect(q(".execute-error span")!.textContent).toBe("Too many AI runs; try again in a minute");
    expect(field("style").value).toBe("verse");
    expect(executeButton().disabled).toBe(false);
    fireEvent.click(q(".btn-dismiss")!);
    expect(q(".execute-error")).toBeNull();
  });

  it("Escape and the back button return to the use view", async () => {
    const view = open([key("openai")]);
    await flush();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(q(".btn-back")!);
    expect(view.onClose).toHaveBeenCalledTimes(2);
  });
});

describe("ExecutionHistoryView", () => {
  const NOW = Date.parse("2026-12-14T12:00:00Z");
  const record = (n: number, extra: Record<string, unknown> = {}) => ({
    id: `r${n}`,
    providerId: "openai",
    model: "gpt-4o-mini",
    createdAt: new Date(NOW - n * 60_000).toISOString(),
    finalPrompt: `Prompt ${n}`,
    status: "success",
    totalTokens: 30,
    inputTokens: 10,
    outputTokens: 20,
    latencyMs: 500,
    output: `Output ${n}`,
    ...extra,
  });
  const page = (from: number, count: number) => Array.from({ length: count }, (_, i) => record(from + i));

  function open(routes: Record<string, Reply | Reply[]>) {
    vi.spyOn(Date, "now").mockReturnValue(NOW);
    const service = stubService(routes);
    const onClose = vi.fn();
    render(<ExecutionHistoryView onClose={onClose} />);
    return { service, onClose };
  }

  it("pages by 20 from the count held, skips repeated ids, and drops Load More after a short page", async () => {
    const { service } = open({
      "GET /llm/history?limit=20&offset=0": ok(page(1, 20)),
      // A run recorded meanwhile shifted the pages by one: r20 comes again.
      "GET /llm/history?limit=20&offset=20": ok(page(20, 20)),
      "GET /llm/history?limit=20&offset=39": ok([]),
    });
    expect(q(".execution-history-loading")!.textContent).toBe("Loading...");
    await flush();
    expect(all(".execution-item")).toHaveLength(20);
    fireEvent.click(screen.getByText("Load More"));
    expect(q<HTMLButtonElement>(".execution-load-more")!.textContent).toBe("Loading...");
    expect(q<HTMLButtonElement>(".execution-load-more")!.disabled).toBe(true);
    await flush();
    const ids = all(".execution-item-preview").map((p) => p.textContent);
    expect(ids).toHaveLength(39);
    expect(new Set(ids).size).toBe(39);
    fireEvent.click(screen.getByText("Load More"));
    await flush();
    expect(q(".execution-load-more")).toBeNull();
    expect(service.calls.map((c) => c.path)).toEqual([
      "/llm/history?limit=20&offset=0",
      "/llm/history?limit=20&offset=20",
      "/llm/history?limit=20&offset=39",
    ]);
  });

  it("shows entries with badge, model, time, preview and stats or error, and a record's detail", async () => {
    const long = "x".repeat(101);
    open({
      "GET /llm/history?limit=20&offset=0": ok([
        record(5, { finalPrompt: long, inputVariables: { topic: "tides", style: "" } }),
        record(90, { providerId: "acme", status: "error", errorMessage: "Invalid API key", output: undefined, createdAt: "garbage" }),
      ]),
    });
    await flush();
    expect(q(".execution-load-more")).toBeNull();
    const [first, second] = all(".execution-item");
    expect([...first.querySelectorAll(".execution-item-header > *")].map((e) => e.textContent)).toEqual(["GPT", "gpt-4o-mini", "5m ago"]);
    expect(first.querySelector(".execution-item-preview")!.textContent).toBe(`${"x".repeat(100)}...`);
    expect(first.querySelector(".execution-item-stats")!.textContent).toBe("30 tokens500ms");
    expect(second.classList.contains("error")).toBe(true);
    expect([...second.querySelectorAll(".execution-item-header > *")].map((e) => e.textContent)).toEqual(["AI", "gpt-4o-mini", ""]);
    expect(second.querySelector(".execution-item-error")!.textContent).toBe("Invalid API key");
    expect(second.querySelector(".execution-item-stats")).toBeNull();

    fireEvent.click(first);
    expect(q(".execution-history-list")).toBeNull();
    expect(q(".execution-tokens")!.textContent).toBe("30 tokens (10↑ 20↓)");
    expect(texts(".execution-detail-label")).toEqual(["Variables", "Prompt", "Output"]);
    expect(texts(".execution-detail-variable")).toEqual(["topic: tides", "style: "]);
    expect(q(".execution-detail-content")!.textContent).toBe(long);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(all(".execution-item")).toHaveLength(2);

    fireEvent.click(all(".execution-item")[1]);
    expect(q(".execution-detail-error")!.textContent).toBe("Error: Invalid API key");
    expect(texts(".execution-detail-label")).toEqual(["Prompt"]);
    fireEvent.click(screen.getByText("← Back to List"));
    expect(all(".execution-item")).toHaveLength(2);
  });

  it("shows the empty state, and a failed first load with its fallback text", async () => {
    open({ "GET /llm/history?limit=20&offset=0": ok([]) });
    await flush();
    expect(texts(".execution-history-empty p")).toEqual(["No executions yet.", "Execute a prompt to see it here."]);
    resetPage();
    installFakeShell(SERVICE_SETTINGS_ANSWER);
    const view = open({ "GET /llm/history?limit=20&offset=0": ok({ records: [] }) });
    await flush();
    expect(q(".execution-history-error span")!.textContent).toBe("Failed to load history");
    expect(q(".execution-history-empty")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(view.onClose).toHaveBeenCalledTimes(1);
  });

  it("a failed further page only logs and keeps the list", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    open({ "GET /llm/history?limit=20&offset=0": ok(page(1, 20)), "GET /llm/history?limit=20&offset=20": fail(500, "down") });
    await flush();
    fireEvent.click(screen.getByText("Load More"));
    await flush();
    expect(logged.mock.calls.map((call) => call[0])).toContain("Failed to load more:");
    expect(all(".execution-item")).toHaveLength(20);
    expect(screen.getByText("Load More")).toBeTruthy();
    expect(q(".execution-history-error")).toBeNull();
  });
});
