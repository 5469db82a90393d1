// Prompt text grammar: `{{name}}` placeholders, `@{name}` snippet references, optional blocks.
// Pure functions over texts and maps; nothing here fails.

const PLACEHOLDER = /\{\{([^}]+)\}\}/g;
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
  const names: string[] = [];
  for (const match of text.matchAll(PLACEHOLDER)) {
    const name = match[1].trim();
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

/** Every placeholder shown as "___", for one-line previews of a prompt. */
export function blankPlaceholders(text: string): string {
  return text.replace(PLACEHOLDER, "___");
}

/** Replaces placeholders that have a non-empty value; values are inserted literally and not rescanned. */
export function renderTemplate(text: string, values: TemplateValues): string {
  return text.replace(PLACEHOLDER, (whole: string, inner: string) => {
    const value = valueOf(values, inner.trim());
    return value !== undefined && value !== "" ? value : whole;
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
