import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  estimateTokens,
  executePrompt,
  getApiKeys,
  getProviderShortName,
  getProviders,
  type ApiKeyInfo,
  type ExecutionResult,
  type LlmProvider,
} from "../../lib/ai/client";
import { writeClipboardText } from "../../lib/data/clipboard";
import type { Prompt } from "../../lib/data/database";
import { failureText } from "../../lib/remote/client";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { blockStartsOn } from "../../lib/template";
import { composeStrict, extractStrictVariables, initialProvider, usableProviders } from "./executeRules";
import "./ai.css";

export interface ExecuteViewProps {
  prompt: Prompt;
  /** Back to the use view. */
  onClose: () => void;
  /** Opens the settings, where the keys are added. */
  onShowSettings: () => void;
}

/** Copies through the clipboard service (the webview's own access as fallback); a failure is only logged. */
export async function copyText(text: string): Promise<void> {
  if (!(await writeClipboardText(text))) console.error("Failed to copy:", new Error("the clipboard refused the text"));
}

/** The text's lines, each with its line feed, so the preview of a long prompt changes in one line at a time. */
export function splitLines(text: string): string[] {
  const lines: string[] = [];
  let start = 0;
  for (let end = text.indexOf("\n"); end !== -1; end = text.indexOf("\n", start)) {
    lines.push(text.slice(start, end + 1));
    start = end + 1;
  }
  if (start < text.length) lines.push(text.slice(start));
  return lines;
}

/**
 * A long text as one block per line: a keystroke relays out only the lines it changed, where one text
 * node would make the webview lay the whole text out again.
 */
function TextLines({ text }: { text: string }) {
  const lines = useMemo(() => splitLines(text), [text]);
  return lines.map((line, index) => <Line key={index} text={line} />);
}

const Line = memo(function Line({ text }: { text: string }) {
  return <div>{text}</div>;
});

/** One variable's field; only the field typed in renders again. */
const VariableField = memo(function VariableField(props: { name: string; value: string; onChange: (name: string, value: string) => void }) {
  const { name, value, onChange } = props;
  return (
    <label className="execute-variable">
      <span className="variable-name">{name}</span>
      <input
        className="variable-input"
        value={value}
        placeholder={`Enter ${name}...`}
        onChange={(event) => onChange(name, event.target.value)}
      />
    </label>
  );
});

