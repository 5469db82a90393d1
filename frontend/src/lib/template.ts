// Prompt text grammar: `{{name}}` placeholders, `@{name}` snippet references, optional blocks.
// Pure functions over texts and maps; nothing here fails.

/** The names a snippet reference `@{name}` can carry. */
export const SNIPPET_NAME_RULE = /^[a-zA-Z_][a-zA-Z0-9_ ]*$/;
const SNIPPET_REFERENCE = /@\{([a-zA-Z_][a-zA-Z0-9_ ]*)\}/g;
const HAS_SNIPPET_REFERENCE = /@\{[a-zA-Z_][a-zA-Z0-9_ ]*\}/;

/** Passes of snippet expansion: references nested deeper stay as written. */
export const MAX_SNIPPET_PASSES = 3;

/**
 * Upper bound on the length of expanded text. A snippet that references itself many times (say from
 * a restored backup) would otherwise multiply the text at every pass; a pass that would go past the
 * bound is not applied.
 */
export const MAX_EXPANDED_LENGTH = 1024 * 1024;

/** Snippet name to content; a plain object is read by own keys only. */
export type SnippetMap = ReadonlyMap<string, string> | Readonly<Record<string, string>>;

/** Variable name to the text the user typed. */
export type TemplateValues = Readonly<Record<string, string>>;

/** The part of an optional block that composition reads. */
export interface BlockText {
  content: string;
}

/** A block starts switched on unless its flag is exactly false (a missing flag counts as on). */
export const blockStartsOn = (block: { defaultEnabled?: boolean }) => block.defaultEnabled !== false;

/**
 * What a placeholder may hold between "{{" and "}}": any text without "}" (the template engine), or
 * ASCII letters, digits and "_" only (the AI execute view's stricter grammar).
 */
export type PlaceholderGrammar = "template" | "word";

/** One placeholder: where it starts and ends in the text, and its inner text as written. */
export interface Placeholder {
  start: number;
  end: number;
  inner: string;
}

const CLOSE_BRACE = 0x7d;

function isWordCode(code: number): boolean {
  return (code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a) || code === 0x5f;
}

/**
 * A scan of a text's placeholders: each call answers the next one (the leftmost that begins at or
 * after the end of the previous) when it starts before `startsBefore`, else null, and a later call
 * with a further bound goes on from there. The whole scan takes time linear in the text (a pattern
 * with backtracking took quadratic time on a long run of "{"): in either grammar the inner text is the
 * longest run of its characters after "{{", so a start matches with that run or not at all, and for
 * the template grammar that run ends at the first "}" after it, looked up again only once the starts
 * have passed it.
 */
export function placeholderScanner(text: string, grammar: PlaceholderGrammar = "template"): (startsBefore?: number) => Placeholder | null {
  let close = -1;
  let start = text.indexOf("{{");
  return (startsBefore = text.length) => {
    while (start !== -1 && start < startsBefore) {
      const innerStart = start + 2;
      let innerEnd = innerStart;
      if (grammar === "template") {
        if (close < innerStart) close = text.indexOf("}", innerStart);
        if (close === -1) {
          start = -1; // no "}" is left, so neither is a placeholder
          break;
        }
        innerEnd = close;
      } else {
        while (innerEnd < text.length && isWordCode(text.charCodeAt(innerEnd))) innerEnd++;
      }
      if (innerEnd > innerStart && text.charCodeAt(innerEnd) === CLOSE_BRACE && text.charCodeAt(innerEnd + 1) === CLOSE_BRACE) {
        const found = { start, end: innerEnd + 2, inner: text.slice(innerStart, innerEnd) };
        start = text.indexOf("{{", found.end);
        return found;
      }
      start = text.indexOf("{{", start + 1);
    }
    return null;
  };
}

/** Every placeholder of the text, in order. */
export function* placeholders(text: string, grammar: PlaceholderGrammar = "template"): Generator<Placeholder> {
  const next = placeholderScanner(text, grammar);
  for (let found = next(); found !== null; found = next()) yield found;
}

