import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { useAppConfig } from "../../lib/remote/AppConfig";
import { useAppUpdate } from "../../lib/remote/appUpdate";
import { failureText } from "../../lib/remote/client";
import { useCommunityAuth } from "../../lib/remote/CommunityAuth";
import {
  deletePublishedPrompt,
  fetchMyPublishedPrompts,
  updatePublishedPrompt,
  type CommunityPromptDetails,
  type PublishedChanges,
  type PublishedPrompt,
  type Vote,
} from "../../lib/remote/community";
import { clip } from "./cardRules";
import { forgetPrompt } from "./communityCache";
import { CommunityOptionsMenu } from "./CommunityOptionsMenu";
import { DeletePublishedModal } from "./DeletePublishedModal";
import { EditPublishedModal } from "./EditPublishedModal";
import { CategoryDropdown, SortDropdown } from "./FilterDropdowns";
import { RefreshIcon, UpdateIllustration } from "./icons";
import { MyPublishedCard } from "./MyPublishedCard";
import { PromptCard } from "./PromptCard";
import { useCommunityPrompts } from "./useCommunityPrompts";
import "./community.css";

/** The next page is asked for when the list is scrolled this close to its end. */
export const LOAD_MORE_THRESHOLD_PX = 200;

export interface CommunityViewProps {
  onBack: () => void;
  /** Copies the prompt into the library; resolves whether the copy was made, never rejects. */
  onImport: (details: CommunityPromptDetails) => Promise<boolean>;
  onShowLoginModal: () => void;
  onSelectPrompt: (details: CommunityPromptDetails) => void;
  /** An own prompt was deleted from the community: the controller unlinks the local copy. */
  onPromptUnpublished: (communityId: string) => void;
}

type Mode = "explore" | "my-prompts";

/** The community library, or only the update notice while an update is required. */
export function CommunityView(props: CommunityViewProps) {
  const { updateRequired } = useAppUpdate();
  return updateRequired ? <CommunityBlocked onBack={props.onBack} /> : <CommunityLibrary {...props} />;
}

function useEscapeBack(onBack: () => void) {
  useKeyLayer("view", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    onBack();
  });
}

function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <button type="button" className="btn-back" title="Back to My Prompts" aria-label="Back to My Prompts" onClick={onBack}>
      ←
    </button>
  );
}

function CommunityBlocked({ onBack }: { onBack: () => void }) {
  useEscapeBack(onBack);
  return (
    <div className="community community-blocked">
      <div className="community-header">
        <BackButton onBack={onBack} />
        <h2 className="community-title">Community Library</h2>
      </div>
      <div className="community-blocked-content">
        <div className="community-blocked-illustration">
          <UpdateIllustration />
        </div>
        <h3>New Version Available</h3>
        <p>Update Quillora to continue exploring community prompts and discover new ideas.</p>
        <div className="community-blocked-actions">
          <button type="button" className="btn btn-primary" onClick={onBack}>
            ← Back to My Prompts
          </button>
        </div>
        <p className="community-blocked-hint">Your local prompts are safe and working normally</p>
      </div>
    </div>
  );
}

interface MyList {
  prompts: PublishedPrompt[];
  loading: boolean;
  error: string | null;
}

function withChanges(prompt: PublishedPrompt, changes: PublishedChanges, votesReset: boolean): PublishedPrompt {
  const next: PublishedPrompt = { ...prompt };
  if (changes.title !== undefined) next.title = changes.title;
  if (changes.content !== undefined) next.content = changes.content;
  if (changes.tags !== undefined) next.tags = changes.tags;
  if (changes.category !== undefined) next.category = changes.category;
  if (votesReset) Object.assign(next, { upvotes: 0, downvotes: 0, score: 0 });
  return next;
}