/** Runs a prompt with one of the user's providers through the web service and shows the answer. */
export function ExecuteView({ prompt, onClose, onShowSettings }: ExecuteViewProps) {
  const [lists, setLists] = useState<{ providers: LlmProvider[]; keys: ApiKeyInfo[] } | null>(null);
  const [error, setError] = useState("");
  const [executing, setExecuting] = useState(false);
  const [providerId, setProviderId] = useState("");
  const [model, setModel] = useState("");
  const [values, setValues] = useState<Record<string, string>>({});
  const blocks = useMemo(() => prompt.optionalBlocks ?? [], [prompt.optionalBlocks]);
  const [switches, setSwitches] = useState(() => blocks.map(blockStartsOn));
  const [result, setResult] = useState<ExecutionResult | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    Promise.all([getProviders(), getApiKeys()])
      .then(([providers, keys]) => {
        if (!mounted.current) return;
        setLists({ providers, keys });
        const first = initialProvider(providers, keys);
        if (first) {
          setProviderId(first.id);
          setModel(first.defaultModel);
        }
      })
      .catch((failure: unknown) => {
        if (!mounted.current) return;
        setError(failureText(failure, "Failed to load"));
        setLists({ providers: [], keys: [] });
      });
    return () => {
      mounted.current = false;
    };
  }, []);

  useKeyLayer("view", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    onClose();
  });

  const variables = useMemo(() => extractStrictVariables(prompt.content), [prompt.content]);
  const composed = useMemo(() => composeStrict(prompt.content, blocks, switches, values), [prompt.content, blocks, switches, values]);
  const tokens = useMemo(() => estimateTokens(composed), [composed]);
  const usable = useMemo(() => (lists ? usableProviders(lists.providers, lists.keys) : []), [lists]);
  const chosen = usable.find((provider) => provider.id === providerId);

  const setValue = useCallback((name: string, value: string) => setValues((current) => ({ ...current, [name]: value })), []);

  const chooseProvider = (provider: LlmProvider) => {
    setProviderId(provider.id);
    setModel(provider.defaultModel);
  };

  const execute = async () => {
    if (!providerId || !model || executing) return;
    setError("");
    setResult(null);
    setExecuting(true);
    try {
      const answer = await executePrompt({ providerId, model, prompt: composed, promptId: prompt.id, variables: values });
      if (mounted.current) setResult(answer);
    } catch (failure) {
      if (mounted.current) setError(failureText(failure, "Execution failed"));
    } finally {
      if (mounted.current) setExecuting(false);
    }
  };

  const header = (heading: string) => (
    <div className="execute-header">
      <button type="button" className="btn-back" aria-label="Back" onClick={onClose}>
        ←
      </button>
      <h2>{heading}</h2>
    </div>
  );

  if (!lists) {
    return (
      <div className="execute-prompt">
        {header("Execute Prompt")}
        <div className="execute-loading">Loading...</div>
      </div>
    );
  }

  // The chosen model is offered even when the provider's list lacks it, so the list shows what is sent.
  const models = chosen && model && !chosen.models.includes(model) ? [model, ...chosen.models] : (chosen?.models ?? []);

  return (
    <div className="execute-prompt">
      {header(prompt.title)}
      <div className="execute-body">
        {error && (
          <div className="execute-error" role="alert">
            <span>{error}</span>
            <button type="button" className="btn-dismiss" aria-label="Dismiss" onClick={() => setError("")}>
              ×
            </button>
          </div>
        )}

        {usable.length === 0 ? (
          <div className="execute-no-keys">
            <p>No API keys configured. Add an API key in Settings to execute prompts.</p>
            <button type="button" className="btn btn-primary btn-sm" onClick={onShowSettings}>
              Configure API Keys
            </button>
          </div>
        ) : result ? (
          <div className="execute-result">
            <div className="result-header">
              <div className="result-meta">
                <span className="result-model">{result.model}</span>
                <span className="result-tokens">
                  {result.totalTokens} tokens ({result.inputTokens} in / {result.outputTokens} out)
                </span>
                <span className="result-latency">{result.latencyMs}ms</span>
              </div>
              <button type="button" className="btn btn-secondary btn-sm" onClick={() => void copyText(result.output)}>
                Copy
              </button>
            </div>
            <div className="result-output" tabIndex={0}>
              {result.output}
            </div>
            <div className="result-actions">
              <button type="button" className="btn btn-secondary btn-sm" onClick={() => setResult(null)}>
                New Execution
              </button>
              <button type="button" className="btn btn-primary btn-sm" onClick={onClose}>
                Done
              </button>
            </div>
          </div>
        ) : (
          <>
            <div className="execute-section">
              <span className="execute-label">Provider</span>
              <div className="execute-providers">
                {usable.map((provider) => (
                  <button
                    type="button"
                    key={provider.id}
                    className={provider.id === providerId ? "execute-provider-btn active" : "execute-provider-btn"}
                    aria-pressed={provider.id === providerId}
                    onClick={() => chooseProvider(provider)}
                  >
                    <span className="provider-icon">{getProviderShortName(provider.id)}</span>
                    <span className="provider-name">{provider.name}</span>
                  </button>
                ))}
              </div>
            </div>

            {chosen && (
              <div className="execute-section">
                <label className="execute-label" htmlFor="execute-model">
                  Model
                </label>
                <select id="execute-model" className="execute-select" value={model} onChange={(event) => setModel(event.target.value)}>
                  {models.map((name) => (
                    <option key={name} value={name}>
                      {name}
                    </option>
                  ))}
                </select>
              </div>
            )}

            {variables.length > 0 && (
              <div className="execute-section">
                <span className="execute-label">Variables</span>
                <div className="execute-variables">
                  {variables.map((name) => (
                    <VariableField key={name} name={name} value={values[name] ?? ""} onChange={setValue} />
                  ))}
                </div>
              </div>
            )}

            {blocks.length > 0 && (
              <div className="execute-section">
                <span className="execute-label">Optional Sections</span>
                <div className="execute-blocks">
                  {blocks.map((block, index) => (
                    <label className="execute-block" key={index}>
                      <input
                        type="checkbox"
                        checked={switches[index] ?? false}
                        onChange={(event) => {
                          const on = event.target.checked;
                          setSwitches((current) => current.map((value, i) => (i === index ? on : value)));
                        }}
                      />
                      <span className="block-title">{block.title}</span>
                    </label>
                  ))}
                </div>
              </div>
            )}

            <div className="execute-section">
              <div className="execute-label">
                Preview <span className="execute-tokens">~{tokens} tokens</span>
              </div>
              <div className="execute-preview" tabIndex={0}>
                <TextLines text={composed} />
              </div>
            </div>

            <div className="execute-actions">
              <button
                type="button"
                className="btn btn-primary btn-execute"
                disabled={executing || !providerId || !model}
                onClick={() => void execute()}
              >
                {executing ? "Executing..." : "Execute"}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
