// The snippets manager's rules: which names a reference can carry, form validation and the search.
import type { Snippet } from "../../lib/data/database";
import { SNIPPET_NAME_RULE } from "../../lib/template";

export interface SnippetForm {
  name: string;
  content: string;
}

/**
 * The first problem of a form, or null. Names are compared without letter case, so two snippets never
 * differ only in case (which would make a reference's meaning depend on it).
 */
export function validateSnippet(form: SnippetForm, snippets: readonly Snippet[], editingId: string | null): string | null {
  const name = form.name.trim();
  if (name === "") return "Name is required";
  if (!SNIPPET_NAME_RULE.test(name))
    return "Name must start with a letter or underscore, and contain only letters, numbers, underscores, or spaces";
  if (form.content.trim() === "") return "Content is required";
  const lower = name.toLowerCase();
  if (snippets.some((snippet) => snippet.id !== editingId && snippet.name.toLowerCase() === lower))
    return `A snippet named "${name}" already exists`;
  return null;
}

/** The snippets whose name, content or description contains the search text, in their order. */
export function filterSnippets(snippets: readonly Snippet[], search: string): readonly Snippet[] {
  if (search.trim() === "") return snippets;
  const needle = search.toLowerCase();
  return snippets.filter(
    (snippet) =>
      snippet.name.toLowerCase().includes(needle) ||
      snippet.content.toLowerCase().includes(needle) ||
      (snippet.description ?? "").toLowerCase().includes(needle),
  );
}
