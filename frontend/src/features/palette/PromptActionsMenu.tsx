import type { ReactNode } from "react";
import { DuplicateIcon, EditIcon, GlobeIcon } from "./icons";
import { DotsVerticalIcon, SparklesIcon } from "../../lib/icons";
import { PeopleIcon, TrashIcon } from "../../lib/icons";
import { MenuButton, type MenuItem } from "../../lib/menus/MenuButton";

export interface PromptActionsMenuProps {
  onEdit?: () => void;
  onDuplicate?: () => void;
  onDelete?: () => void;
  onEnhance?: () => void;
  isPublishedToCommunity?: boolean;
  isPublishedToTeam?: boolean;
  onPublishToCommunity?: () => void;
  onUnpublishFromCommunity?: () => void;
  onPublishToTeam?: () => void;
  onUnpublishFromTeam?: () => void;
  showTeamOption?: boolean;
}

function entry(label: string, icon: ReactNode, action: (() => void) | undefined, className?: string): MenuItem[] {
  const content = (
    <>
      {icon}
      <span>{label}</span>
    </>
  );
  return action ? [{ label, action, content, className }] : [];
}

/** The per-prompt menu. Entries appear only for the actions the caller offers. */
export function PromptActionsMenu(props: PromptActionsMenuProps) {
  const sections: MenuItem[][] = [
    [
      ...entry("Edit", <EditIcon />, props.onEdit),
      ...entry("Improve with AI", <SparklesIcon />, props.onEnhance),
      ...entry("Duplicate", <DuplicateIcon />, props.onDuplicate),
    ],
    [
      ...(props.showTeamOption
        ? props.isPublishedToTeam
          ? entry("Unpublish from Team", <PeopleIcon />, props.onUnpublishFromTeam)
          : entry("Publish to Team", <PeopleIcon />, props.onPublishToTeam)
        : []),
      ...(props.isPublishedToCommunity
        ? entry("Unpublish from Community", <GlobeIcon />, props.onUnpublishFromCommunity)
        : entry("Publish to Community", <GlobeIcon />, props.onPublishToCommunity)),
    ],
    entry("Delete", <TrashIcon />, props.onDelete, "danger"),
  ];

  return (
    // Clicks here never reach the prompt item underneath.
    <div className="prompt-actions" onClick={(event) => event.stopPropagation()}>
      <MenuButton
        className="btn-actions-trigger"
        title="Actions"
        menuClassName="prompt-actions-dropdown"
        itemClassName="prompt-actions-item"
        dividerClassName="prompt-actions-divider"
        sections={sections}
      >
        <DotsVerticalIcon />
      </MenuButton>
    </div>
  );
}
