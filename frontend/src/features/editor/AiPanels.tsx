// The editor's AI pieces: the improvement's instruction field and result panel, and the generate bubble.
import type { KeyboardEvent, RefObject } from "react";
import { SparklesIcon } from "../../lib/icons";
import { isBlank } from "./editorRules";
import type { AiAssist } from "./useAiAssist";

function submitOnEnter(run: () => Promise<void>) {
  return (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void run();
    }
  };
}

/** "How to improve? (optional)": the instruction for the next improvement. */
export function ImproveField({ ai, inputRef }: { ai: AiAssist; inputRef: RefObject<HTMLInputElement | null> }) {
  const { improve } = ai;
  return (
    <div className="enhance-input-inline">
      <span className="enhance-icon">
        <SparklesIcon />
      </span>
      <input
        ref={inputRef}
        className="enhance-input"
        placeholder="How to improve? (optional)"
        aria-label="How to improve? (optional)"
        autoFocus
        value={improve.instruction}
        onChange={(event) => ai.instruct(event.target.value)}
        onKeyDown={submitOnEnter(ai.runImprove)}
      />
      <button type="button" className="btn-enhance-submit" disabled={improve.busy} onClick={() => void ai.runImprove()}>
        {improve.busy ? "..." : "Improve"}
      </button>
      <button type="button" className="btn-close-enhance" aria-label="Close" onClick={ai.closeImprovement}>
        ×
      </button>
    </div>
  );
}

/** The improved version in place of the toolbar and the text, or the failure: both lead back to the text. */
export function ImprovePanel({ ai, content }: { ai: AiAssist; content: string }) {
  const { improve } = ai;
  return (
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
            <button type="button" className="btn-enhance-cancel" onClick={ai.keepOriginal}>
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
            <button type="button" className="enhance-toggle-original" aria-expanded={improve.originalShown} onClick={ai.toggleOriginal}>
              {improve.originalShown ? "▾ Hide original" : "▸ View original"}
            </button>
            {improve.originalShown && (
              <div className="enhance-original-content" tabIndex={0}>
                {content}
              </div>
            )}
            <div className="enhance-inline-actions">
              <button type="button" className="btn-enhance-cancel" onClick={ai.keepOriginal}>
                Keep original
              </button>
              <button type="button" className="btn-enhance-retry" onClick={ai.tryAgain}>
                Try again
              </button>
              <button type="button" className="btn-enhance-apply" onClick={ai.applyImproved}>
                Use improved
              </button>
            </div>
          </>
        )
      )}
    </div>
  );
}

/** "Describe the prompt you want to create...": the answer replaces the content. */
export function GenerateBubble({ ai, inputRef }: { ai: AiAssist; inputRef: RefObject<HTMLInputElement | null> }) {
  const { generate } = ai;
  return (
    <div className="generate-inline-bubble">
      <input
        ref={inputRef}
        className="generate-inline-input"
        placeholder="Describe the prompt you want to create..."
        aria-label="Describe the prompt you want to create..."
        autoFocus
        value={generate.description}
        onChange={(event) => ai.describe(event.target.value)}
        onKeyDown={submitOnEnter(ai.runGenerate)}
      />
      <button
        type="button"
        className="generate-inline-submit"
        title="Generate"
        aria-label="Generate"
        disabled={generate.busy || isBlank(generate.description)}
        onClick={() => void ai.runGenerate()}
      >
        {generate.busy ? "..." : "→"}
      </button>
      <button type="button" className="generate-inline-close" title="Cancel" aria-label="Cancel" onClick={() => ai.showGenerate(false)}>
        ×
      </button>
      {generate.error && (
        <div className="generate-inline-error" role="alert">
          {generate.error}
        </div>
      )}
    </div>
  );
}
