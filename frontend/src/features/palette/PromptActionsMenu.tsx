import { Fragment, useCallback, useRef, useState, type ReactNode } from "react";
import { DotsVerticalIcon, DuplicateIcon, EditIcon, GlobeIcon, SparklesIcon } from "./icons";
import { PeopleIcon, TrashIcon } from "../../lib/icons";
import { useOutsideClose } from "../../lib/useOutsideClose";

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
  const ref = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(ref, open, close);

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
    <div className="prompt-actions" ref={ref} onClick={(event) => event.stopPropagation()}>
      <button type="button" className="btn-actions-trigger" title="Actions" onClick={() => setOpen((o) => !o)}>
        <DotsVerticalIcon />
      </button>
      {open && (
        <div className="prompt-actions-dropdown">
          {sections.map((section, index) => (
            <Fragment key={index}>
              {index > 0 && <div className="prompt-actions-divider" />}
              {section.map((item) => (
                <button
                  type="button"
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
        </div>
      )}
    </div>
  );
}
