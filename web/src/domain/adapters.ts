// Back-end replies turned into interface records, in the interface's composite ids.
import { type ColumnModel, type ColumnType, engineTypeToColumnType, titleCase, typedCell } from "./columns";
import { commandResultColumns } from "./resultColumns";
import type {
  ColumnInfoDto,
  FolderDto,
  QueryResultDto,
  ScriptInfoDto,
  TableInfoDto,
  TableMetaDto,
  TableSourceDto,
  WorkspaceDto,
} from "./ipc/client";
import { folderId, folderKeyOf, type Scope, scriptId, type TableRef, tableKey, tableRef } from "./ipc/ids";

export const MODULE_ID = "tessra-analytics";

const iso = (ms: number | null | undefined) => new Date(ms ?? Date.now()).toISOString();

export interface Workspace {
  id: string;
  name: string;
  description: string | null;
  moduleId: string;
  createdAt: string;
  updatedAt: string;
  openedAt: string;
}

export const toWorkspace = (w: WorkspaceDto): Workspace => ({
  id: w.id,
  name: w.name,
  description: w.description,
  moduleId: MODULE_ID,
  createdAt: iso(w.created_at),
  updatedAt: iso(w.modified_at),
  openedAt: iso(w.modified_at),
});

export interface Folder {
  id: string;
  workspaceId: string;
  parentId: string | null;
  name: string;
  kind: "folder";
  createdAt: string;
  updatedAt: string;
}

export const toFolder = (f: FolderDto): Folder => ({
  id: folderId(f.workspace_id, f.id),
  workspaceId: f.workspace_id,
  parentId: f.parent_id === null ? null : folderId(f.workspace_id, f.parent_id),
  name: f.name,
  kind: "folder",
  createdAt: iso(f.created_at),
  updatedAt: iso(f.created_at),
});

export interface TableSource {
  type: "upload" | "generated";
  command?: string;
  /** The column that numbers duplicate groups, as the back end names it. */
  groupColumn?: string;
  filename?: string;
  format?: "csv" | "txt" | "json" | "xlsx";
}

const FORMATS: Record<string, TableSource["format"]> = {
  csv: "csv",
  tsv: "csv",
  txt: "txt",
  json: "json",
  xlsx: "xlsx",
  xlsm: "xlsx",
  xlsb: "xlsx",
  xls: "xlsx",
  ods: "xlsx",
};

export function toSource(s: TableSourceDto): TableSource {
  const out: TableSource = { type: s.kind === "import" ? "upload" : "generated" };
  if (s.command) out.command = s.command;
  if (s.group_column) out.groupColumn = s.group_column;
  if (s.file) {
    const name = s.file.split(/[/\\]/).pop() ?? s.file;
    out.filename = name;
    const dot = name.lastIndexOf(".");
    const format = dot >= 0 ? FORMATS[name.slice(dot + 1).toLowerCase()] : undefined;
    if (format) out.format = format;
  }
  return out;
}

export function toColumns(id: string, columns: ColumnInfoDto[]): ColumnModel[] {
  return columns.map((c, position) => {
    const { type, format } = engineTypeToColumnType(c.sql_type);
    const col: ColumnModel = {
      id: `col_${id}_${c.name}`,
      name: c.name,
      label: titleCase(c.name),
      type,
      nullable: true,
      position,
    };
    if (format) col.format = format;
    return col;
  });
}

export interface Table {
  /** How every call names the table; null for a script step's output, which exists only while its script runs. */
  ref: TableRef | null;
  /** The table's text form, for keys and stored state only. */
  id: string;
  workspaceId: string;
  folderId: string;
  name: string;
  description?: string | null;
  rowCount: number;
  columnCount: number;
  columns: ColumnModel[];
  source: TableSource;
  status: "ready";
  tags: string[];
  createdAt: string;
  updatedAt: string;
  importedAt?: string;
}

/** A table or session result that the back end holds. */
export type StoredTable = Table & { ref: TableRef };

export function toTable(scope: Scope, t: TableInfoDto): StoredTable {
  const ref = tableRef(scope, t.id);
  const id = tableKey(ref);
  const source = toSource(t.source);
  const table: StoredTable = {
    ref,
    id,
    workspaceId: scope.workspace_id,
    folderId: folderKeyOf(scope),
    name: t.name,
    description: t.description,
    rowCount: t.row_count,
    columnCount: t.columns.length,
    columns: commandResultColumns(toColumns(id, t.columns), source.command),
    source,
    status: "ready",
    tags: t.tags,
    createdAt: iso(t.created_at),
    updatedAt: iso(t.updated_at ?? t.created_at),
  };
  if (t.source.kind === "import") table.importedAt = iso(t.created_at);
  return table;
}

export function toSessionResult(
  scope: Scope,
  meta: TableMetaDto,
  label?: string | null,
  command?: string | null,
  groupColumn?: string | null,
): StoredTable {
  const ref = tableRef(scope, meta.table);
  const id = tableKey(ref);
  const now = new Date().toISOString();
  return {
    ref,
    id,
    workspaceId: scope.workspace_id,
    folderId: folderKeyOf(scope),
    name: label || meta.table,
    rowCount: meta.row_count,
    columnCount: meta.columns.length,
    columns: commandResultColumns(toColumns(id, meta.columns), command ?? undefined),
    source: {
      type: "generated",
      ...(command ? { command } : {}),
      ...(groupColumn ? { groupColumn } : {}),
    },
    status: "ready",
    tags: [],
    createdAt: now,
    updatedAt: now,
  };
}

export interface QueryRow {
  _row?: number;
  [column: string]: unknown;
}

/** One page of rows; a row may come as a list in column order or as an object. */
export function toQueryRows(reply: QueryResultDto, types: Map<string, ColumnType>): QueryRow[] {
  return reply.rows.map((raw, i) => {
    const row: QueryRow = {};
    const n = reply.record_numbers?.[i];
    if (n !== undefined && n !== null) row._row = n;
    reply.columns.forEach((name, c) => {
      const value = Array.isArray(raw) ? raw[c] : (raw as Record<string, unknown>)[name];
      row[name] = typedCell(value, types.get(name) ?? "string");
    });
    return row;
  });
}

export interface ScriptSummary {
  id: string;
  workspaceId: string;
  folderId: string;
  name: string;
  description?: string;
  stepCount: number;
  version: number;
  lastExecutionId: string | null;
  lastExecutionStatus?: string;
  updatedAt: string;
}

export function toScriptSummary(
  scope: Scope,
  s: ScriptInfoDto,
  last?: { id: string; status: string },
): ScriptSummary {
  const out: ScriptSummary = {
    id: scriptId(scope.workspace_id, scope.folder_id, s.id),
    workspaceId: scope.workspace_id,
    folderId: folderKeyOf(scope),
    name: s.name,
    stepCount: s.step_count,
    version: s.version,
    lastExecutionId: last?.id ?? null,
    updatedAt: iso(s.updated_at),
  };
  if (s.description) out.description = s.description;
  if (last) out.lastExecutionStatus = last.status;
  return out;
}

/** List replies may come paged; the interface reads them as {items, total}. */
export function toList<T>(reply: T[] | { items: T[]; total?: number; nextCursor?: string }): {
  items: T[];
  total: number;
  nextCursor?: string;
} {
  if (Array.isArray(reply)) return { items: reply, total: reply.length };
  return { items: reply.items, total: reply.total ?? reply.items.length, nextCursor: reply.nextCursor };
}
