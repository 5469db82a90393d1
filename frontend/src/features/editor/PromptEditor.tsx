import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import type { OptionalBlock, Prompt, PromptHistoryEntry } from "../../lib/data/database";
import { CategorySelect } from "../../lib/menus/CategorySelect";
import {
  buildDraft,
  capsRefusal,
  canSave,
  dictationDisplay,
  insertAt,
  isBlank,
  saveLabel,
  snippetReference,
  variablePlaceholder,
  type PromptDraft,
  type PublishChoices,
} from "./editorRules";
import { ClockIcon, GlobeIcon } from "./icons";
import { MicIcon, MicOffIcon, PeopleIcon, SparklesIcon } from "../../lib/icons";
import { enhancePrompt, failureText, generatePrompt } from "../../lib/ai/client";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { isChord, keyPressOf } from "../../lib/shortcuts";
import { Popover } from "../../lib/layers/Popover";
import { Tooltip } from "../../lib/layers/Tooltip";
import { useVoiceInput } from "../../lib/useVoiceInput";
import { blockStartsOn } from "../../lib/template";

/** What the editor hands to the history panel that the controller draws over it. */
export interface HistoryPanelSlot {
  entries: PromptHistoryEntry[];
  onClose: () => void;
  /** Restores one entry of the open prompt; rejects when the store cannot. */
  onRollback: (entryId: string) => Promise<void>;
  /** Called once a restore is done: the editor is left. */
  onRestored: () => void;
}

export interface PromptEditorProps {
  /** The prompt to edit; absent for a new one. */
  prompt?: Prompt;
  categories: readonly string[];
  /** Content for a new prompt (quick capture fills it). */
  initialContent: string;
  /** Opens with the improvement instruction shown (when the content is not blank). */
  startWithEnhance?: boolean;
  snippets: ReadonlyArray<{ name: string; description: string | null }>;
  onSave: (draft: PromptDraft, choices: PublishChoices) => void;
  onCancel: () => void;
  onGetHistory?: (promptId: string) => Promise<PromptHistoryEntry[]>;
  onRollback?: (promptId: string, entryId: string) => Promise<void>;
  renderHistory?: (panel: HistoryPanelSlot) => ReactNode;
  isAuthenticated?: boolean;
  onShowLogin?: () => void;
  selectedTeam?: { id: string; name: string } | null;
  /** The community toggle is offered only where the build can publish there. */
  offerCommunity?: boolean;
}

interface GenerateState {
  shown: boolean;
  description: string;
  busy: boolean;
  error: string;
}

interface ImproveState {
  /** The instruction field is shown. */
  asking: boolean;
  instruction: string;
  /** The result panel is shown, in place of the toolbar and the text. */
  panel: boolean;
  improved: string | null;
  busy: boolean;
  error: string;
  originalShown: boolean;
}

const GENERATE_START: GenerateState = { shown: false, description: "", busy: false, error: "" };
const IMPROVE_START: ImproveState = {
  asking: false,
  instruction: "",
  panel: false,
  improved: null,
  busy: false,
  error: "",
  originalShown: false,
};

