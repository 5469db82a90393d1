// "Add:" above the text: a variable, a snippet reference (from the picker), an optional block, and Improve.
import { useCallback, useRef, useState } from "react";
import { SparklesIcon } from "../../lib/icons";
import { Popover } from "../../lib/layers/Popover";
import { Tooltip } from "../../lib/layers/Tooltip";
import { snippetReference } from "./editorRules";

interface EditorToolbarProps {
  snippets: ReadonlyArray<{ name: string; description: string | null }>;
  onInsertVariable: () => void;
  onInsertSnippet: (name: string) => void;
  onAddBlock: () => void;
  onImprove: () => void;
  improveDisabled: boolean;
}

export function EditorToolbar({ snippets, onInsertVariable, onInsertSnippet, onAddBlock, onImprove, improveDisabled }: EditorToolbarProps) {
  const [pickerOpen, setPickerOpen] = useState(false);
  const pickerTrigger = useRef<HTMLButtonElement>(null);
  const closePicker = useCallback(() => setPickerOpen(false), []);

  return (
    <div className="editor-toolbar">
      <div className="toolbar-left">
        <span className="toolbar-label">Add:</span>
        <Tooltip text={<>Insert {"{{variable}}"} placeholder - you'll fill the value when using the prompt</>}>
          <button type="button" className="btn-toolbar" onClick={onInsertVariable}>
            <span className="btn-var-icon">{"{}"}</span> Variable
          </button>
        </Tooltip>
        {snippets.length > 0 && (
          <Tooltip className="snippet-picker-wrapper" text={<>Insert a reusable snippet reference @{"{name}"}</>} hidden={pickerOpen}>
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
                    onClick={() => {
                      onInsertSnippet(snippet.name);
                      setPickerOpen(false);
                    }}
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
          <button type="button" className="btn-toolbar" onClick={onAddBlock}>
            ☑ Optional
          </button>
        </Tooltip>
        <span className="toolbar-divider" />
        <Tooltip text="Use AI to improve your prompt text">
          <button type="button" className="btn-toolbar accent" disabled={improveDisabled} onClick={onImprove}>
            <SparklesIcon /> Improve
          </button>
        </Tooltip>
      </div>
    </div>
  );
}
