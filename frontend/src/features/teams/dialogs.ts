// The dialog service's boxes, as the shell's page script provides them behind `confirm` and `alert`.

/** Asks yes or no and waits for the answer; a box that cannot be shown counts as no. */
export async function askConfirmation(message: string): Promise<boolean> {
  try {
    // The shell's `confirm` answers a promise of the choice.
    return (await (window.confirm(message) as unknown as Promise<boolean> | boolean)) === true;
  } catch (error) {
    console.error("Failed to ask:", error);
    return false;
  }
}

/** Shows a message; does not wait. */
export function showMessageBox(message: string): void {
  window.alert(message);
}