function CommunityLibrary(props: CommunityViewProps) {
  const community = useCommunityPrompts();
  const { prompts, filters, setFilters, loadMore, refresh, getPromptDetails, vote, fork } = community;
  const { isAuthenticated, user } = useCommunityAuth();
  const votingEnabled = useAppConfig().flags.communityVotingEnabled;
  const [mode, setMode] = useState<Mode>("explore");
  const [mine, setMine] = useState<MyList>({ prompts: [], loading: false, error: null });
  const [editing, setEditing] = useState<PublishedPrompt | null>(null);
  const [deleting, setDeleting] = useState<PublishedPrompt | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  // Cards keep their callbacks across renders; these read the latest props and sign-in through refs.
  const latest = useRef({ props, isAuthenticated });
  latest.current = { props, isAuthenticated };

  useEscapeBack(props.onBack);

  // Only the latest reload of the user's list may fill it.
  const myLoad = useRef(0);
  const loadMine = useCallback(async () => {
    const mine = ++myLoad.current;
    setMine((list) => ({ ...list, loading: true, error: null }));
    try {
      const published = await fetchMyPublishedPrompts();
      if (mine === myLoad.current) setMine({ prompts: published, loading: false, error: null });
    } catch (failure) {
      if (mine === myLoad.current) setMine((list) => ({ ...list, loading: false, error: failureText(failure, "Failed to load prompts") }));
    }
  }, []);

  // The user's list needs a sign-in; it is read again whenever the signed-in user changes.
  const showMine = mode === "my-prompts" && isAuthenticated;
  const userId = user?.id;
  useEffect(() => {
    if (showMine) void loadMine();
  }, [showMine, userId, loadMine]);

  // The next page when the end of the list is near, after a scroll or when a page leaves the list short.
  const { loadingMore, hasMore } = community;
  const checkEnd = useCallback(() => {
    const list = listRef.current;
    if (!list || loadingMore || !hasMore) return;
    if (list.scrollHeight - list.scrollTop - list.clientHeight < LOAD_MORE_THRESHOLD_PX) loadMore();
  }, [loadingMore, hasMore, loadMore]);
  useLayoutEffect(() => {
    if (!showMine && !community.loading) checkEnd();
  }, [showMine, community.loading, prompts.length, checkEnd]);

  const onVote = useCallback(
    (id: string, value: Vote) => {
      vote(id, value).catch((failure: unknown) => console.error("Vote failed:", failure));
    },
    [vote],
  );

  const openDetails = useCallback(
    async (id: string) => {
      const details = await getPromptDetails(id);
      if (details) latest.current.props.onSelectPrompt(details);
    },
    [getPromptDetails],
  );
  const onPreview = useCallback((id: string) => void openDetails(id), [openDetails]);

  const onImport = useCallback(
    async (id: string) => {
      const signedIn = latest.current.isAuthenticated;
      try {
        const details = await getPromptDetails(id);
        if (!details) return;
        // Counted on the service only when the local copy was made.
        if ((await latest.current.props.onImport(details)) && signedIn) await fork(details.id);
      } catch (failure) {
        console.error("Import failed:", failure);
      }
    },
    [getPromptDetails, fork],
  );
  const onImportCard = useCallback((id: string) => void onImport(id), [onImport]);
  const onShowLogin = useCallback(() => latest.current.props.onShowLoginModal(), []);

  const saveEdit = async (prompt: PublishedPrompt, changes: PublishedChanges) => {
    const { votesReset } = await updatePublishedPrompt(prompt.id, changes);
    forgetPrompt(prompt.id);
    setMine((list) => ({ ...list, prompts: list.prompts.map((p) => (p.id === prompt.id ? withChanges(p, changes, votesReset) : p)) }));
  };

  const confirmDelete = async (prompt: PublishedPrompt) => {
    await deletePublishedPrompt(prompt.id);
    forgetPrompt(prompt.id);
    setMine((list) => ({ ...list, prompts: list.prompts.map((p) => (p.id === prompt.id ? { ...p, status: "removed" } : p)) }));
    props.onPromptUnpublished(prompt.id);
  };

  const placeholder = filters.category !== null ? `Search in ${clip(filters.category)}...` : "Search community prompts...";

  let list;
  if (!showMine) {
    let body;
    if (community.loading) body = <div className="community-loading">Loading community prompts...</div>;
    else if (community.error !== null)
      body = (
        <div className="community-error">
          <p>{clip(community.error)}</p>
          <button type="button" className="btn btn-primary" onClick={refresh}>
            Try Again
          </button>
        </div>
      );
    else if (prompts.length === 0)
      body = (
        <div className="community-empty">
          <p>No prompts found</p>
          {filters.query !== "" && (
            <button type="button" className="btn btn-secondary" onClick={() => setFilters({ query: "" })}>
              Clear search
            </button>
          )}
        </div>
      );
    else
      body = (
        <>
          <div className="community-list-rows" role="feed" aria-busy={loadingMore}>
            {prompts.map((prompt, index) => (
              <PromptCard
                key={prompt.id}
                prompt={prompt}
                position={index + 1}
                setSize={hasMore ? -1 : prompts.length}
                userVote={community.userVotes[prompt.id]}
                votingEnabled={votingEnabled}
                isAuthenticated={isAuthenticated}
                onShowLogin={onShowLogin}
                onVote={onVote}
                onPreview={onPreview}
                onImport={onImportCard}
              />
            ))}
          </div>
          {loadingMore && <div className="community-loading-more">Loading more...</div>}
          {!hasMore && <div className="community-end">No more prompts</div>}
        </>
      );
    list = (
      <div className="community-list" ref={listRef} onScroll={checkEnd}>
        {body}
      </div>
    );
  } else {
    let body;
    if (mine.loading) body = <div className="community-loading">Loading your prompts...</div>;
    else if (mine.error !== null)
      body = (
        <div className="community-error">
          <p>{clip(mine.error)}</p>
          <button type="button" className="btn btn-primary" onClick={() => void loadMine()}>
            Try Again
          </button>
        </div>
      );
    else if (mine.prompts.length === 0)
      body = (
        <div className="community-empty">
          <p>You haven't published any prompts yet</p>
          <p className="empty-hint">Publish prompts to share them with the community</p>
        </div>
      );
    else
      body = mine.prompts.map((prompt) => (
        <MyPublishedCard
          key={prompt.id}
          prompt={prompt}
          onView={() => {
            if (prompt.status === "active") void openDetails(prompt.id);
          }}
          onEdit={() => setEditing(prompt)}
          onDelete={() => setDeleting(prompt)}
        />
      ));
    list = <div className="community-list my-prompts-list">{body}</div>;
  }

  return (
    <div className="community">
      <div className="community-header">
        <BackButton onBack={props.onBack} />
        {showMine ? (
          <h2 className="community-title">My Published</h2>
        ) : (
          <div className="community-search-wrapper">
            <input
              className="search-input"
              type="text"
              placeholder={placeholder}
              aria-label={placeholder}
              value={filters.query}
              autoFocus
              spellCheck={false}
              onChange={(event) => setFilters({ query: event.target.value })}
            />
            <div className="search-filters">
              <SortDropdown value={filters.sort} onChange={(sort) => setFilters({ sort })} />
              {community.categories.length > 0 && (
                <CategoryDropdown categories={community.categories} value={filters.category} onChange={(category) => setFilters({ category })} />
              )}
            </div>
          </div>
        )}
        {isAuthenticated ? (
          <CommunityOptionsMenu
            viewMode={showMine ? "my-prompts" : "explore"}
            onViewMyPrompts={() => setMode("my-prompts")}
            onViewExplore={() => setMode("explore")}
            onRefresh={showMine ? () => void loadMine() : refresh}
          />
        ) : (
          <button type="button" className="btn-refresh" title="Refresh" aria-label="Refresh" onClick={refresh}>
            <RefreshIcon />
          </button>
        )}
      </div>
      {list}
      {editing && <EditPublishedModal prompt={editing} onClose={() => setEditing(null)} onSave={(changes) => saveEdit(editing, changes)} />}
      {deleting && <DeletePublishedModal prompt={deleting} onClose={() => setDeleting(null)} onConfirm={() => confirmDelete(deleting)} />}
    </div>
  );
}
