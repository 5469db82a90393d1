import { fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useKeyLayer, type KeyLevel } from "./keyLayers";
import { Modal } from "./Modal";
import { placePopover, Popover } from "./Popover";
import { Tooltip } from "./Tooltip";
import { resetPage } from "../view.testutil";

afterEach(resetPage);

describe("placePopover", () => {
  const viewport = { width: 380, height: 400 };
  const size = { width: 170, height: 120 };
  // A trigger 28 px high at the right edge, at a given height.
  const trigger = (top: number) => ({ top, bottom: top + 28, left: 320, right: 348 });

  it.each([
    ["below a trigger with room below", trigger(40), size, "end", undefined, { top: 72, left: 178, above: false, maxHeight: 320 }],
    ["above a trigger near the bottom", trigger(330), size, "end", undefined, { top: 206, left: 178, above: true, maxHeight: 318 }],
    ["below, shortened, when below is the larger side", trigger(150), { width: 170, height: 300 }, "end", undefined, { top: 182, left: 178, above: false, maxHeight: 210 }],
    ["on the side it was given, even without room", trigger(330), size, "end", "below", { top: 362, left: 178, above: false, maxHeight: 30 }],
    ["left edge on the trigger's, kept inside the window", trigger(40), size, "start", undefined, { top: 72, left: 202, above: false, maxHeight: 320 }],
    ["centred on the trigger, moved inwards at the window's edge", trigger(40), { width: 200, height: 40 }, "center", undefined, { top: 72, left: 172, above: false, maxHeight: 320 }],
    ["inside the window when wider than the room left of the trigger", { top: 40, bottom: 68, left: 4, right: 30 }, size, "end", undefined, { top: 72, left: 8, above: false, maxHeight: 320 }],
  ] as const)("%s", (_, anchor, popover, align, side, expected) => {
    expect(placePopover(anchor, popover, viewport, align, 4, side)).toEqual(expected);
  });
});

function Layer({ level, name, log, claims = [] }: { level: KeyLevel; name: string; log: string[]; claims?: string[] }) {
  useKeyLayer(level, (event) => {
    log.push(`${name}:${event.key}`);
    return claims.includes(event.key);
  });
  return null;
}

describe("key layers", () => {
  const press = (...keys: string[]) => keys.forEach((key) => fireEvent.keyDown(document.body, { key }));

  it("a menu takes its own keys and passes the rest to the view; a dialog takes every key", () => {
    const log: string[] = [];
    const view = render(<Layer level="view" name="view" log={log} />);
    const menu = render(<Layer level="popover" name="menu" log={log} claims={["Escape"]} />);
    press("Escape", "n");
    expect(log).toEqual(["menu:Escape", "menu:n", "view:n"]);

    log.length = 0;
    menu.unmount();
    const dialog = render(<Layer level="dialog" name="dialog" log={log} />);
    press("Enter");
    // A view that appears while the dialog is open (a view switch under it) stays beneath it.
    view.unmount();
    render(<Layer level="view" name="next view" log={log} />);
    press("Delete");
    expect(log).toEqual(["dialog:Enter", "dialog:Delete"]);

    log.length = 0;
    dialog.unmount();
    press("Delete");
    expect(log).toEqual(["next view:Delete"]);
  });

  it("the latest dialog is on top", () => {
    const log: string[] = [];
    render(<Layer level="dialog" name="first" log={log} />);
    const second = render(<Layer level="dialog" name="second" log={log} />);
    press("Escape");
    second.unmount();
    press("Escape");
    expect(log).toEqual(["second:Escape", "first:Escape"]);
  });

  it.each([
    ["dismisses on Escape", false, ["dialog:Escape"], 1],
    ["hands Escape on to the view when asked", true, ["view:Escape"], 0],
  ])("a Modal %s and keeps every other key", (_, passEscape, escapeSeen, dismissed) => {
    const log: string[] = [];
    const onDismiss = vi.fn(() => log.push("dialog:Escape"));
    render(<Layer level="view" name="view" log={log} />);
    render(
      <Modal className="box" onDismiss={onDismiss} passEscape={passEscape} label="Choose">
        <button>Go</button>
      </Modal>,
    );
    expect(screen.getByRole("dialog", { name: "Choose" })).not.toBeNull();
    press("Enter", "Delete", "n");
    expect(log).toEqual([]);
    press("Escape");
    expect(log).toEqual(escapeSeen);
    expect(onDismiss).toHaveBeenCalledTimes(dismissed);
  });
});

