import { memo, type KeyboardEvent } from "react";
import type { CommunityPrompt, Vote } from "../../lib/remote/community";
import { clip, scoreClass, visibleTags } from "./cardRules";

export interface PromptCardProps {
  prompt: CommunityPrompt;
  /** Its place in the list, from 1, and the list's length (-1 while more may come). */
  position: number;
  setSize: number;
  userVote: Vote | undefined;
  votingEnabled: boolean;
  isAuthenticated: boolean;
  onShowLogin: () => void;
  onVote: (id: string, value: Vote) => void;
  onPreview: (id: string) => void;
  onImport: (id: string) => void;
}

/** A card's tags: the first three and "+N" for the rest. */
export function CardTags({ tags }: { tags: readonly string[] }) {
  const { shown, more } = visibleTags(tags);
  if (shown.length === 0) return null;
  return (
    <div className="community-card-meta">
      {shown.map((tag, index) => (
        <span className="community-tag" key={index}>
          {tag}
        </span>
      ))}
      {more > 0 && <span className="community-tag-more">+{more}</span>}
    </div>
  );
}

/** Enter or Space on a focused card acts as a click on it. */
export function pressOnKey(action: () => void) {
  return (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    action();
  };
}

/** One prompt of the community list: a click previews it; the arrows vote and "Import" copies it. */
export const PromptCard = memo(function PromptCard(props: PromptCardProps) {
  const { prompt, userVote, votingEnabled } = props;
  const preview = () => props.onPreview(prompt.id);
  const vote = (value: Vote) => () => {
    if (!votingEnabled) return;
    if (!props.isAuthenticated) props.onShowLogin();
    else props.onVote(prompt.id, value);
  };
  const arrowClass = (value: Vote) => `vote-arrow${userVote === value ? " active" : ""}${votingEnabled ? "" : " disabled"}`;

  return (
    <div
      className="community-card"
      role="article"
      aria-posinset={props.position}
      aria-setsize={props.setSize}
      aria-label={clip(prompt.title)}
      tabIndex={0}
      onClick={preview}
      onKeyDown={pressOnKey(preview)}
    >
      <div className="community-card-header">
        <span className="community-card-title">{clip(prompt.title)}</span>
        {prompt.authorDisplayName && <span className="community-card-author">by {clip(prompt.authorDisplayName)}</span>}
      </div>
      <div className="community-card-preview">{clip(prompt.contentPreview)}</div>
      <CardTags tags={prompt.tags} />
      <div className="community-card-footer">
        <div className="card-stats">
          {/* A press here never previews, also on a disabled arrow (whose click some engines pass to its parents). */}
          <div className={scoreClass(prompt.score)} onClick={(event) => event.stopPropagation()}>
            <button type="button" className={arrowClass(1)} aria-label="Upvote" aria-pressed={userVote === 1} disabled={!votingEnabled} onClick={vote(1)}>
              ▲
            </button>
            <span className="vote-count">{prompt.score}</span>
            <button type="button" className={arrowClass(-1)} aria-label="Downvote" aria-pressed={userVote === -1} disabled={!votingEnabled} onClick={vote(-1)}>
              ▼
            </button>
          </div>
        </div>
        <div className="card-import">
          <button
            type="button"
            className="btn-add"
            title="Import to My Prompts"
            onClick={(event) => {
              event.stopPropagation();
              props.onImport(prompt.id);
            }}
          >
            Import
          </button>
          <span className="import-count" title="Imports">
            {prompt.forks}
          </span>
        </div>
      </div>
    </div>
  );
});
