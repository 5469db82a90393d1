import { useCallback, useRef, useState, type ReactNode } from "react";
import { FolderIcon } from "./icons";
import { useOutsideClose } from "../../lib/useOutsideClose";

export interface DropdownOption {
  value: string;
  label: string;
  icon: ReactNode;
}

export interface CompactDropdownProps {
  options: readonly DropdownOption[];
  value: string;
  onChange: (value: string) => void;
  title: string;
  className?: string;
}

/** An icon-only trigger with a menu of labelled options. */
export function CompactDropdown({ options, value, onChange, title, className }: CompactDropdownProps) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClose(ref, open, close);
  const current = options.find((option) => option.value === value);

  return (
    <div className={className ? `compact-dropdown ${className}` : "compact-dropdown"} ref={ref}>
      <button type="button" className="compact-dropdown-trigger" title={title} onClick={() => setOpen((o) => !o)}>
        <span className="compact-dropdown-icon">{current ? current.icon : <FolderIcon />}</span>
        <span className="compact-dropdown-arrow">▾</span>
      </button>
      {open && (
        <div className="compact-dropdown-menu">
          {options.map((option) => (
            <button
              type="button"
              key={option.value}
              className={option.value === value ? "compact-dropdown-item active" : "compact-dropdown-item"}
              onClick={() => {
                onChange(option.value);
                setOpen(false);
              }}
            >
              <span className="compact-dropdown-item-icon">{option.icon}</span>
              {option.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
