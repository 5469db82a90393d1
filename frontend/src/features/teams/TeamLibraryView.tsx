import { useCallback, useEffect, useState } from "react";
import type { Prompt } from "../../lib/data/database";
import { PeopleIcon, TrashIcon } from "../../lib/icons";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { useCommunityAuth } from "../../lib/remote/CommunityAuth";
import { canDeleteTeamPrompt, canManageTeam, deleteTeamPrompt, listTeamPrompts, listTeams, type Team, teamsErrorText, type TeamPrompt } from "../../lib/teams/teams";
import { GearIcon, ImportIcon, LockIcon } from "./icons";
import { askConfirmation, showMessageBox } from "./dialogs";

export interface TeamLibraryViewProps {
  onBack: () => void;
  onImport: (prompt: Prompt) => void;
  /** Opens the team's settings, or the creation of a team when given none. */
  onManageTeam: (team: Team | null) => void;
  onShowLoginModal: () => void;
}

const PREVIEW_LENGTH = 200;

/** A team prompt as a new local prompt of its own (not linked to the team copy). */
export function localCopyOf(prompt: TeamPrompt): Prompt {
  const now = Date.now();
  return {
    id: crypto.randomUUID(),
    title: prompt.title,
    content: prompt.content,
    tags: prompt.tags,
    category: prompt.category,
    optionalBlocks: prompt.optionalBlocks,
    createdAt: now,
    updatedAt: now,
    usageCount: 0,
    lastUsedAt: null,
    isPinned: false,
    publishedToCommunityId: null,
    publishedToTeamId: null,
    teamId: null,
  };
}

/** The prompts of the user's first team, with import and (as the role allows) delete. */
export function TeamLibraryView({ onBack, onImport, onManageTeam, onShowLoginModal }: TeamLibraryViewProps) {
  const { isAuthenticated, user } = useCommunityAuth();
  const [teams, setTeams] = useState<Team[]>([]);
  const [team, setTeam] = useState<Team | null>(null);
  const [prompts, setPrompts] = useState<TeamPrompt[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useKeyLayer("view", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    onBack();
  });

  useEffect(() => {
    let live = true;
    if (!isAuthenticated) {
      setLoading(false);
      return;
    }
    setLoading(true);
    listTeams()
      .then((list) => {
        if (!live) return;
        const found = Array.isArray(list) ? list : [];
        setTeams(found);
        setTeam(found[0] ?? null);
      })
      .catch((failure: unknown) => {
        if (live) setError(teamsErrorText(failure, "Failed to load teams"));
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [isAuthenticated, user?.id]);

  const teamId = team?.id;
  useEffect(() => {
    let live = true;
    setPrompts([]);
    if (!teamId) return;
    listTeamPrompts(teamId)
      .then((list) => {
        if (live) setPrompts(Array.isArray(list) ? list : []);
      })
      .catch((failure: unknown) => console.error("Failed to load team prompts:", failure));
    return () => {
      live = false;
    };
  }, [teamId]);

  const remove = useCallback(
    async (prompt: TeamPrompt) => {
      if (!team || !(await askConfirmation("Delete this prompt from the team library?"))) return;
      try {
        await deleteTeamPrompt(team.id, prompt.id);
        setPrompts((list) => list.filter((p) => p.id !== prompt.id));
      } catch (failure) {
        showMessageBox(teamsErrorText(failure, "Failed to delete prompt"));
      }
    },
    [team],
  );

  const manager = canManageTeam(team?.myRole);
  const header = (
    <div className="team-header">
      <button type="button" className="btn-back" aria-label="Back" onClick={onBack}>
        ←
      </button>
      <h2>Team Library</h2>
      {team && (
        <div className="team-header-actions">
          <span className="team-name">{team.name}</span>
          {manager && (
            <button type="button" className="btn-icon" title="Team Settings" aria-label="Team Settings" onClick={() => onManageTeam(team)}>
              <GearIcon />
            </button>
          )}
        </div>
      )}
    </div>
  );

  let body;
  if (!isAuthenticated) {
    body = (
      <div className="team-empty">
        <div className="team-empty-icon">
          <LockIcon />
        </div>
        <h3>Sign in Required</h3>
        <p>Sign in to access your team&apos;s private prompt library.</p>
        <button type="button" className="btn-primary" onClick={onShowLoginModal}>
          Sign In
        </button>
      </div>
    );
  } else if (!loading && teams.length === 0) {
    // A failed first load lands here too: its error shows above the panel, which alone would tell a
    // member that they have no team.
    body = (
      <>
        {error && <div className="team-error">{error}</div>}
        <div className="team-empty">
          <div className="team-empty-icon">
            <PeopleIcon />
          </div>
          <h3>Create Your Team</h3>
          <p>Create a team to start sharing prompts privately with your colleagues.</p>
          <button type="button" className="btn-primary" onClick={() => onManageTeam(null)}>
            Create Team
          </button>
        </div>
      </>
    );
  } else if (loading) {
    body = <div className="team-loading">Loading...</div>;
  } else if (error) {
    body = <div className="team-error">{error}</div>;
  } else if (prompts.length === 0) {
    body = (
      <div className="team-empty-prompts">
        <p>No prompts shared yet.</p>
        <p className="text-muted">Prompts published to this team will appear here.</p>
      </div>
    );
  } else {
    body = (
      <div className="team-prompts-list">
        {prompts.map((prompt) => (
          <TeamPromptCard
            key={prompt.id}
            prompt={prompt}
            canDelete={canDeleteTeamPrompt(team?.myRole, prompt, user?.id)}
            onImport={() => onImport(localCopyOf(prompt))}
            onDelete={() => void remove(prompt)}
          />
        ))}
      </div>
    );
  }

  return (
    <div className="team-library">
      {header}
      <div className="team-content">{body}</div>
    </div>
  );
}

function TeamPromptCard({ prompt, canDelete, onImport, onDelete }: { prompt: TeamPrompt; canDelete: boolean; onImport: () => void; onDelete: () => void }) {
  const preview = prompt.content.length > PREVIEW_LENGTH ? `${prompt.content.slice(0, PREVIEW_LENGTH)}...` : prompt.content;
  const tags = Array.isArray(prompt.tags) ? prompt.tags : [];
  return (
    <div className="team-prompt-card">
      <div className="team-prompt-header">
        <span className="team-prompt-title">{prompt.title}</span>
        <span className="team-prompt-author">by {prompt.authorDisplayName || prompt.authorEmail}</span>
      </div>
      <div className="team-prompt-preview">{preview}</div>
      {tags.length > 0 && (
        <div className="team-prompt-tags">
          {tags.map((tag, index) => (
            <span key={`${tag}-${index}`} className="team-prompt-tag">
              {tag}
            </span>
          ))}
        </div>
      )}
      <div className="team-prompt-actions">
        <button type="button" className="btn-secondary btn-sm" title="Import to my prompts" onClick={onImport}>
          <ImportIcon /> Import
        </button>
        {canDelete && (
          <button type="button" className="btn-danger btn-sm" title="Delete prompt" aria-label="Delete prompt" onClick={onDelete}>
            <TrashIcon size={12} />
          </button>
        )}
      </div>
    </div>
  );
}
