import { useEffect, useRef, useState } from "react";
import type { Snippet } from "../../lib/data/database";
import { PencilIcon, SearchIcon } from "./icons";
import { PlusIcon, TrashIcon } from "../../lib/icons";
import { filterSnippets, validateSnippet } from "./snippetRules";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import "./snippets.css";

export interface SnippetFields {
  name: string;
  content: string;
  description: string | null;
}

export interface SnippetsManagerProps {
  snippets: readonly Snippet[];
  onBack: () => void;
  onCreateSnippet: (fields: SnippetFields) => Promise<unknown>;
  onUpdateSnippet: (id: string, fields: SnippetFields) => Promise<unknown>;
  onDeleteSnippet: (id: string) => Promise<unknown>;
}

const NAME_FOCUS_DELAY_MS = 50;

/** Lists, searches, creates, edits and deletes snippets; it never inserts or copies them. */
export function SnippetsManager({ snippets, onBack, onCreateSnippet, onUpdateSnippet, onDeleteSnippet }: SnippetsManagerProps) {
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Snippet | null>(null);
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState("");
  const [content, setContent] = useState("");
  const [description, setDescription] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  const formShown = creating || editing !== null;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!formShown) {
      searchRef.current?.focus();
      return;
    }
    const timer = window.setTimeout(() => nameRef.current?.focus(), NAME_FOCUS_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [formShown, editing]);

  const openForm = (snippet: Snippet | null) => {
    setEditing(snippet);
    setCreating(snippet === null);
    setName(snippet?.name ?? "");
    setContent(snippet?.content ?? "");
    setDescription(snippet?.description ?? "");
    setError(null);
  };

  const closeForm = () => {
    setCreating(false);
    setEditing(null);
    setName("");
    setContent("");
    setDescription("");
    setError(null);
  };

  // The window's Escape closes an open form first, else leaves the view.
  useKeyLayer("view", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    if (formShown) closeForm();
    else onBack();
  });

  const save = async () => {
    const problem = validateSnippet({ name, content }, snippets, editing?.id ?? null);
    if (problem) {
      setError(problem);
      return;
    }
    const trimmedDescription = description.trim();
    const fields: SnippetFields = {
      name: name.trim(),
      content,
      description: trimmedDescription === "" ? null : trimmedDescription,
    };
    setSaving(true);
    try {
      if (editing) await onUpdateSnippet(editing.id, fields);
      else await onCreateSnippet(fields);
      if (mounted.current) closeForm();
    } catch (failure) {
      if (mounted.current) setError(failure instanceof Error ? failure.message : "Failed to save");
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const remove = (snippet: Snippet) => {
    onDeleteSnippet(snippet.id).catch((failure: unknown) => console.error("Failed to delete snippet:", failure));
  };

  const shown = filterSnippets(snippets, search);
  const trimmedName = name.trim();

  return (
    <div className="snippets-view">
      <div className="snippets-header">
        <button type="button" className="btn-back" title="Back" onClick={onBack}>
          ←
        </button>
        <h2 className="snippets-title">Snippets</h2>
        <button type="button" className="btn-new-snippet" onClick={() => openForm(null)}>
          <PlusIcon /> New
        </button>
      </div>

      {formShown ? (
        <div className="snippet-form">
          <div className="snippet-form-field">
            <label className="snippet-form-label">Name</label>
            <input
              ref={nameRef}
              className="snippet-form-input"
              placeholder="e.g. project_context"
              value={name}
              onChange={(event) => {
                setName(event.target.value);
                setError(null);
              }}
            />
            <span className="snippet-form-hint">Used as @{"{"}{trimmedName || "name"}{"}"} in prompts</span>
          </div>
          <div className="snippet-form-field">
            <label className="snippet-form-label">Content</label>
            <textarea
              className="snippet-form-textarea"
              rows={5}
              placeholder="The text that will replace @{name} when the prompt is used..."
              value={content}
              onChange={(event) => {
                setContent(event.target.value);
                setError(null);
              }}
            />
          </div>
          <div className="snippet-form-field">
            <label className="snippet-form-label">
              Description <span className="optional-tag">optional</span>
            </label>
            <input
              className="snippet-form-input"
              placeholder="What this snippet is for..."
              value={description}
              onChange={(event) => setDescription(event.target.value)}
            />
          </div>
          {error && <div className="snippet-form-error">{error}</div>}
          <div className="snippet-form-actions">
            <button type="button" className="btn btn-secondary" onClick={closeForm}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
              {saving ? "Saving..." : editing ? "Update" : "Create"}
            </button>
          </div>
        </div>
      ) : (
        <>
          <div className="snippets-search">
            <span className="search-icon">
              <SearchIcon />
            </span>
            <input
              ref={searchRef}
              className="snippets-search-input"
              placeholder="Search snippets..."
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </div>
          <div className="snippets-list">
            {shown.length === 0 ? (
              <div className="snippets-empty">
                {snippets.length === 0
                  ? "No snippets yet. Create reusable text blocks to reference in your prompts with @{name}."
                  : "No snippets match your search."}
              </div>
            ) : (
              shown.map((snippet) => (
                <div className="snippet-card" key={snippet.id}>
                  <div className="snippet-card-header">
                    <span className="snippet-card-name">@{"{"}{snippet.name}{"}"}</span>
                    <div className="snippet-card-actions">
                      <button type="button" className="btn-icon-sm" title="Edit" onClick={() => openForm(snippet)}>
                        <PencilIcon />
                      </button>
                      <button type="button" className="btn-icon-sm danger" title="Delete" onClick={() => remove(snippet)}>
                        <TrashIcon size={12} />
                      </button>
                    </div>
                  </div>
                  {snippet.description && <div className="snippet-card-description">{snippet.description}</div>}
                  <pre className="snippet-card-content">{snippet.content}</pre>
                  {snippet.usageCount > 0 && <div className="snippet-card-usage">Used {snippet.usageCount} times</div>}
                </div>
              ))
            )}
          </div>
        </>
      )}
    </div>
  );
}
