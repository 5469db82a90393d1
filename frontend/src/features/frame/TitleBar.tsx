import type { MouseEvent, ReactNode } from "react";
import { invoke } from "../../lib/bridge";
import { isMacPlatform } from "../../lib/platform";

// Window commands are asked without waiting: a failed minimise, hide or drag changes nothing.
function windowCommand(cmd: "window.hide" | "window.minimize" | "window.start_dragging"): void {
  invoke(cmd).catch(() => undefined);
}

function startDrag(event: MouseEvent<HTMLDivElement>): void {
  if (event.button !== 0) return;
  const target = event.target as Element;
  if (target.closest("button")) return;
  if (!target.closest("[data-drag-region]")) return;
  windowCommand("window.start_dragging");
}

function MinimizeIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <rect x="0" y="4.5" width="10" height="1" fill="currentColor" />
    </svg>
  );
}

function CloseIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <path d="M0 0 L10 10 M10 0 L0 10" stroke="currentColor" strokeWidth="1.2" fill="none" />
    </svg>
  );
}

/**
 * The page-drawn window frame: drag to move, minimise, and close (which only hides the window).
 * `sync` is the synchronisation indicator the controller hands in.
 */
export function TitleBar({ sync: indicator }: { sync?: ReactNode } = {}) {
  const mac = isMacPlatform();
  const title = (
    <div className="titlebar-title" data-drag-region="">
      Quillora
    </div>
  );
  const sync = <div className="titlebar-sync">{indicator}</div>;
  const minimize = () => windowCommand("window.minimize");
  const close = () => windowCommand("window.hide");

  if (mac) {
    return (
      <div className="titlebar macos" data-drag-region="" onMouseDown={startDrag}>
        <div className="titlebar-buttons macos-buttons">
          <button type="button" className="titlebar-btn macos-btn close" title="Close" onClick={close} />
          <button type="button" className="titlebar-btn macos-btn minimize" title="Minimize" onClick={minimize} />
        </div>
        {title}
        {sync}
        <div className="titlebar-spacer" />
      </div>
    );
  }
  return (
    <div className="titlebar" data-drag-region="" onMouseDown={startDrag}>
      {title}
      {sync}
      <div className="titlebar-buttons">
        <button type="button" className="titlebar-btn minimize" title="Minimize" onClick={minimize}>
          <MinimizeIcon />
        </button>
        <button type="button" className="titlebar-btn close" title="Close" onClick={close}>
          <CloseIcon />
        </button>
      </div>
    </div>
  );
}
