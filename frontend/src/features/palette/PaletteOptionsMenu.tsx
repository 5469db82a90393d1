import type { ReactNode } from "react";
import { BookIcon, DotsFilledIcon, GearIcon, GlobeIcon, SheetIcon, TrayDownIcon, TrayUpIcon } from "./icons";
import { SparklesIcon } from "../../lib/icons";
import { PeopleIcon } from "../../lib/icons";
import { MenuButton, type MenuItem } from "../../lib/menus/MenuButton";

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

function entry(label: string, icon: ReactNode, action: (() => void) | undefined, badge = false): MenuItem[] {
  const content = (
    <>
      <span className="options-icon">{icon}</span>
      <span>{label}</span>
      {badge && <span className="update-badge-small">Update</span>}
    </>
  );
  return action ? [{ label, action, content }] : [];
}

/** The palette's menu of destinations; an entry shows only when its destination is offered. */
export function PaletteOptionsMenu(props: PaletteOptionsMenuProps) {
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
  ];

  if (sections.every((section) => section.length === 0)) return null;
  return (
    <div className="options-menu">
      <MenuButton
        className="btn-icon options-trigger"
        title="Options"
        menuClassName="options-dropdown"
        itemClassName="options-item"
        dividerClassName="options-divider"
        sections={sections}
      >
        <DotsFilledIcon />
        {props.hasUpdate && <span className="update-dot" />}
      </MenuButton>
    </div>
  );
}
