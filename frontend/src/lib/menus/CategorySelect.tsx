import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { Popover } from "../layers/Popover";
import { categoryOptions } from "./categories";
import "./menus.css";

export interface CategorySelectProps {
  /** The chosen category; empty text for none. */
  value: string;
  onChange: (category: string) => void;
  existingCategories?: readonly string[];
  placeholder?: string;
}

/**
 * A category picker: the categories in use and the preset groups, searchable, with "Create". By
 * keyboard: Enter, Space or ArrowDown on the trigger opens it, the arrows move through the list, Enter
 * chooses, Escape closes it, and Delete or Backspace on the trigger clears the value.
 */
export function CategorySelect({ value, onChange, existingCategories = [], placeholder = "Select category..." }: CategorySelectProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  // The highlighted entry of the list, by index over every choosable entry; -1: none.
  const [active, setActive] = useState(-1);
  const trigger = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const idPrefix = useId();

  const options = open ? categoryOptions(search, existingCategories) : null;
  const choices = options ? [...(options.create !== null ? [options.create] : []), ...options.groups.flatMap((group) => group.categories)] : [];

  const close = useCallback(() => {
    setOpen(false);
    setSearch("");
  }, []);

  const openList = () => {
    const all = categoryOptions("", existingCategories);
    setActive(all.groups.flatMap((group) => group.categories).indexOf(value));
    setOpen(true);
  };

  const choose = (category: string) => {
    onChange(category);
    close();
  };

  useEffect(() => {
    listRef.current?.querySelector(".category-select-item.active")?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const onListKey = (event: KeyboardEvent): boolean => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (choices.length === 0) return true;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setActive((current) => (current < 0 ? (step > 0 ? 0 : choices.length - 1) : (current + step + choices.length) % choices.length));
      return true;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      if (active >= 0 && active < choices.length) choose(choices[active]);
      else if (search.trim() !== "") choose(search.trim());
      return true;
    }
    return false;
  };

  // A key taken here goes no further: the list that opens must not see the same press.
  const onTriggerKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || open) return;
    if (event.key === "Enter" || event.key === " " || event.key === "ArrowDown") openList();
    else if ((event.key === "Delete" || event.key === "Backspace") && value) onChange("");
    else return;
    event.preventDefault();
    event.stopPropagation();
  };

  let index = 0;
  const item = (category: string, className: string, content: ReactNode) => {
    const at = index++;
    const classes = [className, category === value && className === "category-select-item" ? "selected" : "", at === active ? "active" : ""]
      .filter(Boolean)
      .join(" ");
    return (
      <div
        key={`${className}:${category}`}
        id={`${idPrefix}-${at}`}
        role="option"
        aria-selected={category === value}
        className={classes}
        onMouseEnter={() => setActive(at)}
        onClick={() => choose(category)}
      >
        {content}
      </div>
    );
  };

  return (
    <div className="category-select">
      <div
        ref={trigger}
        className="category-select-trigger"
        role="combobox"
        tabIndex={0}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={value ? `Category: ${value}` : placeholder}
        onClick={() => (open ? close() : openList())}
        onKeyDown={onTriggerKey}
      >
        {value ? (
          <>
            <span className="category-select-value">{value}</span>
            <span
              className="category-select-clear"
              role="button"
              title="Clear"
              onClick={(event) => {
                event.stopPropagation();
                onChange("");
              }}
            >
              ×
            </span>
          </>
        ) : (
          <>
            <span className="category-select-placeholder">{placeholder}</span>
            <span className="category-select-arrow">▾</span>
          </>
        )}
      </div>
      {options && (
        <Popover anchor={trigger} onClose={close} className="category-select-dropdown" role="dialog" focusItem={false} onKey={onListKey}>
          <input
            className="category-select-search"
            placeholder="Search or type new..."
            value={search}
            autoFocus
            role="combobox"
            aria-expanded="true"
            aria-activedescendant={active >= 0 ? `${idPrefix}-${active}` : undefined}
            onChange={(event) => {
              setSearch(event.target.value);
              setActive(-1);
            }}
          />
          <div className="category-select-options" role="listbox" ref={listRef}>
            {options.create !== null &&
              item(
                options.create,
                "category-select-item category-select-new",
                <>
                  <span className="category-new-icon">+</span>
                  {`Create "${options.create}"`}
                </>,
              )}
            {options.groups.map((group) => (
              <div className="category-select-group" key={group.label} role="group" aria-label={group.label}>
                <div className="category-select-group-label">{group.label}</div>
                {group.categories.map((category) => item(category, "category-select-item", category))}
              </div>
            ))}
            {options.empty && <div className="category-select-empty">No categories found</div>}
          </div>
        </Popover>
      )}
    </div>
  );
}