/** Creates or edits one prompt. Every field takes its start value once; the controller keys the view. */
export function PromptEditor(props: PromptEditorProps) {
  const { prompt, snippets, selectedTeam } = props;
  const [title, setTitle] = useState(() => prompt?.title ?? "");
  const [content, setContent] = useState(() => prompt?.content || props.initialContent || "");
  const [generate, setGenerate] = useState(GENERATE_START);
  const [improve, setImprove] = useState(() => ({ ...IMPROVE_START, asking: !!props.startWithEnhance && !isBlank(content) }));
  // A run that is under way: Enter starts no second one before the state shows it busy.
  const generating = useRef(false);
  const improving = useRef(false);
  const generateInput = useRef<HTMLInputElement>(null);
  const enhanceInput = useRef<HTMLInputElement>(null);
  const [category, setCategory] = useState(() => prompt?.category ?? "");
  const [blocks, setBlocks] = useState<OptionalBlock[]>(() => (prompt?.optionalBlocks ?? []).map((block) => ({ ...block })));
  const [published] = useState(() => ({ team: !!prompt?.publishedToTeamId, community: !!prompt?.publishedToCommunityId }));
  const [publishToTeam, setPublishToTeam] = useState(published.team);
  const [publishToCommunity, setPublishToCommunity] = useState(published.community);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [history, setHistory] = useState<{ shown: boolean; entries: PromptHistoryEntry[]; loading: boolean }>({
    shown: false,
    entries: [],
    loading: false,
  });
  const counter = useRef(1);
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const pickerTrigger = useRef<HTMLButtonElement>(null);
  const mounted = useRef(true);
  const voice = useVoiceInput((_field, value) => setContent(value));
  const dictating = voice.target !== null;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const choices: PublishChoices = {
    publishToTeam,
    publishToCommunity,
    wasPublishedToTeam: published.team,
    wasPublishedToCommunity: published.community,
  };

  // A refused save's message, shown until a field changes.
  const [saveError, setSaveError] = useState<string | null>(null);
  useEffect(() => setSaveError(null), [title, content, category, blocks]);

  const save = () => {
    if (!canSave({ title, content })) return;
    const draft = buildDraft(prompt, { title, content, category, blocks });
    const refusal = capsRefusal(draft);
    if (refusal !== null) setSaveError(refusal);
    else props.onSave(draft, choices);
  };

  // The window's keys, while no dialog or picker over the editor takes them (an open picker closes on
  // its own Escape first).
  useKeyLayer("view", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      // In the generate or instruction field, Escape closes only that field.
      if (event.target === generateInput.current) setGenerate((current) => ({ ...current, shown: false }));
      else if (event.target === enhanceInput.current) setImprove((current) => ({ ...current, asking: false }));
      else props.onCancel();
    } else if (isChord(keyPressOf(event, false), "Ctrl+S")) {
      event.preventDefault();
      save();
    }
  });

  const closePicker = useCallback(() => setPickerOpen(false), []);

  const insert = (text: string) => {
    const area = textareaRef.current;
    const start = area ? area.selectionStart : content.length;
    const end = area ? area.selectionEnd : content.length;
    const result = insertAt(content, start, end, text);
    setContent(result.text);
    window.setTimeout(() => {
      const target = textareaRef.current;
      if (!target) return;
      target.focus();
      target.setSelectionRange(result.caret, result.caret);
    }, 0);
  };

  const insertVariable = () => {
    insert(variablePlaceholder(counter.current));
    counter.current += 1;
  };

  const insertSnippet = (name: string) => {
    insert(snippetReference(name));
    setPickerOpen(false);
  };

  const changeBlock = (index: number, change: Partial<OptionalBlock>) =>
    setBlocks((current) => current.map((block, i) => (i === index ? { ...block, ...change } : block)));

  const toggleTeam = () => {
    if (!props.isAuthenticated) props.onShowLogin?.();
    else setPublishToTeam((on) => !on);
  };

  const toggleCommunity = () => {
    if (!publishToCommunity && !props.isAuthenticated) props.onShowLogin?.();
    else setPublishToCommunity((on) => !on);
  };

  const loadHistory = async () => {
    if (!prompt?.id || !props.onGetHistory) return;
    setHistory((current) => ({ ...current, loading: true }));
    try {
      const entries = await props.onGetHistory(prompt.id);
      if (mounted.current) setHistory({ shown: true, entries, loading: false });
    } catch (error) {
      console.error("Failed to load history:", error);
      if (mounted.current) setHistory((current) => ({ ...current, loading: false }));
    }
  };

  const runGenerate = async () => {
    const { description } = generate;
    if (isBlank(description) || generating.current) return;
    generating.current = true;
    setGenerate((current) => ({ ...current, busy: true, error: "" }));
    try {
      const answer = await generatePrompt({ description });
      if (!mounted.current) return;
      setContent(answer.generatedPrompt);
      if (answer.suggestedTitle !== "") setTitle((current) => (isBlank(current) ? answer.suggestedTitle : current));
      setGenerate(GENERATE_START);
    } catch (error) {
      if (mounted.current) setGenerate((current) => ({ ...current, busy: false, error: failureText(error, "Failed to generate") }));
    } finally {
      generating.current = false;
    }
  };

  const askImprovement = () => {
    if (!isBlank(content)) setImprove((current) => ({ ...current, asking: true }));
  };

  const runImprove = async () => {
    if (isBlank(content) || improving.current) return;
    improving.current = true;
    const instruction = improve.instruction.trim();
    setImprove((current) => ({ ...current, busy: true, error: "", asking: false, panel: true }));
    try {
      const answer = await enhancePrompt(
        instruction !== ""
          ? { promptContent: content, enhanceType: "custom", customInstruction: instruction }
          : { promptContent: content, enhanceType: "improve" },
      );
      if (mounted.current) setImprove((current) => ({ ...current, busy: false, improved: answer.enhancedPrompt, instruction: "" }));
    } catch (error) {
      if (mounted.current) setImprove((current) => ({ ...current, busy: false, error: failureText(error, "Failed to enhance") }));
    } finally {
      improving.current = false;
    }
  };

  const keepOriginal = () => setImprove(IMPROVE_START);
  const tryAgain = () => setImprove((current) => ({ ...current, panel: false, improved: null, asking: true }));
  const useImproved = () => {
    if (improve.improved !== null) setContent(improve.improved);
    setImprove((current) => ({ ...current, panel: false, improved: null, originalShown: false }));
  };

  const closeHistory = () => setHistory((current) => ({ ...current, shown: false }));
  const { onRollback, renderHistory } = props;
  const historySlot: HistoryPanelSlot | null =
    history.shown && prompt?.id && onRollback
      ? {
          entries: history.entries,
          onClose: closeHistory,
          // The ask box does not block the page: by the time it answers, a quick capture may have
          // replaced this editor. Answers for an editor that has gone are dropped.
          onRollback: async (entryId) => {
            if (mounted.current) await onRollback(prompt.id, entryId);
          },
          onRestored: () => {
            if (!mounted.current) return;
            closeHistory();
            props.onCancel();
          },
        }
      : null;

  const hasText = !isBlank(content);

  return (
    <div className="editor-compact">
      <div className="editor-header-compact">
        <button type="button" className="btn-back" title="Back" onClick={props.onCancel}>
          ←
        </button>
        <input
          className="title-input"
          placeholder="Prompt title..."
          value={title}
          autoFocus
          onChange={(event) => setTitle(event.target.value)}
        />
        <div className="header-category">
          <CategorySelect value={category} onChange={setCategory} existingCategories={props.categories} />
        </div>
      </div>

      <div className="editor-body">
        {hasText && !improve.panel && (
          <div className="editor-toolbar">
            <div className="toolbar-left">
              <span className="toolbar-label">Add:</span>
              <Tooltip text={<>Insert {"{{variable}}"} placeholder - you'll fill the value when using the prompt</>}>
                <button type="button" className="btn-toolbar" onClick={insertVariable}>
                  <span className="btn-var-icon">{"{}"}</span> Variable
                </button>
              </Tooltip>
              {snippets.length > 0 && (
                <Tooltip
                  className="snippet-picker-wrapper"
                  text={<>Insert a reusable snippet reference @{"{name}"}</>}
                  hidden={pickerOpen}
                >
                  <button
                    ref={pickerTrigger}
                    type="button"
                    className="btn-toolbar"
                    aria-haspopup="menu"
                    aria-expanded={pickerOpen}
                    onClick={() => setPickerOpen((open) => !open)}
                  >
                    <span className="btn-var-icon">@</span> Snippet
                  </button>
                  {pickerOpen && (
                    <Popover anchor={pickerTrigger} onClose={closePicker} className="snippet-picker" role="menu" align="start">
                      {snippets.map((snippet) => (
                        <button
                          type="button"
                          role="menuitem"
                          key={snippet.name}
                          className="snippet-picker-item"
                          onClick={() => insertSnippet(snippet.name)}
                        >
                          <span className="snippet-picker-name">{snippetReference(snippet.name)}</span>
                          {snippet.description && <span className="snippet-picker-desc">{snippet.description}</span>}
                        </button>
                      ))}
                    </Popover>
                  )}
                </Tooltip>
              )}
              <Tooltip text="Add a toggleable section - can be enabled/disabled when using the prompt">
                <button
                  type="button"
                  className="btn-toolbar"
                  onClick={() => setBlocks((current) => [...current, { title: "", content: "", defaultEnabled: true }])}
                >
                  ☑ Optional
                </button>
              </Tooltip>
              <span className="toolbar-divider" />
              <Tooltip text="Use AI to improve your prompt text">
                <button type="button" className="btn-toolbar accent" disabled={improve.busy || improve.asking} onClick={askImprovement}>
                  <SparklesIcon /> Improve
                </button>
              </Tooltip>
            </div>
          </div>
        )}

        {improve.asking && (
          <div className="enhance-input-inline">
            <span className="enhance-icon">
              <SparklesIcon />
            </span>
            <input
              ref={enhanceInput}
              className="enhance-input"
              placeholder="How to improve? (optional)"
              aria-label="How to improve? (optional)"
              autoFocus
              value={improve.instruction}
              onChange={(event) => {
                const instruction = event.target.value;
                setImprove((current) => ({ ...current, instruction }));
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter") {
                  event.preventDefault();
                  void runImprove();
                }
              }}
            />
            <button type="button" className="btn-enhance-submit" disabled={improve.busy} onClick={() => void runImprove()}>
              {improve.busy ? "..." : "Improve"}
            </button>
            <button
              type="button"
              className="btn-close-enhance"
              aria-label="Close"
              onClick={() => setImprove((current) => ({ ...current, asking: false }))}
            >
              ×
            </button>
          </div>
        )}

        {improve.panel && (
          <div className="enhance-inline">
            <div className="enhance-inline-header">
              <SparklesIcon /> Improved version
              {improve.busy && <span className="enhance-loading">Working...</span>}
            </div>
            {improve.error ? (
              <>
                <div className="enhance-error" role="alert">
                  {improve.error}
                </div>
                <div className="enhance-inline-actions">
                  <button type="button" className="btn-enhance-cancel" onClick={keepOriginal}>
                    Keep original
                  </button>
                </div>
              </>
            ) : (
              improve.improved !== null && (
                <>
                  <div className="enhance-inline-content" tabIndex={0}>
                    {improve.improved}
                  </div>
                  <button
                    type="button"
                    className="enhance-toggle-original"
                    aria-expanded={improve.originalShown}
                    onClick={() => setImprove((current) => ({ ...current, originalShown: !current.originalShown }))}
                  >
                    {improve.originalShown ? "▾ Hide original" : "▸ View original"}
                  </button>
                  {improve.originalShown && (
                    <div className="enhance-original-content" tabIndex={0}>
                      {content}
                    </div>
                  )}
                  <div className="enhance-inline-actions">
                    <button type="button" className="btn-enhance-cancel" onClick={keepOriginal}>
                      Keep original
                    </button>
                    <button type="button" className="btn-enhance-retry" onClick={tryAgain}>
                      Try again
                    </button>
                    <button type="button" className="btn-enhance-apply" onClick={useImproved}>
                      Use improved
                    </button>
                  </div>
                </>
              )
            )}
          </div>
        )}

        {!improve.panel && (
          <div className="textarea-container">
            <textarea
              ref={textareaRef}
              className={dictating ? "content-textarea recording" : "content-textarea"}
              value={dictating ? dictationDisplay(content, voice.interim) : content}
              readOnly={dictating}
              placeholder={dictating ? "Listening..." : undefined}
              onChange={(event) => setContent(event.target.value)}
            />
            {!hasText && !dictating && !generate.shown && (
              <div className="textarea-placeholder-actions">
                <span className="placeholder-text">Write your prompt or </span>
                <button
                  type="button"
                  className="placeholder-generate-link"
                  onClick={() => setGenerate((current) => ({ ...current, shown: true }))}
                >
                  Generate with AI
                </button>
                ...
              </div>
            )}
            {generate.shown && (
              <div className="generate-inline-bubble">
                <input
                  ref={generateInput}
                  className="generate-inline-input"
                  placeholder="Describe the prompt you want to create..."
                  aria-label="Describe the prompt you want to create..."
                  autoFocus
                  value={generate.description}
                  onChange={(event) => {
                    const description = event.target.value;
                    setGenerate((current) => ({ ...current, description }));
                  }}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") {
                      event.preventDefault();
                      void runGenerate();
                    }
                  }}
                />
                <button
                  type="button"
                  className="generate-inline-submit"
                  title="Generate"
                  aria-label="Generate"
                  disabled={generate.busy || isBlank(generate.description)}
                  onClick={() => void runGenerate()}
                >
                  {generate.busy ? "..." : "→"}
                </button>
                <button
                  type="button"
                  className="generate-inline-close"
                  title="Cancel"
                  aria-label="Cancel"
                  onClick={() => setGenerate((current) => ({ ...current, shown: false }))}
                >
                  ×
                </button>
                {generate.error && (
                  <div className="generate-inline-error" role="alert">
                    {generate.error}
                  </div>
                )}
              </div>
            )}
            {voice.available && (
              <button
                type="button"
                className={dictating ? "btn-voice-corner recording" : "btn-voice-corner"}
                title={dictating ? "Stop" : "Voice"}
                onClick={() => voice.toggle("content", content)}
              >
                {dictating ? <MicOffIcon /> : <MicIcon />}
                {dictating ? "Stop" : "Voice"}
              </button>
            )}
          </div>
        )}

        {blocks.length > 0 && (
          <div className="blocks-section">
            <div className="blocks-label">Optional Blocks (toggleable when using)</div>
            {blocks.map((block, index) => {
              const on = blockStartsOn(block);
              return (
                <div className="block-row" key={index}>
                  <button
                    type="button"
                    className={on ? "btn-block-default enabled" : "btn-block-default"}
                    title={on ? "Enabled by default when using" : "Disabled by default when using"}
                    onClick={() => changeBlock(index, { defaultEnabled: !on })}
                  >
                    {on ? "☑" : "☐"}
                  </button>
                  <input
                    className="block-title-input"
                    placeholder="Block name"
                    value={block.title}
                    onChange={(event) => changeBlock(index, { title: event.target.value })}
                  />
                  <input
                    className="block-content-input"
                    placeholder="Content to append when enabled..."
                    value={block.content}
                    onChange={(event) => changeBlock(index, { content: event.target.value })}
                  />
                  <button
                    type="button"
                    className="btn-remove-block"
                    onClick={() => setBlocks((current) => current.filter((_, i) => i !== index))}
                  >
                    ×
                  </button>
                </div>
              );
            })}
          </div>
        )}
      </div>

      {saveError && (
        <div className="editor-save-error" role="alert">
          {saveError}
        </div>
      )}
      <div className="editor-footer">
        <div className="publish-toggles">
          {selectedTeam && (
            <button
              type="button"
              className={publishToTeam ? "publish-toggle team active" : "publish-toggle team"}
              title={`${publishToTeam ? "Published to " : "Share to "}${selectedTeam.name}`}
              onClick={toggleTeam}
            >
              <PeopleIcon /> Team
            </button>
          )}
          {props.offerCommunity && (
            <button
              type="button"
              className={publishToCommunity ? "publish-toggle community active" : "publish-toggle community"}
              title={publishToCommunity ? "Published to Community" : "Share to Community"}
              onClick={toggleCommunity}
            >
              <GlobeIcon /> Community
            </button>
          )}
        </div>
        <div className="footer-actions">
          {prompt?.id && props.onGetHistory && (
            <button type="button" className="btn-history" title="View history" disabled={history.loading} onClick={() => void loadHistory()}>
              <ClockIcon />
            </button>
          )}
          <button type="button" className="btn-save" disabled={!canSave({ title, content })} onClick={save}>
            {saveLabel(choices)}
          </button>
        </div>
      </div>

      {historySlot && renderHistory?.(historySlot)}
    </div>
  );
}
