import { useCallback, useRef, useState, type KeyboardEvent } from "react";
import { useOutsideClose } from "../../lib/useOutsideClose";
import { categoryOptions } from "./editorRules";

export interface CategorySelectProps {
  /** The chosen category; empty text for none. */
  value: string;
  onChange: (category: string) => void;
  existingCategories?: readonly string[];
  placeholder?: string;
}

/** A category picker: the categories in use and the preset groups, searchable, with "Create". */
export function CategorySelect({ value, onChange, existingCategories = [], placeholder = "Select category..." }: CategorySelectProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const rootRef = useRef<HTMLDivElement>(null);

  const close = useCallback(() => {
    setOpen(false);
    setSearch("");
  }, []);

  const choose = (category: string) => {
    onChange(category);
    close();
  };

  // A press outside the picker closes the list.
  useOutsideClose(rootRef, open, close, "mousedown");

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      // Only the list closes; the editor's own Escape must not see this press.
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === "Enter" && search.trim() !== "") {
      event.preventDefault();
      choose(search.trim());
    }
  };

  const options = open ? categoryOptions(search, existingCategories) : null;

  return (
    <div className="category-select" ref={rootRef}>
      <div className="category-select-trigger" role="button" tabIndex={0} onClick={() => (open ? close() : setOpen(true))}>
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
        <div className="category-select-dropdown">
          <input
            className="category-select-search"
            placeholder="Search or type new..."
            value={search}
            autoFocus
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={onSearchKey}
          />
          <div className="category-select-options">
            {options.create !== null && (
              <div className="category-select-item category-select-new" onClick={() => choose(options.create!)}>
                <span className="category-new-icon">+</span>
                {`Create "${options.create}"`}
              </div>
            )}
            {options.groups.map((group) => (
              <div className="category-select-group" key={group.label}>
                <div className="category-select-group-label">{group.label}</div>
                {group.categories.map((category) => (
                  <div
                    key={category}
                    className={category === value ? "category-select-item selected" : "category-select-item"}
                    onClick={() => choose(category)}
                  >
                    {category}
                  </div>
                ))}
              </div>
            ))}
            {options.empty && <div className="category-select-empty">No categories found</div>}
          </div>
        </div>
      )}
    </div>
  );
}
