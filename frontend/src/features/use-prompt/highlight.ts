// Splitting the composed preview into plain and highlighted pieces.

export interface PreviewPiece {
  text: string;
  highlighted: boolean;
}

const SPECIAL = /[.*+?^${}()|[\]\\]/g;

/**
 * Every occurrence of a filled value is highlighted. Values are trimmed, tried in variable order, and
 * the first that matches at a position wins (not the longest).
 */
export function highlightPieces(text: string, variables: readonly string[], values: Readonly<Record<string, string>>): PreviewPiece[] {
  const filled = variables
    .map((name) => (Object.hasOwn(values, name) ? values[name] : "").trim())
    .filter((value) => value !== "");
  if (filled.length === 0) return [{ text, highlighted: false }];
  const pattern = new RegExp(`(${filled.map((value) => value.replace(SPECIAL, "\\$&")).join("|")})`, "g");
  const wanted = new Set(filled);
  return text
    .split(pattern)
    .filter((piece) => piece !== "")
    .map((piece) => ({ text: piece, highlighted: wanted.has(piece) }));
}
