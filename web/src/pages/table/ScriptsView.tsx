// The scripts that read this table.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import type { StoredTable as Table } from "../../domain/adapters";
import { api } from "../../domain/api";
import { formatRelative } from "../../domain/format";
import { queryKeys } from "../../domain/queryKeys";
import type { TableRef } from "../../domain/ipc/ids";
import { useNewScriptStore } from "../../domain/stores/requests";
import { useTabsStore } from "../../domain/stores/tabs";
import { EmptyState, ListSkeleton } from "../../components/EmptyState";
import { ErrorPanel } from "../../components/ErrorPanel";
import { StatusBadge } from "../../components/StatusBadge";
import { type RunnableScript, useRunScript } from "../../components/script/useRunScript";

export function useTableScripts(table: TableRef) {
  return useQuery({
    queryKey: queryKeys.tables.scripts(table),
    queryFn: () => api.tables.scripts(table),
  });
}

/** Runs a script of the table, one run of each script at a time from this view. */
export function useTableScriptRun() {
  const runScript = useRunScript();
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  const run = async (script: RunnableScript) => {
    if (running.has(script.id)) return;
    setRunning((r) => new Set(r).add(script.id));
    try {
      await runScript(script);
    } finally {
      setRunning((r) => {
        const next = new Set(r);
        next.delete(script.id);
        return next;
      });
    }
  };
  return { run, running };
}

export function ScriptsView({ table }: { table: Table }) {
  const query = useTableScripts(table.ref);
  const { run, running } = useTableScriptRun();
  return (
    <div className="scripts-view">
      <div className="row">
        <p className="muted">Scripts that read this table as an input.</p>
        <button
          type="button"
          className="btn"
          onClick={() =>
            useNewScriptStore
              .getState()
              .open({ folderId: table.folderId, seedTableId: table.id, seedTableName: table.name })
          }
        >
          New script from this table
        </button>
      </div>
      {query.isLoading ? (
        <ListSkeleton rows={3} />
      ) : query.error || !query.data ? (
        <ErrorPanel error={query.error} title="Could not load scripts" onRetry={() => void query.refetch()} />
      ) : query.data.length === 0 ? (
        <EmptyState title="No scripts use this table" />
      ) : (
        <ul className="plain-list">
          {query.data.map((s) => (
            <li key={s.id} className="script-line">
              <button
                type="button"
                className="link"
                onClick={() =>
                  useTabsStore.getState().openTab({ kind: "script", scriptId: s.id, title: s.name })
                }
              >
                {s.name}
              </button>
              <span className="muted">
                {s.stepCount} step{s.stepCount === 1 ? "" : "s"} · v{s.version} · updated{" "}
                {formatRelative(s.updatedAt)}
              </span>
              {s.lastExecutionStatus ? (
                <StatusBadge status={s.lastExecutionStatus} />
              ) : (
                <span className="muted">never run</span>
              )}
              <button type="button" className="btn" disabled={running.has(s.id)} onClick={() => void run(s)}>
                {running.has(s.id) ? "Running…" : "Run"}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
