// The sign-in form's rules, apart from the view.

export const SUCCESS_CLOSE_MS = 1000;

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The address rule's message for a trimmed, lower-cased address, or "" when it passes. */
export function emailError(address: string): string {
  if (address === "") return "Please enter your email";
  if (!EMAIL_PATTERN.test(address)) return "Please enter a valid email";
  return "";
}

/** What the code field keeps of a typed or pasted text: its digits, at most six. */
export function onlyCodeDigits(text: string): string {
  return text.replace(/\D/g, "").slice(0, 6);
}

export function codeError(code: string): string {
  return /^\d{6}$/.test(code) ? "" : "Please enter the 6-digit code";
}
