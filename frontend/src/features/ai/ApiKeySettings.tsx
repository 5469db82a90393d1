import { useEffect, useRef, useState, type FormEvent } from "react";
import {
  deleteApiKey,
  failureText,
  getApiKeys,
  getProviders,
  saveApiKey,
  type ApiKeyInfo,
  type LlmProvider,
} from "../../lib/ai/client";
import { invoke } from "../../lib/bridge";
import { translate } from "../../lib/i18n";

/** The saved entry replaces the provider's earlier one and goes to the end of the list. */
export function withSavedKey(keys: readonly ApiKeyInfo[], saved: ApiKeyInfo): ApiKeyInfo[] {
  return [...keys.filter((key) => key.providerId !== saved.providerId), saved];
}

/** An error text never carries the typed key, whatever the service put in it. */
export function withoutSecret(message: string, secret: string): string {
  return secret === "" ? message : message.split(secret).join("…");
}

/** Asks through the dialog service's confirmation box; a box that cannot be shown counts as no. */
async function confirmDelete(): Promise<boolean> {
  try {
    return (await invoke<boolean>("dialog.confirm", { message: "Delete this API key?" })) === true;
  } catch (error) {
    console.error("Failed to ask:", error);
    return false;
  }
}

/**
 * The user's provider keys, one row per provider the service offers. A typed key lives only in the
 * field while it is edited: it is sent once, never stored or logged by the page, and emptied on save,
 * cancel and when the panel goes.
 */
export function ApiKeySettings() {
  const [providers, setProviders] = useState<LlmProvider[]>([]);
  const [keys, setKeys] = useState<ApiKeyInfo[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [editing, setEditing] = useState<string | null>(null);
  const [typedKey, setTypedKey] = useState("");
  const [saving, setSaving] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    Promise.all([getProviders(), getApiKeys()])
      .then(([providerList, keyList]) => {
        if (!mounted.current) return;
        setProviders(providerList);
        setKeys(keyList);
      })
      .catch((failure: unknown) => {
        if (mounted.current) setError(failureText(failure, "Failed to load"));
      })
      .finally(() => {
        if (mounted.current) setLoading(false);
      });
    return () => {
      mounted.current = false;
    };
  }, []);

  const startEditing = (providerId: string) => {
    setEditing(providerId);
    setTypedKey("");
  };

  const stopEditing = () => {
    setEditing(null);
    setTypedKey("");
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const key = typedKey.trim();
    if (editing === null || key === "" || saving) return;
    setError("");
    setSaving(true);
    try {
      const saved = await saveApiKey(editing, key);
      if (!mounted.current) return;
      setKeys((current) => withSavedKey(current, saved));
      stopEditing();
    } catch (failure) {
      if (mounted.current) setError(withoutSecret(failureText(failure, "Failed to save key"), key));
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const remove = async (providerId: string) => {
    if (!(await confirmDelete())) return;
    try {
      await deleteApiKey(providerId);
      if (mounted.current) setKeys((current) => current.filter((key) => key.providerId !== providerId));
    } catch (failure) {
      if (mounted.current) setError(failureText(failure, "Failed to delete key"));
    }
  };

  if (loading) return <div className="api-keys-loading">{translate("loading")}</div>;

  return (
    <div className="api-keys-settings">
      {error && (
        <div className="api-keys-error" role="alert">
          {error}
        </div>
      )}
      <div className="api-keys-list">
        {providers.map((provider) => {
          const key = keys.find((entry) => entry.providerId === provider.id);
          const isEditing = editing === provider.id;
          return (
            <div className="api-key-item" key={provider.id}>
              <div className="api-key-row">
                <span className="api-key-name">{provider.name}</span>
                {!isEditing && key && (
                  <>
                    {key.isValid ? (
                      <span className="api-key-status" aria-label="Key stored">
                        ✓
                      </span>
                    ) : (
                      <span className="api-key-status invalid">{translate("settings.apiKeys.invalid")}</span>
                    )}
                    <span className="api-key-hint">{key.keyHint}</span>
                  </>
                )}
                {!isEditing && (
                  <div className="api-key-actions">
                    {key ? (
                      <>
                        <button type="button" className="btn btn-secondary btn-sm" onClick={() => startEditing(provider.id)}>
                          Edit
                        </button>
                        <button type="button" className="btn btn-danger btn-sm" onClick={() => void remove(provider.id)}>
                          Delete
                        </button>
                      </>
                    ) : (
                      <button type="button" className="btn btn-secondary btn-sm" onClick={() => startEditing(provider.id)}>
                        Add Key
                      </button>
                    )}
                  </div>
                )}
              </div>
              {isEditing && (
                <form className="api-key-edit" onSubmit={(event) => void save(event)}>
                  <input
                    className="form-input"
                    type="password"
                    aria-label={`${provider.name} API key`}
                    placeholder="Enter API key..."
                    autoComplete="off"
                    spellCheck={false}
                    autoFocus
                    value={typedKey}
                    onChange={(event) => setTypedKey(event.target.value)}
                  />
                  <div className="api-key-edit-actions">
                    <button type="submit" className="btn btn-primary btn-sm" disabled={saving || typedKey.trim() === ""}>
                      {saving ? "..." : "Save"}
                    </button>
                    <button type="button" className="btn btn-secondary btn-sm" onClick={stopEditing}>
                      Cancel
                    </button>
                  </div>
                </form>
              )}
            </div>
          );
        })}
      </div>
      <p className="api-keys-note">{translate("settings.apiKeys.note")}</p>
    </div>
  );
}
