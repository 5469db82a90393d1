// An in-page dialog over the view: a backdrop that covers the window and the box on it. While it is
// open it owns the keys (nothing beneath acts on them), Tab stays inside the box, and Escape
// dismisses it (or, for a dialog that asks, goes on to the view); when it closes the focus goes back
// where it was, or to the view's home when that is gone.
import { useLayoutEffect, useRef, type MouseEvent, type ReactNode } from "react";
import { useFocusReturn } from "./focusReturn";
import { useKeyLayer } from "./keyLayers";
import { LAYER_OPENED } from "./Popover";

const FOCUSABLE = 'button:not(:disabled), input:not(:disabled), textarea:not(:disabled), select:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';

export interface ModalProps {
  /** The backdrop's class ("modal-overlay" and the like). */
  overlayClassName?: string;
  /** The box's class. */
  className: string;
  /** A click on the backdrop and Escape; absent: neither closes the dialog. */
  onDismiss?: () => void;
  /** Escape is not the dialog's: it goes on to the view beneath (the palette hides the window). */
  passEscape?: boolean;
  /** The dialog's accessible name, when no element in it names it. */
  label?: string;
  /** The id of the element that names the dialog. */
  labelledBy?: string;
  children: ReactNode;
}

export function Modal({ overlayClassName = "modal-overlay", className, onDismiss, passEscape = false, label, labelledBy, children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  // A press that starts in the box and ends on the backdrop (selecting text) is no click on the backdrop.
  const pressedInside = useRef(false);
  useFocusReturn(box);

  useLayoutEffect(() => {
    const element = box.current;
    // A field that focused itself (autoFocus) keeps the focus; otherwise the box takes it, so that
    // Enter presses nothing until the user picks a button.
    if (element && !element.contains(document.activeElement)) element.focus({ preventScroll: true });
    document.dispatchEvent(new CustomEvent(LAYER_OPENED, { detail: element }));
  }, []);

  useKeyLayer("dialog", (event) => {
    const element = box.current;
    if (!element) return true;
    if (event.key === "Escape") {
      if (passEscape) return "beneath";
      event.preventDefault();
      onDismiss?.();
    } else if (event.key === "Tab") {
      const list = [...element.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (list.length === 0) {
        event.preventDefault();
        return true;
      }
      const at = list.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at === list.length - 1 ? 0 : at + 1;
      event.preventDefault();
      list[next].focus();
    }
    return true;
  });

  // Clicks inside the box go on bubbling: the shell opens links from the window's click handler.
  const onBackdropClick = (event: MouseEvent) => {
    const fromInside = pressedInside.current;
    pressedInside.current = false;
    if (event.target === event.currentTarget && !fromInside) onDismiss?.();
  };

  return (
    <div
      className={overlayClassName}
      onMouseDown={(event) => {
        pressedInside.current = event.target !== event.currentTarget;
      }}
      onClick={onBackdropClick}
    >
      <div
        ref={box}
        className={className}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
        tabIndex={-1}
      >
        {children}
      </div>
    </div>
  );
}
