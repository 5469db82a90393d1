import { Fragment, useCallback, useRef, useState, type ReactNode } from "react";
import { BookIcon, DotsFilledIcon, GearIcon, GlobeIcon, SheetIcon, TrayDownIcon, TrayUpIcon } from "./icons";
import { SparklesIcon } from "../../lib/icons";
import { PeopleIcon } from "../../lib/icons";
import { Popover } from "../../lib/layers/Popover";

export interface PaletteOptionsMenuProps {
  onImport?: () => void;
  onExport?: () => void;
  onShowTutorial?: () => void;
  onSettings?: () => void;
  onNewPrompt?: () => void;
  onSnippets?: () => void;
  onCommunity?: () => void;
  onTeamLibrary?: () => void;
  hasUpdate?: boolean;
}

interface Entry {
  label: string;
  icon: ReactNode;
  action: () => void;
  badge?: boolean;
}

function entry(label: string, icon: ReactNode, action: (() => void) | undefined, badge = false): Entry[] {
  return action ? [{ label, icon, action, badge }] : [];
}

/** The palette's menu of destinations; an entry shows only when its destination is offered. */
export function PaletteOptionsMenu(props: PaletteOptionsMenuProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);

  const sections = [
    [
      ...entry("Settings", <GearIcon />, props.onSettings, props.hasUpdate),
      ...entry("Explore Prompts", <GlobeIcon />, props.onCommunity),
      ...entry("Team Library", <PeopleIcon />, props.onTeamLibrary),
      ...entry("Snippets", <SheetIcon />, props.onSnippets),
      ...entry("New Prompt", <SparklesIcon />, props.onNewPrompt),
    ],
    [...entry("Import", <TrayDownIcon />, props.onImport), ...entry("Export", <TrayUpIcon />, props.onExport)],
    entry("Tutorial", <BookIcon />, props.onShowTutorial),
  ].filter((section) => section.length > 0);

  if (sections.length === 0) return null;
  return (
    <div className="options-menu">
      <button
        ref={trigger}
        type="button"
        className="btn-icon options-trigger"
        title="Options"
        aria-label="Options"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <DotsFilledIcon />
        {props.hasUpdate && <span className="update-dot" />}
      </button>
      {open && (
        <Popover anchor={trigger} onClose={close} className="options-dropdown" role="menu">
          {sections.map((section, index) => (
            <Fragment key={index}>
              {index > 0 && <div className="options-divider" />}
              {section.map((item) => (
                <button
                  type="button"
                  role="menuitem"
                  key={item.label}
                  className="options-item"
                  onClick={() => {
                    item.action();
                    setOpen(false);
                  }}
                >
                  <span className="options-icon">{item.icon}</span>
                  <span>{item.label}</span>
                  {item.badge && <span className="update-badge-small">Update</span>}
                </button>
              ))}
            </Fragment>
          ))}
        </Popover>
      )}
    </div>
  );
}
