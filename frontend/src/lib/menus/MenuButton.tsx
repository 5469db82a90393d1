import { Fragment, useCallback, useRef, useState, type ReactNode } from "react";
import { Popover } from "../layers/Popover";

export interface MenuItem {
  label: string;
  action: () => void;
  /** What the entry shows; the label alone when absent. */
  content?: ReactNode;
  className?: string;
}

export interface MenuButtonProps {
  /** The trigger's classes; `open` is added while the menu shows. */
  className: string;
  title: string;
  /** The trigger's content: its icon, and a badge if any. */
  children: ReactNode;
  menuClassName: string;
  itemClassName: string;
  dividerClassName?: string;
  /** Sections of entries, a divider between two; empty sections are left out. */
  sections: MenuItem[][];
  gap?: number;
}

/** A trigger button and its menu of actions; choosing an entry closes the menu and runs the action. */
export function MenuButton({ className, title, children, menuClassName, itemClassName, dividerClassName, sections, gap }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);
  const shown = sections.filter((section) => section.length > 0);

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className={open ? `${className} open` : className}
        title={title}
        aria-label={title}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {children}
      </button>
      {open && (
        <Popover anchor={trigger} onClose={close} className={menuClassName} role="menu" gap={gap}>
          {shown.map((section, index) => (
            <Fragment key={index}>
              {index > 0 && <div className={dividerClassName} />}
              {section.map((item) => (
                <button
                  type="button"
                  role="menuitem"
                  key={item.label}
                  className={item.className ? `${itemClassName} ${item.className}` : itemClassName}
                  onClick={() => {
                    setOpen(false);
                    item.action();
                  }}
                >
                  {item.content ?? item.label}
                </button>
              ))}
            </Fragment>
          ))}
        </Popover>
      )}
    </>
  );
}
