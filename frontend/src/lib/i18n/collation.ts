// Names (prompt titles, categories) in the order people read them in the interface language: letter
// case ignored, accented letters beside their plain ones. The webview's own default follows the
// system locale, which under C or POSIX is plain code-point order ("Writing" before "dev").
import { getLanguage } from "./index";

/** A comparison of names for the current interface language; take one per sort. */
export function nameCollator(): Intl.Collator {
  return new Intl.Collator(getLanguage(), { sensitivity: "accent" });
}
