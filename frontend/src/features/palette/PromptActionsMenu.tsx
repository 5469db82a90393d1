import { Fragment, useCallback, useRef, useState, type ReactNode } from "react";
import { DuplicateIcon, EditIcon, GlobeIcon } from "./icons";
import { DotsVerticalIcon, SparklesIcon } from "../../lib/icons";
import { PeopleIcon, TrashIcon } from "../../lib/icons";
import { Popover } from "../../lib/layers/Popover";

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

interface Entry {
  label: string;
  icon: ReactNode;
  action: () => void;
  className?: string;
}

function entry(label: string, icon: ReactNode, action: (() => void) | undefined, className?: string): Entry[] {
  return action ? [{ label, icon, action, className }] : [];
}

/** The per-prompt menu. Entries appear only for the actions the caller offers. */
export function PromptActionsMenu(props: PromptActionsMenuProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);

  const sections: Entry[][] = [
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
  ].filter((section) => section.length > 0);

  return (
    // Clicks here never reach the prompt item underneath.
    <div className="prompt-actions" onClick={(event) => event.stopPropagation()}>
      <button
        ref={trigger}
        type="button"
        className={open ? "btn-actions-trigger open" : "btn-actions-trigger"}
        title="Actions"
        aria-label="Actions"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <DotsVerticalIcon />
      </button>
      {open && (
        <Popover anchor={trigger} onClose={close} className="prompt-actions-dropdown" role="menu">
          {sections.map((section, index) => (
            <Fragment key={index}>
              {index > 0 && <div className="prompt-actions-divider" />}
              {section.map((item) => (
                <button
                  type="button"
                  role="menuitem"
                  key={item.label}
                  className={item.className ? `prompt-actions-item ${item.className}` : "prompt-actions-item"}
                  onClick={() => {
                    item.action();
                    setOpen(false);
                  }}
                >
                  {item.icon}
                  <span>{item.label}</span>
                </button>
              ))}
            </Fragment>
          ))}
        </Popover>
      )}
    </div>
  );
}
