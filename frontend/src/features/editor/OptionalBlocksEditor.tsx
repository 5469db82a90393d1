// The prompt's optional blocks: whether each starts on, its name and its text.
import type { OptionalBlock } from "../../lib/data/database";
import { blockStartsOn } from "../../lib/template";

interface OptionalBlocksEditorProps {
  blocks: readonly OptionalBlock[];
  onChange: (index: number, change: Partial<OptionalBlock>) => void;
  onRemove: (index: number) => void;
}

export function OptionalBlocksEditor({ blocks, onChange, onRemove }: OptionalBlocksEditorProps) {
  return (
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
              onClick={() => onChange(index, { defaultEnabled: !on })}
            >
              {on ? "☑" : "☐"}
            </button>
            <input
              className="block-title-input"
              placeholder="Block name"
              value={block.title}
              onChange={(event) => onChange(index, { title: event.target.value })}
            />
            <input
              className="block-content-input"
              placeholder="Content to append when enabled..."
              value={block.content}
              onChange={(event) => onChange(index, { content: event.target.value })}
            />
            <button type="button" className="btn-remove-block" onClick={() => onRemove(index)}>
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}
