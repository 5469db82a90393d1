import { useCallback, useEffect, useState, type FormEvent } from "react";
import { PlusIcon, TrashIcon } from "../../lib/icons";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import {
  addTeamMember,
  canManageTeam,
  createTeam,
  getTeam,
  listTeamMembers,
  removeTeamMember,
  ROLE_LABELS,
  updateTeamMemberRole,
  type Team,
  type TeamMember,
  type TeamRole,
  teamsErrorText,
} from "../../lib/teams/teams";
import { RoleIcon } from "./icons";
import { askConfirmation, showMessageBox } from "./dialogs";

export interface TeamSettingsViewProps {
  /** The team to manage; none opens the creation of a team. */
  team: Team | null;
  onBack: () => void;
  onTeamCreated: (team: Team) => void;
}

const roleOf = (role: TeamRole | undefined): TeamRole => (role === "owner" || role === "admin" ? role : "member");
const memberName = (member: TeamMember) => member.displayName || member.email;

/** Creating a team, or a team's information and members, with the controls the user's role allows. */
export function TeamSettingsView({ team: initialTeam, onBack, onTeamCreated }: TeamSettingsViewProps) {
  const [team, setTeam] = useState<Team | null>(initialTeam);
  const [members, setMembers] = useState<TeamMember[]>([]);
  // Once the list is in, the member count is the list's, so adds and removals keep the two equal.
  const [listed, setListed] = useState(false);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(initialTeam === null);

  const teamId = team?.id;
  useEffect(() => {
    if (!teamId) return;
    let live = true;
    setLoading(true);
    Promise.all([getTeam(teamId), listTeamMembers(teamId)])
      .then(([fresh, list]) => {
        if (!live) return;
        if (fresh) setTeam(fresh);
        setMembers(Array.isArray(list) ? list : []);
        setListed(true);
      })
      .catch((failure: unknown) => {
        if (live) setError(teamsErrorText(failure, "Failed to load team data"));
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [teamId]);

  const created = useCallback(
    (fresh: Team) => {
      setTeam(fresh);
      setCreating(false);
      onTeamCreated(fresh);
    },
    [onTeamCreated],
  );

  // Escape leaves the view, from creation too; an open add-member form takes it first.
  useKeyLayer("view", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    onBack();
  });

  if (creating || !team) return <CreateTeamScreen onBack={onBack} onCreated={created} />;

  if (loading)
    return (
      <div className="team-settings">
        <Header title="Team Settings" onBack={onBack} />
        <div className="team-settings-loading">Loading...</div>
      </div>
    );

  const myRole = roleOf(team.myRole);
  const manager = canManageTeam(myRole);

  return (
    <div className="team-settings">
      <Header title="Team Settings" onBack={onBack} />
      <div className="team-settings-content">
        {error && <div className="team-settings-error">{error}</div>}
        <div className="settings-section">
          <h3>Team Information</h3>
          <div className="team-info">
            <InfoRow label="Name">{team.name}</InfoRow>
            <InfoRow label="Members">{listed ? members.length : team.memberCount}</InfoRow>
            <InfoRow label="Prompts">{team.promptCount}</InfoRow>
            <InfoRow label="Your Role" badge>
              <RoleIcon role={myRole} /> {ROLE_LABELS[myRole]}
            </InfoRow>
          </div>
        </div>
        <MembersSection
          team={team}
          myRole={myRole}
          manager={manager}
          members={members}
          setMembers={setMembers}
          setError={setError}
        />
      </div>
    </div>
  );
}

function Header({ title, onBack }: { title: string; onBack: () => void }) {
  return (
    <div className="team-settings-header">
      <button type="button" className="btn-back" aria-label="Back" onClick={onBack}>
        ←
      </button>
      <h2>{title}</h2>
    </div>
  );
}

function InfoRow({ label, badge, children }: { label: string; badge?: boolean; children: React.ReactNode }) {
  return (
    <div className="team-info-row">
      <span className="label">{label}</span>
      <span className={badge ? "value role-badge" : "value"}>{children}</span>
    </div>
  );
}

function CreateTeamScreen({ onBack, onCreated }: { onBack: () => void; onCreated: (team: Team) => void }) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (busy || !trimmed) return;
    setBusy(true);
    setError(null);
    try {
      const team = await createTeam(trimmed);
      setBusy(false);
      onCreated(team);
    } catch (failure) {
      setError(teamsErrorText(failure, "Failed to create team"));
      setBusy(false);
    }
  };

  return (
    <div className="team-settings">
      <Header title="Create Team" onBack={onBack} />
      <div className="team-settings-content">
        <form className="create-team-form" onSubmit={(event) => void submit(event)}>
          <p className="form-description">Create a team to share prompts privately with your colleagues.</p>
          <div className="form-group">
            <label htmlFor="team-name">Team Name</label>
            <input
              id="team-name"
              className="form-input"
              type="text"
              placeholder="e.g., My Company"
              value={name}
              autoFocus
              onChange={(event) => setName(event.target.value)}
            />
          </div>
          {error && <div className="form-error">{error}</div>}
          <div className="form-actions">
            <button type="submit" className="btn-primary" disabled={busy || !name.trim()}>
              {busy ? "Creating..." : "Create Team"}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}

interface MembersSectionProps {
  team: Team;
  myRole: TeamRole;
  manager: boolean;
  members: TeamMember[];
  setMembers: React.Dispatch<React.SetStateAction<TeamMember[]>>;
  setError: (error: string | null) => void;
}

function MembersSection({ team, myRole, manager, members, setMembers, setError }: MembersSectionProps) {
  const [formOpen, setFormOpen] = useState(false);
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<TeamRole>("member");
  const [adding, setAdding] = useState(false);

  const closeForm = () => {
    setFormOpen(false);
    setEmail("");
  };

  useKeyLayer(
    "view",
    (event) => {
      if (event.key !== "Escape") return false;
      event.preventDefault();
      closeForm();
      return true;
    },
    formOpen,
  );

  const add = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = email.trim();
    if (adding || !trimmed) return;
    setAdding(true);
    setError(null);
    try {
      const member = await addTeamMember(team.id, trimmed, role);
      setMembers((list) => [...list, member]);
      closeForm();
    } catch (failure) {
      setError(teamsErrorText(failure, "Failed to add member"));
    } finally {
      setAdding(false);
    }
  };

  const changeRole = async (member: TeamMember, next: TeamRole) => {
    try {
      await updateTeamMemberRole(team.id, member.userId, next);
      setMembers((list) => list.map((m) => (m.userId === member.userId ? { ...m, role: next } : m)));
    } catch (failure) {
      showMessageBox(teamsErrorText(failure, "Failed to update role"));
    }
  };

  const remove = async (member: TeamMember) => {
    if (!(await askConfirmation(`Remove ${memberName(member)} from the team?`))) return;
    try {
      await removeTeamMember(team.id, member.userId);
      setMembers((list) => list.filter((m) => m.userId !== member.userId));
    } catch (failure) {
      showMessageBox(teamsErrorText(failure, "Failed to remove member"));
    }
  };

  return (
    <div className="settings-section">
      <div className="section-header">
        <h3>Members ({members.length})</h3>
        {manager && (
          <button type="button" className="btn-secondary btn-sm" onClick={() => setFormOpen(true)}>
            <PlusIcon size={12} /> Add Member
          </button>
        )}
      </div>
      {formOpen && (
        <form className="add-member-form" onSubmit={(event) => void add(event)}>
          <input
            className="form-input"
            type="email"
            placeholder="Email address"
            aria-label="Email address"
            value={email}
            autoFocus
            onChange={(event) => setEmail(event.target.value)}
          />
          <div className="form-row">
            <select className="role-select" aria-label="Role" value={role} onChange={(event) => setRole(event.target.value as TeamRole)}>
              <option value="member">Member</option>
              <option value="admin">Admin</option>
            </select>
            <button type="submit" className="btn-primary btn-sm" disabled={adding || !email.trim()}>
              {adding ? "..." : "Add"}
            </button>
            <button type="button" className="btn-ghost btn-sm" onClick={closeForm}>
              Cancel
            </button>
          </div>
        </form>
      )}
      <div className="members-list">
        {members.map((member) => {
          const memberRole = roleOf(member.role);
          const owner = memberRole === "owner";
          return (
            <div key={member.userId} className="member-row">
              <div className="member-info">
                <span className="member-name">{memberName(member)}</span>
                {member.displayName && <span className="member-email">{member.email}</span>}
              </div>
              <div className="member-actions">
                {owner ? (
                  <span className="role-badge owner">
                    <RoleIcon role="owner" /> Owner
                  </span>
                ) : myRole === "owner" ? (
                  <select
                    className="role-select"
                    aria-label={`Role of ${memberName(member)}`}
                    value={memberRole}
                    onChange={(event) => void changeRole(member, event.target.value as TeamRole)}
                  >
                    <option value="member">Member</option>
                    <option value="admin">Admin</option>
                  </select>
                ) : (
                  <span className="role-badge">
                    <RoleIcon role={memberRole} /> {ROLE_LABELS[memberRole]}
                  </span>
                )}
                {manager && !owner && (
                  <button type="button" className="btn-icon btn-danger" title="Remove member" aria-label="Remove member" onClick={() => void remove(member)}>
                    <TrashIcon size={14} />
                  </button>
                )}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
