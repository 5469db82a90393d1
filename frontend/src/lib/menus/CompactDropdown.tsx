import { useCallback, useRef, useState, type ReactNode } from "react";
import { FolderIcon } from "../icons";
import { Popover } from "../layers/Popover";
import "./menus.css";

export interface DropdownOption {
  value: string;
  label: string;
  icon?: ReactNode;
}

export interface CompactDropdownProps {
  options: readonly DropdownOption[];
  value: string;
  onChange: (value: string) => void;
  title: string;
  className?: string;
  /** A short text on the trigger beside the icon (the active filter's name), cut with an ellipsis. */
  badge?: string;
  /** The trigger shows the current option's label, whole, instead of its icon: a setting's value. */
  showLabel?: boolean;
  /** The trigger's id, for a `<label>` beside it. */
  id?: string;
}

/** An icon (or value) trigger with a menu of labelled options. */
export function CompactDropdown({ options, value, onChange, title, className, badge, showLabel, id }: CompactDropdownProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);
  const current = options.find((option) => option.value === value);

  return (
    <div className={className ? `compact-dropdown ${className}` : "compact-dropdown"}>
      <button
        ref={trigger}
        id={id}
        type="button"
        className="compact-dropdown-trigger"
        title={title}
        aria-label={title}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {showLabel ? (
          <span className="compact-dropdown-value">{current?.label}</span>
        ) : (
          <span className="compact-dropdown-icon">{current ? current.icon : <FolderIcon />}</span>
        )}
        {badge && <span className="compact-dropdown-badge filter-badge">{badge}</span>}
        <span className="compact-dropdown-arrow">▾</span>
      </button>
      {open && (
        <Popover anchor={trigger} onClose={close} className="compact-dropdown-menu" role="menu">
          {options.map((option) => (
            <button
              type="button"
              role="menuitem"
              key={option.value}
              className={option.value === value ? "compact-dropdown-item active" : "compact-dropdown-item"}
              onClick={() => {
                onChange(option.value);
                setOpen(false);
              }}
            >
              {option.icon !== undefined && <span className="compact-dropdown-item-icon">{option.icon}</span>}
              <span className="compact-dropdown-item-label">{option.label}</span>
            </button>
          ))}
        </Popover>
      )}
    </div>
  );
}
