import { useEffect, useMemo, useRef, useState } from "react";
import type { OptionalBlock } from "../../lib/data/database";
import { blockStartsOn, composeResult, promptVariables, type SnippetMap } from "../../lib/template";
import { highlightPieces } from "./highlight";
import { CrossIcon, PencilIcon } from "./icons";
import { MicIcon, MicOffIcon } from "../../lib/icons";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { useVoiceInput } from "../../lib/useVoiceInput";
import "./use-prompt.css";

/** What the view shows of a prompt; community prompts also carry their vote score. */
export interface UsablePrompt {
  id: string;
  title: string;
  content: string;
  optionalBlocks?: OptionalBlock[];
  score?: number;
}

/** Hands the text to the caller; resolves true when it reached the clipboard. */
export type CopyHandler = (text: string) => Promise<boolean> | boolean;

export interface UsePromptViewProps {
  prompt: UsablePrompt;
  isCommunityPrompt?: boolean;
  snippetMap?: SnippetMap;
  onCopy: CopyHandler;
  onCopyAndClose: CopyHandler;
  onBack: () => void;
  /** Own prompts; the buttons show only when given. */
  onEnhance?: () => void;
  onExecute?: () => void;
  /** Community prompts. */
  onImport?: () => void;
  onVote?: (vote: 1 | -1) => void;
  userVote?: number;
  isAuthenticated?: boolean;
  onShowLogin?: () => void;
}

const COPIED_MARK_MS = 2000;
const COPY_AND_CLOSE_DELAY_MS = 150;

function emptyValues(variables: readonly string[]): Record<string, string> {
  return Object.fromEntries(variables.map((name) => [name, ""]));
}

function defaultSwitches(blocks: readonly OptionalBlock[]): boolean[] {
  return blocks.map(blockStartsOn);
}

function fieldRows(name: string): number {
  const lower = name.toLowerCase();
  return lower.includes("code") || lower.includes("body") || lower.includes("text") ? 3 : 1;
}