/**
 * The text with each placeholder replaced by what `replacement` answers for it (inserted literally,
 * not scanned again). With a `limit`, the answer is cut to that many characters, and no more of the
 * text is scanned than can reach them.
 */
export function replacePlaceholders(
  text: string,
  grammar: PlaceholderGrammar,
  replacement: (placeholder: Placeholder) => string,
  limit = Infinity,
): string {
  const next = placeholderScanner(text, grammar);
  let result = "";
  let last = 0;
  for (;;) {
    // A placeholder adds to the answer only when the text before it leaves room.
    const found = next(last + limit - result.length);
    if (found === null) break;
    result += text.slice(last, found.start) + replacement(found);
    last = found.end;
    if (result.length >= limit) return result.slice(0, limit);
  }
  return result + text.slice(last, last + (limit - result.length));
}

function snippetContent(snippets: SnippetMap, key: string): string | undefined {
  if (snippets instanceof Map) return snippets.get(key);
  const record = snippets as Readonly<Record<string, string>>;
  return Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
}

function valueOf(values: TemplateValues, name: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
}

/** Each distinct variable name once, in order of first occurrence. */
export function extractVariables(text: string): string[] {
  const names = new Set<string>();
  for (const { inner } of placeholders(text)) names.add(inner.trim());
  return [...names];
}

/**
 * Every placeholder shown as "___", for one-line previews of a prompt; with a `limit`, only the first
 * that many characters of the result, and only as much of the text is read as they need.
 */
export function blankPlaceholders(text: string, limit = Infinity): string {
  return replacePlaceholders(text, "template", () => "___", limit);
}

/** Replaces placeholders that have a non-empty value; values are inserted literally and not rescanned. */
export function renderTemplate(text: string, values: TemplateValues): string {
  return replacePlaceholders(text, "template", ({ start, end, inner }) => {
    const value = valueOf(values, inner.trim());
    return value !== undefined && value !== "" ? value : text.slice(start, end);
  });
}

/** True when every name has a value that is not blank. */
export function allVariablesFilled(names: readonly string[], values: TemplateValues): boolean {
  return names.every((name) => (valueOf(values, name) ?? "").trim() !== "");
}

// One pass of reference replacement, or null when its result would pass the length bound.
function expandOnce(text: string, snippets: SnippetMap): string | null {
  const pieces: string[] = [];
  let length = 0;
  let last = 0;
  for (const match of text.matchAll(SNIPPET_REFERENCE)) {
    const content = snippetContent(snippets, match[1].trim());
    if (content === undefined) continue;
    const before = text.slice(last, match.index);
    length += before.length + content.length;
    if (length > MAX_EXPANDED_LENGTH) return null;
    pieces.push(before, content);
    last = match.index + match[0].length;
  }
  const rest = text.slice(last);
  if (length + rest.length > MAX_EXPANDED_LENGTH && last > 0) return null;
  pieces.push(rest);
  return pieces.join("");
}

/** Replaces known snippet references, in at most three passes. */
export function expandSnippets(text: string, snippets: SnippetMap): string {
  let current = text;
  for (let pass = 0; pass < MAX_SNIPPET_PASSES; pass++) {
    const replaced = expandOnce(current, snippets);
    if (replaced === null) return current;
    const again = replaced !== current && HAS_SNIPPET_REFERENCE.test(replaced);
    current = replaced;
    if (!again) break;
  }
  return current;
}

/** The variables of a prompt: those of its content after snippet expansion. */
export function promptVariables(content: string, snippets: SnippetMap): string[] {
  return extractVariables(expandSnippets(content, snippets));
}

/** The text to show and to copy: expanded, rendered, with the switched-on blocks appended. */
export function composeResult(
  content: string,
  snippets: SnippetMap,
  values: TemplateValues,
  blocks: readonly BlockText[],
  switches: readonly boolean[],
): string {
  let text = renderTemplate(expandSnippets(content, snippets), values);
  const extra = blocks
    .filter((_, index) => switches[index] === true)
    .map((block) => block.content)
    .join("\n\n");
  if (extra !== "") text = `${text.trim()}\n\n${extra}`;
  return text.trim();
}
