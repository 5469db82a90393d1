/**
 * Whether an in-page dialog (an element with role "dialog" and aria-modal) is showing. A view's
 * window-wide keys then act on nothing beneath it, so that a focused button in the dialog gets its
 * Enter and Delete asks nothing; Escape keeps hiding the window.
 */
export function inPageDialogShown(): boolean {
  return document.querySelector('[role="dialog"][aria-modal="true"]') !== null;
}