/** Turns a prompt into the text to paste: variable fields, block switches, live preview, copy. */
export function UsePromptView(props: UsePromptViewProps) {
  const { prompt, isCommunityPrompt = false, onBack } = props;
  const [ownEmptyMap] = useState<SnippetMap>(() => new Map());
  const snippetMap = props.snippetMap ?? ownEmptyMap;
  const blocks = useMemo(() => prompt.optionalBlocks ?? [], [prompt.optionalBlocks]);
  const variables = useMemo(() => promptVariables(prompt.content, snippetMap), [prompt.content, snippetMap]);

  // Values belong to one variable list; a recomputed list starts every field empty again.
  const [valueState, setValueState] = useState(() => ({ variables, values: emptyValues(variables) }));
  const values = valueState.variables === variables ? valueState.values : emptyValues(variables);
  if (valueState.variables !== variables) setValueState({ variables, values });

  // Switches and quick edit belong to one prompt id.
  const [promptState, setPromptState] = useState(() => ({
    id: prompt.id,
    switches: defaultSwitches(blocks),
    editing: false,
    editText: "",
  }));
  const current = promptState.id === prompt.id ? promptState : { id: prompt.id, switches: defaultSwitches(blocks), editing: false, editText: "" };
  if (promptState.id !== prompt.id) setPromptState(current);
  const { switches, editing, editText } = current;

  const [copied, setCopied] = useState(false);
  const [closing, setClosing] = useState(false);

  const setValue = (name: string, value: string) =>
    setValueState((state) => (state.variables === variables ? { variables, values: { ...state.values, [name]: value } } : state));
  const voice = useVoiceInput(setValue);
  const stopVoice = voice.stop;
  useEffect(() => stopVoice, [prompt.id, stopVoice]);

  const composed = useMemo(
    () => composeResult(prompt.content, snippetMap, values, blocks, switches),
    [prompt.content, snippetMap, values, blocks, switches],
  );
  const textToCopy = editing && editText !== "" ? editText : composed;

  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((id) => window.clearTimeout(id)), []);
  const later = (ms: number, action: () => void) => {
    timers.current.push(window.setTimeout(action, ms));
  };

  const copy = async (text: string) => {
    if (await props.onCopy(text)) {
      setCopied(true);
      later(COPIED_MARK_MS, () => setCopied(false));
    }
  };

  const copyAndClose = (text: string) => {
    setClosing(true);
    later(COPY_AND_CLOSE_DELAY_MS, () => {
      void Promise.resolve(props.onCopyAndClose(text)).then((reached) => {
        if (!reached) setClosing(false);
      });
    });
  };

  // The window's keys, while no dialog over the view takes them; they act exactly as the buttons would.
  useKeyLayer("view", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onBack();
    } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      if (event.shiftKey) void copy(textToCopy);
      else copyAndClose(textToCopy);
    }
  });

  const setSwitch = (index: number, on: boolean) =>
    setPromptState((state) => {
      const next = [...state.switches];
      next[index] = on;
      return { ...state, switches: next };
    });
  const startEdit = () => setPromptState((state) => ({ ...state, editing: true, editText: composed }));
  const discardEdit = () => setPromptState((state) => ({ ...state, editing: false, editText: "" }));
  const setEditText = (text: string) => setPromptState((state) => ({ ...state, editText: text }));

  const vote = (direction: 1 | -1) => {
    if (!props.isAuthenticated && props.onShowLogin) props.onShowLogin();
    else props.onVote?.(direction);
  };

  const score = prompt.score ?? 0;
  const hasInputs = variables.length > 0 || blocks.length > 0;

  return (
    <div className="use-prompt">
      <div className="use-prompt-header-compact">
        <button type="button" className="btn-back" onClick={onBack}>
          ←
        </button>
        <h2 className="use-prompt-title">{prompt.title}</h2>
        {!isCommunityPrompt && props.onEnhance && (
          <button type="button" className="btn-enhance-header" title="Improve with AI" onClick={props.onEnhance}>
            ✨ Improve with AI
          </button>
        )}
      </div>

      <div className="use-prompt-body">
        {hasInputs ? (
          <div className="inputs-section">
            {variables.map((name, index) => {
              const recording = voice.target === name;
              const value = values[name] ?? "";
              const shown = recording && voice.interim !== "" ? `${value}${value !== "" ? " " : ""}${voice.interim}` : value;
              return (
                <div className="input-row-compact" key={name}>
                  <div className="input-field-wrapper">
                    <textarea
                      className={recording ? "input-field recording" : "input-field"}
                      rows={fieldRows(name)}
                      placeholder={recording ? "Listening..." : name.replaceAll("_", " ")}
                      value={shown}
                      readOnly={recording}
                      autoFocus={index === 0}
                      onChange={(event) => setValue(name, event.target.value)}
                    />
                    {voice.available && (
                      <button
                        type="button"
                        className={recording ? "btn-voice-input recording" : "btn-voice-input"}
                        title={recording ? "Stop" : "Voice"}
                        onClick={() => voice.toggle(name, value)}
                      >
                        {recording ? <MicOffIcon /> : <MicIcon />}
                      </button>
                    )}
                  </div>
                </div>
              );
            })}
            {blocks.map((block, index) => (
              <label className="optional-row" title={block.content} key={index}>
                <input
                  type="checkbox"
                  checked={switches[index] ?? true}
                  onChange={(event) => setSwitch(index, event.target.checked)}
                />
                <span className="optional-label">{block.title}</span>
              </label>
            ))}
          </div>
        ) : (
          <div className="no-inputs">Ready to copy</div>
        )}

        <div className="result-inline-header">
          <span className="result-title">{editing ? "EDITING" : "RESULT"}</span>
          {editing ? (
            <button type="button" className="btn-edit-action cancel" title="Discard changes" onClick={discardEdit}>
              <CrossIcon />
            </button>
          ) : (
            <button type="button" className="btn-edit-action" title="Quick edit before copying (won't save)" onClick={startEdit}>
              <PencilIcon />
            </button>
          )}
        </div>
        {editing ? (
          <textarea
            className="result-edit-area"
            value={editText}
            autoFocus
            onChange={(event) => setEditText(event.target.value)}
          />
        ) : (
          <pre className="result-text">
            {highlightPieces(composed, variables, values).map((piece, index) =>
              piece.highlighted ? (
                <span className="var-highlight" key={index}>
                  {piece.text}
                </span>
              ) : (
                piece.text
              ),
            )}
          </pre>
        )}
      </div>

      <div className="use-prompt-footer">
        {isCommunityPrompt && (
          <div className="community-votes use-prompt-votes">
            <button type="button" className={props.userVote === 1 ? "vote-btn upvote active" : "vote-btn upvote"} title="Upvote" onClick={() => vote(1)}>
              ▲
            </button>
            <span className={score > 0 ? "vote-score positive" : score < 0 ? "vote-score negative" : "vote-score"}>{score}</span>
            <button type="button" className={props.userVote === -1 ? "vote-btn downvote active" : "vote-btn downvote"} title="Downvote" onClick={() => vote(-1)}>
              ▼
            </button>
          </div>
        )}
        <div className="footer-buttons">
          <button type="button" className={copied ? "btn-copy-secondary copied" : "btn-copy-secondary"} title="Ctrl+Shift+Enter" onClick={() => void copy(textToCopy)}>
            {copied ? "✓" : "Copy"}
          </button>
          <button type="button" className={closing ? "btn-copy-primary copied" : "btn-copy-primary"} title="Ctrl+Enter" onClick={() => copyAndClose(textToCopy)}>
            {closing ? "✓" : "Copy & Close"}
          </button>
          {!isCommunityPrompt && props.onExecute && (
            <button type="button" className="btn-execute-prompt" title="Run with AI" onClick={props.onExecute}>
              ⚡ Execute
            </button>
          )}
          {isCommunityPrompt && props.onImport && (
            <button type="button" className="btn-import-prompt" title="Save to your library" onClick={props.onImport}>
              + Import
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
