import type { PublishedPrompt } from "../../lib/remote/community";
import { clip, myPreview, scoreClass, statusClass } from "./cardRules";
import { CardTags, pressOnKey } from "./PromptCard";

export interface MyPublishedCardProps {
  prompt: PublishedPrompt;
  onView: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

/** One of the user's own published prompts, with its status, counts and the Edit and Delete actions. */
export function MyPublishedCard({ prompt, onView, onEdit, onDelete }: MyPublishedCardProps) {
  const status = prompt.status ?? "active";
  return (
    <div className="community-card my-published-card" tabIndex={0} onClick={onView} onKeyDown={pressOnKey(onView)}>
      <div className="community-card-header">
        <span className="community-card-title">{clip(prompt.title) || "Untitled"}</span>
        {status !== "active" && <span className={statusClass(status)}>{clip(status)}</span>}
      </div>
      <div className="community-card-preview">{myPreview(prompt.content)}</div>
      <CardTags tags={prompt.tags} />
      <div className="community-card-footer">
        <div className="card-stats">
          <span className={scoreClass(prompt.score)}>
            ▲ {prompt.upvotes} ▼ {prompt.downvotes}
          </span>
          <span className="import-count">{prompt.forks} imports</span>
        </div>
        {status !== "removed" && (
          <div className="my-card-actions" onClick={(event) => event.stopPropagation()}>
            <button type="button" className="btn-card-action" title="Edit" onClick={onEdit}>
              Edit
            </button>
            <button type="button" className="btn-card-action btn-card-danger" title="Delete" onClick={onDelete}>
              Delete
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
