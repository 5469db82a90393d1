import { useCallback, useRef, useState } from "react";
import { DotsVerticalIcon } from "../../lib/icons";
import { Popover } from "../../lib/layers/Popover";

export interface CommunityOptionsMenuProps {
  viewMode: "explore" | "my-prompts";
  onViewMyPrompts: () => void;
  onViewExplore: () => void;
  onRefresh: () => void;
}

/** The signed-in user's menu: "Refresh" and the switch between the list and the user's own prompts. */
export function CommunityOptionsMenu({ viewMode, onViewMyPrompts, onViewExplore, onRefresh }: CommunityOptionsMenuProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);
  const items: Array<[string, () => void]> = [
    ["Refresh", onRefresh],
    viewMode === "explore" ? ["My Published", onViewMyPrompts] : ["Explore Prompts", onViewExplore],
  ];

  return (
    <div className="community-options-menu">
      <button
        ref={trigger}
        type="button"
        className="btn-icon btn-options"
        title="Options"
        aria-label="Options"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <DotsVerticalIcon />
      </button>
      {open && (
        <Popover anchor={trigger} onClose={close} className="community-options-dropdown" role="menu" gap={0}>
          {items.map(([label, action]) => (
            <button
              type="button"
              role="menuitem"
              key={label}
              className="community-options-item"
              onClick={() => {
                setOpen(false);
                action();
              }}
            >
              {label}
            </button>
          ))}
        </Popover>
      )}
    </div>
  );
}
