import { useEffect, useRef, useState, type ReactNode } from "react";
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
import { ClockIcon } from "./icons";
import { MicIcon, MicOffIcon } from "../../lib/icons";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { isChord, keyPressOf } from "../../lib/shortcuts";
import { useVoiceInput } from "../../lib/useVoiceInput";
import { GenerateBubble, ImproveField, ImprovePanel } from "./AiPanels";
import { EditorToolbar } from "./EditorToolbar";
import { OptionalBlocksEditor } from "./OptionalBlocksEditor";
import { PublishToggles } from "./PublishToggles";
import { useAiAssist } from "./useAiAssist";
import { useHistorySlot, type HistoryPanelSlot } from "./useHistorySlot";
import "./editor.css";

export type { HistoryPanelSlot } from "./useHistorySlot";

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

/** Creates or edits one prompt. Every field takes its start value once; the controller keys the view. */
export function PromptEditor(props: PromptEditorProps) {
  const { prompt, snippets, selectedTeam } = props;
  const [title, setTitle] = useState(() => prompt?.title ?? "");
  const [content, setContent] = useState(() => prompt?.content || props.initialContent || "");
  const [category, setCategory] = useState(() => prompt?.category ?? "");
  const [blocks, setBlocks] = useState<OptionalBlock[]>(() => (prompt?.optionalBlocks ?? []).map((block) => ({ ...block })));
  const [published] = useState(() => ({ team: !!prompt?.publishedToTeamId, community: !!prompt?.publishedToCommunityId }));
  const [publishToTeam, setPublishToTeam] = useState(published.team);
  const [publishToCommunity, setPublishToCommunity] = useState(published.community);
  const counter = useRef(1);
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const generateInput = useRef<HTMLInputElement>(null);
  const enhanceInput = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const voice = useVoiceInput((_field, value) => setContent(value));
  const dictating = voice.target !== null;
  const ai = useAiAssist({ content, setContent, setTitle, mounted, startWithEnhance: !!props.startWithEnhance });
  const history = useHistorySlot({ prompt, onGetHistory: props.onGetHistory, onRollback: props.onRollback, onLeave: props.onCancel, mounted });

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
      if (event.target === generateInput.current) ai.showGenerate(false);
      else if (event.target === enhanceInput.current) ai.closeImprovement();
      else props.onCancel();
    } else if (isChord(keyPressOf(event, false), "Ctrl+S")) {
      event.preventDefault();
      save();
    }
  });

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
        {hasText && !ai.improve.panel && (
          <EditorToolbar
            snippets={snippets}
            onInsertVariable={insertVariable}
            onInsertSnippet={(name) => insert(snippetReference(name))}
            onAddBlock={() => setBlocks((current) => [...current, { title: "", content: "", defaultEnabled: true }])}
            onImprove={ai.askImprovement}
            improveDisabled={ai.improve.busy || ai.improve.asking}
          />
        )}

        {ai.improve.asking && <ImproveField ai={ai} inputRef={enhanceInput} />}

        {ai.improve.panel && <ImprovePanel ai={ai} content={content} />}

        {!ai.improve.panel && (
          <div className="textarea-container">
            <textarea
              ref={textareaRef}
              className={dictating ? "content-textarea recording" : "content-textarea"}
              value={dictating ? dictationDisplay(content, voice.interim) : content}
              readOnly={dictating}
              placeholder={dictating ? "Listening..." : undefined}
              onChange={(event) => setContent(event.target.value)}
            />
            {!hasText && !dictating && !ai.generate.shown && (
              <div className="textarea-placeholder-actions">
                <span className="placeholder-text">Write your prompt or </span>
                <button type="button" className="placeholder-generate-link" onClick={() => ai.showGenerate(true)}>
                  Generate with AI
                </button>
                ...
              </div>
            )}
            {ai.generate.shown && <GenerateBubble ai={ai} inputRef={generateInput} />}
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
          <OptionalBlocksEditor
            blocks={blocks}
            onChange={changeBlock}
            onRemove={(index) => setBlocks((current) => current.filter((_, i) => i !== index))}
          />
        )}
      </div>

      {saveError && (
        <div className="editor-save-error" role="alert">
          {saveError}
        </div>
      )}
      <div className="editor-footer">
        <PublishToggles
          selectedTeam={selectedTeam}
          offerCommunity={props.offerCommunity}
          publishToTeam={publishToTeam}
          publishToCommunity={publishToCommunity}
          onToggleTeam={toggleTeam}
          onToggleCommunity={toggleCommunity}
        />
        <div className="footer-actions">
          {prompt?.id && props.onGetHistory && (
            <button type="button" className="btn-history" title="View history" disabled={history.loading} onClick={() => void history.loadHistory()}>
              <ClockIcon />
            </button>
          )}
          <button type="button" className="btn-save" disabled={!canSave({ title, content })} onClick={save}>
            {saveLabel(choices)}
          </button>
        </div>
      </div>

      {history.slot && props.renderHistory?.(history.slot)}
    </div>
  );
}