function Menu({ label, onPick = () => undefined }: { label: string; onPick?: (item: string) => void }) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  return (
    <div>
      <button ref={trigger} onClick={() => setOpen((o) => !o)}>
        {label}
      </button>
      {open && (
        <Popover anchor={trigger} onClose={() => setOpen(false)} className={`menu-${label}`} role="menu">
          {["one", "two", "three"].map((item) => (
            <button
              key={item}
              onClick={() => {
                onPick(item);
                setOpen(false);
              }}
            >{`${label} ${item}`}</button>
          ))}
        </Popover>
      )}
    </div>
  );
}

describe("Popover", () => {
  const menu = (label: string) => document.querySelector(`.menu-${label}`);

  it("closes on a press outside it, even one a view stops from bubbling, and not on its own trigger", () => {
    render(
      <>
        <Menu label="a" />
        <div className="stopper" onPointerDown={(event) => event.stopPropagation()} />
      </>,
    );
    fireEvent.click(screen.getByText("a"));
    fireEvent.pointerDown(screen.getByText("a two"));
    fireEvent.pointerDown(screen.getByText("a"));
    expect(menu("a")).not.toBeNull();
    fireEvent.pointerDown(document.querySelector(".stopper")!);
    expect(menu("a")).toBeNull();
  });

  it("is the only one open: opening another, or a dialog, closes it", () => {
    const { rerender } = render(
      <>
        <Menu label="a" />
        <Menu label="b" />
      </>,
    );
    fireEvent.click(screen.getByText("a"));
    fireEvent.click(screen.getByText("b"));
    expect(menu("a")).toBeNull();
    expect(menu("b")).not.toBeNull();
    rerender(
      <>
        <Menu label="a" />
        <Menu label="b" />
        <Modal className="box">x</Modal>
      </>,
    );
    expect(menu("b")).toBeNull();
  });

  it("focuses its first entry, moves with the arrows around both ends, and closes on Escape back to the trigger", () => {
    const onPick = vi.fn();
    render(<Menu label="a" onPick={onPick} />);
    fireEvent.click(screen.getByText("a"));
    const key = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    expect(document.activeElement).toBe(screen.getByText("a one"));
    key("ArrowUp");
    expect(document.activeElement).toBe(screen.getByText("a three"));
    key("ArrowDown");
    expect(document.activeElement).toBe(screen.getByText("a one"));
    key("End");
    key("Home");
    key("ArrowDown");
    expect(document.activeElement).toBe(screen.getByText("a two"));
    key("Escape");
    expect(menu("a")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText("a"));
    expect(onPick).not.toHaveBeenCalled();
  });

  it("gives the focus back to the trigger after a choice, and closes when the focus moves elsewhere", () => {
    render(
      <>
        <Menu label="a" />
        <input className="elsewhere" />
      </>,
    );
    fireEvent.click(screen.getByText("a"));
    fireEvent.click(screen.getByText("a two"));
    expect(document.activeElement).toBe(screen.getByText("a"));
    fireEvent.click(screen.getByText("a"));
    const elsewhere = document.querySelector<HTMLInputElement>(".elsewhere")!;
    fireEvent.focusOut(screen.getByText("a one"), { relatedTarget: elsewhere });
    expect(menu("a")).toBeNull();
  });
});

describe("Tooltip", () => {
  it("shows its text while the pointer is over its control, unless its control has something open", () => {
    const { rerender } = render(
      <Tooltip text="Helps">
        <button>control</button>
      </Tooltip>,
    );
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.mouseEnter(screen.getByText("control").parentElement!);
    expect(screen.getByRole("tooltip").textContent).toBe("Helps");
    rerender(
      <Tooltip text="Helps" hidden>
        <button>control</button>
      </Tooltip>,
    );
    expect(screen.queryByRole("tooltip")).toBeNull();
    rerender(
      <Tooltip text="Helps">
        <button>control</button>
      </Tooltip>,
    );
    fireEvent.mouseLeave(screen.getByText("control").parentElement!);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
