// Places the lineage graph's nodes in columns by rank, left to right, and keeps only the part of
// the graph the user asked to see.
import type { LineageGraph } from "../../domain/api";

export const NODE_W = 168;
export const NODE_H = 44;
const GAP_X = 72;
const GAP_Y = 20;
const PAD = 16;

export type Direction = "both" | "upstream" | "downstream";

function reach(start: string, next: Map<string, string[]>): Set<string> {
  const seen = new Set([start]);
  const stack = [start];
  while (stack.length) {
    for (const n of next.get(stack.pop()!) ?? []) {
      if (!seen.has(n)) {
        seen.add(n);
        stack.push(n);
      }
    }
  }
  return seen;
}

/** Upstream: nodes from which the table can be reached; downstream: nodes reachable from it. */
export function filterGraph(graph: LineageGraph, direction: Direction): LineageGraph {
  if (direction === "both") return graph;
  const next = new Map<string, string[]>();
  for (const e of graph.edges) {
    const [a, b] = direction === "downstream" ? [e.from, e.to] : [e.to, e.from];
    next.set(a, [...(next.get(a) ?? []), b]);
  }
  const nodes = new Set(graph.nodes.map((n) => n.id));
  const kept = new Set([...reach(graph.tableId, next)].filter((id) => nodes.has(id)));
  return {
    ...graph,
    nodes: graph.nodes.filter((n) => kept.has(n.id)),
    edges: graph.edges.filter((e) => kept.has(e.from) && kept.has(e.to)),
  };
}

export interface Placed {
  id: string;
  x: number;
  y: number;
}

export function layoutGraph(graph: LineageGraph) {
  const ids = new Set(graph.nodes.map((n) => n.id));
  const edges = graph.edges.filter((e) => ids.has(e.from) && ids.has(e.to) && e.from !== e.to);
  const sources = new Map<string, string[]>();
  for (const e of edges) sources.set(e.to, [...(sources.get(e.to) ?? []), e.from]);
  const rank = new Map<string, number>();
  const busy = new Set<string>();
  const rankOf = (id: string): number => {
    if (rank.has(id)) return rank.get(id)!;
    // A node met again while its own rank is being worked out closes a cycle: it counts as 0.
    if (busy.has(id)) return 0;
    busy.add(id);
    const from = sources.get(id) ?? [];
    const r = from.length === 0 ? 0 : 1 + Math.max(...from.map(rankOf));
    busy.delete(id);
    rank.set(id, r);
    return r;
  };
  const groups = new Map<number, string[]>();
  for (const n of graph.nodes) {
    const r = rankOf(n.id);
    groups.set(r, [...(groups.get(r) ?? []), n.id]);
  }
  const ranks = [...groups.keys()].sort((a, b) => a - b);
  const f = Math.max(1, ...[...groups.values()].map((g) => g.length));
  const height = NODE_H * f + GAP_Y * (f - 1) + 2 * PAD;
  const placed = new Map<string, Placed>();
  for (const r of ranks) {
    const group = groups.get(r)!;
    const n = group.length;
    group.forEach((id, i) => {
      placed.set(id, {
        id,
        x: PAD + (NODE_W + GAP_X) * r,
        y: (height - (NODE_H * n + GAP_Y * (n - 1))) / 2 + (NODE_H + GAP_Y) * i,
      });
    });
  }
  const width = 2 * PAD + NODE_W * ranks.length + GAP_X * Math.max(0, ranks.length - 1);
  const curves = edges.map((e) => {
    const a = placed.get(e.from)!;
    const b = placed.get(e.to)!;
    const x1 = a.x + NODE_W;
    const y1 = a.y + NODE_H / 2;
    const x2 = b.x;
    const y2 = b.y + NODE_H / 2;
    const mid = (x2 - x1) / 2;
    return {
      from: e.from,
      to: e.to,
      path: `M ${x1} ${y1} C ${x1 + mid} ${y1}, ${x2 - mid} ${y2}, ${x2} ${y2}`,
    };
  });
  return { placed, width, height, curves };
}
