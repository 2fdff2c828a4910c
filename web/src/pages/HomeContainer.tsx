import { useQuery } from "@tanstack/react-query";
import { FileCode2, Filter, GitMerge, Sigma, Terminal, Upload } from "lucide-react";
import { api } from "../domain/api";
import { formatRelative } from "../domain/format";
import { RECENT_FRESH_MS, useCurrentWorkspace } from "../domain/hooks";
import { queryKeys } from "../domain/queryKeys";
import { CommandRegistry } from "../domain/shortcuts";
import { openTabAndGoToWorkspace } from "../domain/stores/tabs";
import { EmptyState, ListSkeleton } from "../components/EmptyState";
import { ErrorPanel } from "../components/ErrorPanel";

export const QUICK_ACTIONS = [
  { label: "Import data", description: "Excel, CSV or text file", command: "import.open", icon: Upload },
  {
    label: "New script",
    description: "Chain operations, re-run later",
    command: "script.new",
    icon: FileCode2,
  },
  {
    label: "Extract",
    description: "Records matching a condition",
    command: "operation.extract",
    icon: Filter,
  },
  { label: "Join", description: "Combine two tables", command: "operation.join", icon: GitMerge },
  {
    label: "Statistics",
    description: "Profile numeric columns",
    command: "operation.statistics",
    icon: Sigma,
  },
  {
    label: "Run Tessra script",
    description: "Paste a real Tessra command, no builder",
    command: "tessra.runRaw",
    icon: Terminal,
  },
];

export function HomeContainer() {
  const { current } = useCurrentWorkspace();
  const recent = useQuery({
    queryKey: [...queryKeys.workspaces.recent(), current?.id ?? null],
    queryFn: () => api.workspaces.recent(),
    staleTime: RECENT_FRESH_MS,
  });
  return (
    <div className="home">
      <h1>{current?.name ?? "Tessra Analytics"}</h1>
      <p className="muted">Dataset → Operation → Execution → Result → Script.</p>
      <section aria-label="Quick actions">
        <h2>Quick actions</h2>
        <div className="quick-actions">
          {QUICK_ACTIONS.map((a) => (
            <button
              key={a.command}
              type="button"
              className="quick-action"
              onClick={() => CommandRegistry.run(a.command)}
            >
              <a.icon size={18} aria-hidden />
              <span className="qa-label">{a.label}</span>
              <span className="qa-text">{a.description}</span>
            </button>
          ))}
        </div>
      </section>
      <section aria-label="Recent">
        <h2>Recent</h2>
        {recent.isLoading ? (
          <ListSkeleton rows={4} />
        ) : recent.isError ? (
          <ErrorPanel compact error={recent.error} onRetry={() => void recent.refetch()} />
        ) : (recent.data?.items.length ?? 0) === 0 ? (
          <EmptyState
            compact
            title="Nothing opened yet"
            description="Tables and scripts you open appear here."
          />
        ) : (
          <ul className="recent">
            {recent.data!.items.map((item) => (
              <li key={item.id}>
                <button
                  type="button"
                  className="link"
                  onClick={() =>
                    openTabAndGoToWorkspace(
                      item.kind === "table"
                        ? { kind: "table", table: item.table, title: item.name }
                        : { kind: "script", scriptId: item.id, title: item.name },
                    )
                  }
                >
                  {item.name}
                </button>
                <span className="muted">
                  {item.kind === "table" ? "Table" : "Script"} · {formatRelative(item.openedAt)}
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
