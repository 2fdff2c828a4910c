// Where a table came from and what was made from it, as a left-to-right graph.
import { useQuery } from "@tanstack/react-query";
import { Cog, FileCode2, FileText, Sheet } from "lucide-react";
import { useState } from "react";
import type { StoredTable as Table } from "../../domain/adapters";
import { api, type LineageGraph } from "../../domain/api";
import { queryKeys } from "../../domain/queryKeys";
import type { TableRef } from "../../domain/ipc/ids";
import { useTabsStore } from "../../domain/stores/tabs";
import { DetailSkeleton, EmptyState } from "../../components/EmptyState";
import { ErrorPanel } from "../../components/ErrorPanel";
import { type Direction, filterGraph, layoutGraph, NODE_H, NODE_W } from "./lineageLayout";

const ICONS = { table: Sheet, operation: Cog, script: FileCode2, file: FileText };

export function LineageView({ table }: { table: Table }) {
  const [direction, setDirection] = useState<Direction>("both");
  const query = useQuery({
    queryKey: queryKeys.tables.lineage(table.ref),
    queryFn: () => api.tables.lineage(table.ref),
  });
  if (query.isLoading) return <DetailSkeleton />;
  if (query.error || !query.data) {
    return (
      <ErrorPanel error={query.error} title="Could not load lineage" onRetry={() => void query.refetch()} />
    );
  }
  if (query.data.nodes.length <= 1) {
    return (
      <EmptyState
        title="No lineage yet"
        description="This table was not produced by an operation and nothing has been derived from it."
      />
    );
  }
  const graph = filterGraph(query.data, direction);
  return (
    <div className="lineage-view" data-testid="lineage-view">
      <div className="lineage-bar">
        <span>Show</span>
        {(["both", "upstream", "downstream"] as const).map((d) => (
          <button
            key={d}
            type="button"
            className={d === direction ? "toggle on" : "toggle"}
            aria-pressed={d === direction}
            onClick={() => setDirection(d)}
          >
            {d}
          </button>
        ))}
        <span className="muted">Click a table to open it.</span>
      </div>
      <Graph graph={graph} current={table.id} rows={new Map([[table.id, table.rowCount]])} />
    </div>
  );
}

function Graph({
  graph,
  current,
  rows,
}: {
  graph: LineageGraph;
  current: string;
  rows: Map<string, number>;
}) {
  const { placed, width, height, curves } = layoutGraph(graph);
  const open = (table: TableRef, label: string) =>
    useTabsStore.getState().openTab({ kind: "table", table, title: label });
  return (
    <div className="lineage-graph" style={{ position: "relative", width, height }}>
      <svg width={width} height={height} style={{ position: "absolute", inset: 0 }} aria-hidden>
        <defs>
          <marker
            id="lineage-arrow"
            viewBox="0 0 10 10"
            refX="10"
            refY="5"
            markerWidth="6"
            markerHeight="6"
            orient="auto"
          >
            <path d="M 0 0 L 10 5 L 0 10 z" fill="currentColor" />
          </marker>
        </defs>
        {curves.map((c) => (
          <path
            key={`${c.from}>${c.to}`}
            d={c.path}
            fill="none"
            stroke="currentColor"
            strokeOpacity={0.45}
            markerEnd="url(#lineage-arrow)"
          />
        ))}
      </svg>
      {graph.nodes.map((n) => {
        const p = placed.get(n.id)!;
        const Icon = ICONS[n.kind] ?? Sheet;
        const count = rows.get(n.id);
        const second = n.kind === "table" && count !== undefined ? `${count} rows` : n.kind;
        const style = { left: p.x, top: p.y, width: NODE_W, height: NODE_H };
        const body = (
          <>
            <Icon size={14} aria-hidden />
            <span className="lineage-text">
              <span className="lineage-label">{n.label}</span>
              <span className="muted">{second}</span>
            </span>
          </>
        );
        // Only the folder's own tables open; the others are named by what made them.
        const table = n.id !== current ? n.table : undefined;
        return table ? (
          <button
            key={n.id}
            type="button"
            className="lineage-node"
            style={style}
            title="Open table"
            onClick={() => open(table, n.label)}
          >
            {body}
          </button>
        ) : (
          <div
            key={n.id}
            className={n.id === current ? "lineage-node current" : "lineage-node"}
            style={style}
            title={n.label}
          >
            {body}
          </div>
        );
      })}
    </div>
  );
}
