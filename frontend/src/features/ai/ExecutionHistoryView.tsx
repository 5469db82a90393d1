import { useEffect, useRef, useState, type ReactNode } from "react";
import { getExecutionHistory, getProviderShortName, type ExecutionRecord } from "../../lib/ai/client";
import { failureText } from "../../lib/remote/client";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { copyText } from "./ExecuteView";
import { relativeTime } from "./relativeTime";
import "./ai.css";

export const HISTORY_PAGE_SIZE = 20;
const PREVIEW_LENGTH = 100;

export interface ExecutionHistoryViewProps {
  /** Back to the settings. */
  onClose: () => void;
}

/** Records not already held (by `id`): offset paging over a history that grew meanwhile repeats some. */
export function appendNew(held: readonly ExecutionRecord[], page: readonly ExecutionRecord[]): ExecutionRecord[] {
  const ids = new Set(held.map((record) => record.id));
  return [...held, ...page.filter((record) => !ids.has(record.id))];
}

const preview = (text: string) => (text.length > PREVIEW_LENGTH ? `${text.slice(0, PREVIEW_LENGTH)}...` : text);

/** The user's past runs, a page at a time, with one run's detail in place of the list. */
export function ExecutionHistoryView({ onClose }: ExecutionHistoryViewProps) {
  const [records, setRecords] = useState<ExecutionRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [hasMore, setHasMore] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    getExecutionHistory(HISTORY_PAGE_SIZE, 0)
      .then((page) => {
        if (!mounted.current) return;
        setRecords(appendNew([], page));
        setHasMore(page.length === HISTORY_PAGE_SIZE);
      })
      .catch((failure: unknown) => {
        if (mounted.current) setError(failureText(failure, "Failed to load history"));
      })
      .finally(() => {
        if (mounted.current) setLoading(false);
      });
    return () => {
      mounted.current = false;
    };
  }, []);

  useKeyLayer("view", (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    if (selectedId !== null) setSelectedId(null);
    else onClose();
  });

  const loadMore = async () => {
    if (loadingMore) return;
    setLoadingMore(true);
    try {
      const page = await getExecutionHistory(HISTORY_PAGE_SIZE, records.length);
      if (!mounted.current) return;
      setRecords((held) => appendNew(held, page));
      setHasMore(page.length === HISTORY_PAGE_SIZE);
    } catch (failure) {
      console.error("Failed to load more:", failure);
    } finally {
      if (mounted.current) setLoadingMore(false);
    }
  };

  const header = (
    <div className="execution-history-header">
      <button type="button" className="btn-back" aria-label="Back" onClick={onClose}>
        ←
      </button>
      <h2>Execution History</h2>
    </div>
  );

  if (loading) {
    return (
      <div className="execution-history">
        {header}
        <div className="execution-history-loading">Loading...</div>
      </div>
    );
  }

  const selected = selectedId === null ? undefined : records.find((record) => record.id === selectedId);

  return (
    <div className="execution-history">
      {header}
      <div className="execution-history-body">
        {error && (
          <div className="execution-history-error" role="alert">
            <span>{error}</span>
            <button type="button" className="btn-dismiss" aria-label="Dismiss" onClick={() => setError("")}>
              ×
            </button>
          </div>
        )}
        {records.length === 0 && !error && (
          <div className="execution-history-empty">
            <p>No executions yet.</p>
            <p className="execution-history-hint">Execute a prompt to see it here.</p>
          </div>
        )}
        {selected ? (
          <ExecutionDetail record={selected} onBack={() => setSelectedId(null)} />
        ) : (
          records.length > 0 && (
            <div className="execution-history-list">
              {records.map((record) => (
                <ExecutionItem key={record.id} record={record} onSelect={() => setSelectedId(record.id)} />
              ))}
              {hasMore && (
                <button type="button" className="execution-load-more" disabled={loadingMore} onClick={() => void loadMore()}>
                  {loadingMore ? "Loading..." : "Load More"}
                </button>
              )}
            </div>
          )
        )}
      </div>
    </div>
  );
}

function RunMeta({ record }: { record: ExecutionRecord }) {
  return (
    <>
      <span className="execution-provider-icon">{getProviderShortName(record.providerId)}</span>
      <span className="execution-model">{record.model}</span>
      <span className="execution-time">{relativeTime(record.createdAt)}</span>
    </>
  );
}

function ExecutionItem({ record, onSelect }: { record: ExecutionRecord; onSelect: () => void }) {
  const failed = record.status === "error";
  return (
    <button type="button" className={failed ? "execution-item error" : "execution-item"} onClick={onSelect}>
      <span className="execution-item-header">
        <RunMeta record={record} />
      </span>
      <span className="execution-item-preview">{preview(record.finalPrompt)}</span>
      {failed
        ? record.errorMessage && <span className="execution-item-error">{record.errorMessage}</span>
        : (
          <span className="execution-item-stats">
            <span className="execution-tokens">{record.totalTokens} tokens</span>
            <span className="execution-latency">{record.latencyMs}ms</span>
          </span>
        )}
    </button>
  );
}

function DetailSection({ label, copy, children }: { label: string; copy?: string; children: ReactNode }) {
  return (
    <div className="execution-detail-section">
      <div className="execution-detail-label-row">
        <span className="execution-detail-label">{label}</span>
        {copy !== undefined && (
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => void copyText(copy)}>
            Copy
          </button>
        )}
      </div>
      {children}
    </div>
  );
}

function ExecutionDetail({ record, onBack }: { record: ExecutionRecord; onBack: () => void }) {
  const succeeded = record.status === "success";
  const variables = Object.entries(record.inputVariables ?? {});
  return (
    <div className="execution-detail">
      <button type="button" className="execution-detail-back" onClick={onBack}>
        ← Back to List
      </button>
      <div className="execution-detail-meta">
        <RunMeta record={record} />
        {succeeded && (
          <>
            <span className="execution-tokens">
              {record.totalTokens} tokens ({record.inputTokens}↑ {record.outputTokens}↓)
            </span>
            <span className="execution-latency">{record.latencyMs}ms</span>
          </>
        )}
      </div>
      {!succeeded && record.errorMessage && (
        <div className="execution-detail-error">
          <strong>Error:</strong> {record.errorMessage}
        </div>
      )}
      {variables.length > 0 && (
        <DetailSection label="Variables">
          <div className="execution-detail-variables">
            {variables.map(([name, value]) => (
              <div className="execution-detail-variable" key={name}>
                <span className="var-name">{name}:</span> <span className="var-value">{value}</span>
              </div>
            ))}
          </div>
        </DetailSection>
      )}
      <DetailSection label="Prompt" copy={record.finalPrompt}>
        <div className="execution-detail-content" tabIndex={0}>
          {record.finalPrompt}
        </div>
      </DetailSection>
      {succeeded && record.output && (
        <DetailSection label="Output" copy={record.output}>
          <div className="execution-detail-output" tabIndex={0}>
            {record.output}
          </div>
        </DetailSection>
      )}
    </div>
  );
}
