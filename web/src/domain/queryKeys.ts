// Cache keys of the query cache and the refresh groups run after changes. A key refreshes every
// query whose key begins with it (TanStack Query's prefix matching).
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { type TableRef, tableKey } from "./ipc/ids";

function stableJson(value: unknown): string {
  if (value === null || typeof value !== "object") return JSON.stringify(value) ?? "null";
  if (Array.isArray(value))
    return `[${value.map((v) => (v === undefined ? "null" : stableJson(v))).join(",")}]`;
  const entries = Object.keys(value)
    .sort()
    .filter((k) => (value as Record<string, unknown>)[k] !== undefined)
    .map((k) => `${JSON.stringify(k)}:${stableJson((value as Record<string, unknown>)[k])}`);
  return `{${entries.join(",")}}`;
}

/** FNV-1a (32 bits) over the UTF-16 code units of the model's sorted JSON, in base 36. */
export function hashQueryModel(model: unknown): string {
  const text = stableJson(model);
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(36);
}

export const queryKeys = {
  workspaces: {
    all: ["workspaces"] as const,
    list: () => ["workspaces", "list"] as const,
    detail: (id: string) => ["workspaces", "detail", id] as const,
    tree: (id: string) => ["workspaces", "tree", id] as const,
    recent: () => ["workspaces", "recent"] as const,
  },
  folders: {
    all: ["folders"] as const,
    detail: (id: string) => ["folders", "detail", id] as const,
  },
  tables: {
    all: ["tables"] as const,
    lists: () => ["tables", "list"] as const,
    list: (filter: unknown) => ["tables", "list", filter] as const,
    detail: (t: TableRef) => ["tables", "detail", tableKey(t)] as const,
    schema: (t: TableRef) => ["tables", "schema", tableKey(t)] as const,
    profile: (t: TableRef) => ["tables", "profile", tableKey(t)] as const,
    lineage: (t: TableRef) => ["tables", "lineage", tableKey(t)] as const,
    allScripts: () => ["tables", "scripts"] as const,
    scripts: (t: TableRef) => ["tables", "scripts", tableKey(t)] as const,
    queries: (t: TableRef) => ["tables", "query", tableKey(t)] as const,
    query: (t: TableRef, model: unknown) => ["tables", "query", tableKey(t), hashQueryModel(model)] as const,
    display: (t: TableRef) => ["tables", "display", tableKey(t)] as const,
    distincts: (t: TableRef) => ["tables", "distinct", tableKey(t)] as const,
    distinct: (t: TableRef, column: string, search: string) =>
      ["tables", "distinct", tableKey(t), column, search] as const,
  },
  scripts: {
    all: ["scripts"] as const,
    list: (filter: unknown) => ["scripts", "list", filter] as const,
    detail: (id: string) => ["scripts", "detail", id] as const,
    executions: (id: string) => ["scripts", "executions", id] as const,
  },
  executions: {
    all: ["executions"] as const,
    detail: (id: string) => ["executions", "detail", id] as const,
    list: (filter: unknown) => ["executions", "list", filter] as const,
  },
  jobs: {
    all: ["jobs"] as const,
    detail: (id: string) => ["jobs", "detail", id] as const,
    active: () => ["jobs", "active"] as const,
  },
  results: {
    detail: (id: string) => ["results", "detail", id] as const,
  },
  sessions: {
    all: ["sessions"] as const,
    list: (filter: unknown) => ["sessions", "list", filter] as const,
  },
  activity: {
    all: ["activity"] as const,
    list: (filter: unknown) => ["activity", "list", filter] as const,
  },
};

/** What to refresh after each kind of change; each entry lists key prefixes. */
export const invalidations = {
  importCompleted: (): QueryKey[] => [
    queryKeys.workspaces.all,
    queryKeys.tables.all,
    queryKeys.folders.all,
    queryKeys.activity.all,
  ],
  scriptSaved: (): QueryKey[] => [
    queryKeys.scripts.all,
    queryKeys.workspaces.all,
    queryKeys.tables.allScripts(),
  ],
  workspaceCreated: (): QueryKey[] => [queryKeys.workspaces.all],
  folderChanged: (): QueryKey[] => [queryKeys.workspaces.all, queryKeys.folders.all, queryKeys.activity.all],
  tableChanged: (table: TableRef): QueryKey[] => [
    queryKeys.workspaces.all,
    queryKeys.tables.detail(table),
    queryKeys.tables.lists(),
    queryKeys.folders.all,
    queryKeys.activity.all,
  ],
};

/** Refreshes every query under each key. An empty list (`everything`) refreshes the whole cache. */
export async function refresh(client: QueryClient, keys: QueryKey[] | "everything"): Promise<void> {
  if (keys === "everything") return client.invalidateQueries();
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}
