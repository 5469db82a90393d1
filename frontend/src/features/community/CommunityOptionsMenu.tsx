import { DotsVerticalIcon } from "../../lib/icons";
import { MenuButton, type MenuItem } from "../../lib/menus/MenuButton";

export interface CommunityOptionsMenuProps {
  viewMode: "explore" | "my-prompts";
  onViewMyPrompts: () => void;
  onViewExplore: () => void;
  onRefresh: () => void;
}

/** The signed-in user's menu: "Refresh" and the switch between the list and the user's own prompts. */
export function CommunityOptionsMenu({ viewMode, onViewMyPrompts, onViewExplore, onRefresh }: CommunityOptionsMenuProps) {
  const items: MenuItem[] = [
    { label: "Refresh", action: onRefresh },
    viewMode === "explore"
      ? { label: "My Published", action: onViewMyPrompts }
      : { label: "Explore Prompts", action: onViewExplore },
  ];
  return (
    <div className="community-options-menu">
      <MenuButton
        className="btn-icon btn-options"
        title="Options"
        menuClassName="community-options-dropdown"
        itemClassName="community-options-item"
        sections={[items]}
        gap={0}
      >
        <DotsVerticalIcon />
      </MenuButton>
    </div>
  );
}
