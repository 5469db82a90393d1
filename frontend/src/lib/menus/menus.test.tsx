import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { CategorySelect } from "./CategorySelect";
import { CompactDropdown } from "./CompactDropdown";
import { resetPage } from "../view.testutil";

afterEach(resetPage);

function Picker({ initial = "" }: { initial?: string }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <CategorySelect value={value} onChange={setValue} existingCategories={["Mine"]} />
      <output>{value}</output>
    </>
  );
}

describe("CategorySelect by keyboard", () => {
  const trigger = () => document.querySelector<HTMLElement>(".category-select-trigger")!;
  const list = () => document.querySelector(".category-select-dropdown");
  const active = () => document.querySelector(".category-select-item.active")?.textContent;
  const key = (key: string) => fireEvent.keyDown(document.activeElement!, { key });

  it("opens with Enter, moves with the arrows, chooses with Enter and gives the focus back", () => {
    render(<Picker />);
    trigger().focus();
    key("Enter");
    expect(list()).not.toBeNull();
    expect(document.activeElement).toBe(document.querySelector(".category-select-search"));
    expect(active()).toBeUndefined();
    key("ArrowDown");
    expect(active()).toBe("Mine");
    key("ArrowDown");
    key("ArrowDown");
    expect(active()).toBe("Data");
    key("ArrowUp");
    expect(active()).toBe("Dev");
    key("Enter");
    expect(list()).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("Dev");
    expect(document.activeElement).toBe(trigger());
  });

  it.each([" ", "ArrowDown"])("opens with %j on the current value; Escape closes it without a choice", (opener) => {
    render(<Picker initial="SEO" />);
    trigger().focus();
    key(opener);
    expect(active()).toBe("SEO");
    key("ArrowUp");
    expect(active()).toBe("Copywriting");
    key("Escape");
    expect(list()).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("SEO");
    expect(document.activeElement).toBe(trigger());
  });

  it("wraps around the list, and a search starts the highlight over", () => {
    render(<Picker />);
    trigger().focus();
    key("Enter");
    key("ArrowUp");
    expect(active()).toBe("Other");
    fireEvent.change(document.activeElement!, { target: { value: "de" } });
    expect(active()).toBeUndefined();
    key("ArrowDown");
    expect(active()).toBe('+Create "de"');
    key("Enter");
    expect(screen.getByRole("status").textContent).toBe("de");
  });

  it("clears the value with Backspace or Delete on the trigger", () => {
    render(<Picker initial="SEO" />);
    trigger().focus();
    key("Backspace");
    expect(screen.getByRole("status").textContent).toBe("");
    expect(list()).toBeNull();
  });
});

describe("CompactDropdown", () => {
  it("shows the badge on its trigger and marks the current option", () => {
    render(
      <CompactDropdown
        title="Filter by category"
        value="Work"
        badge="Work"
        onChange={() => undefined}
        options={[
          { value: "", label: "All", icon: null },
          { value: "Work", label: "Work", icon: null },
        ]}
      />,
    );
    expect(document.querySelector(".compact-dropdown-badge")!.textContent).toBe("Work");
    fireEvent.click(screen.getByTitle("Filter by category"));
    expect(screen.getByRole("menuitem", { name: "Work" }).className).toBe("compact-dropdown-item active");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Work" }));
  });
});
