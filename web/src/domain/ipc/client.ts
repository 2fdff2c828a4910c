// One method per back-end command. Every call goes through `call`, so every failure is an ApiError.
import { invoke, isInsideShell, listen } from "../../platform/bridge";
import { aborted, ApiError, toApiError } from "./errors";
import type { Scope } from "./ids";

type Args = Record<string, unknown>;

async function call<T>(cmd: string, args?: Args): Promise<T> {
  if (!isInsideShell()) {
    throw new ApiError(
      0,
      "NETWORK",
      "The analytics engine is only available inside the desktop application.",
    );
  }
  try {
    return await invoke<T>(cmd, args);
  } catch (e) {
    throw toApiError(e);
  }
}

/** Keeps only the two keys of a scope: a scope parsed from a table id also carries `table`. */
const scoped = (scope: Scope, rest: Args = {}): Args => ({ ...scope, ...rest });
const orNull = <T>(v: T | undefined | null): T | null => (v === undefined ? null : v);

// Back-end record shapes, as the commands answer them.
export interface WorkspaceDto {
  id: string;
  name: string;
  description: string | null;
  created_at: number;
  modified_at: number;
  path: string;
  folder_count: number;
}
export interface FolderDto {
  id: string;
  name: string;
  workspace_id: string;
  parent_id: string | null;
  path: string;
  created_at: number;
  table_count: number;
}
export interface ColumnInfoDto {
  name: string;
  sql_type: string;
}
export interface TableSourceDto {
  kind: string;
  file: string | null;
  table: string | null;
  command: string | null;
}
export interface TableInfoDto {
  id: string;
  name: string;
  row_count: number;
  columns: ColumnInfoDto[];
  description: string | null;
  tags: string[];
  original_name: string | null;
  source: TableSourceDto;
  created_at: number | null;
  updated_at: number | null;
}
export interface TableMetaDto {
  table: string;
  row_count: number;
  columns: ColumnInfoDto[];
}
export interface ScriptInfoDto {
  id: string;
  name: string;
  description: string | null;
  step_count: number;
  table_ids: string[];
  version: number;
  created_at: number;
  updated_at: number;
}
export interface ScriptDto extends ScriptInfoDto {
  body: string;
}
export interface ScriptSaveDto {
  id?: string | null;
  version?: number | null;
  name: string;
  description: string | null;
  body: string;
  table_ids: string[];
  step_count: number;
}
export interface FolderTreeDto extends FolderDto {
  tables: TableInfoDto[];
  scripts: ScriptInfoDto[];
  children: FolderTreeDto[];
}
export interface ResultInfoDto {
  table: string;
  label: string | null;
  command: string | null;
  source: string | null;
  row_count: number;
  created_at: string;
}
export interface LogEntryDto {
  id: number | string;
  at: string;
  command: string;
  input: string;
  ok: boolean;
  output: string | null;
  row_count: number | null;
  duration_ms: number | null;
  sql: string | null;
  /** What the entry's variables mean ({"TOTAL1": "Total of Amount"}); absent in older logs. */
  labels?: Record<string, string>;
}
export interface VarInfoDto {
  name: string;
  value: unknown;
  kind: string;
}
export interface QueryResultDto {
  rows: unknown[][] | Record<string, unknown>[];
  columns: string[];
  total_count: number;
  record_numbers?: number[] | null;
  [key: string]: unknown;
}
export interface TableUpdateDto {
  name?: string | null;
  description?: string | null;
  tags?: string[] | null;
}

export const desktopApi = {
  listWorkspaces: () => call<WorkspaceDto[]>("list_workspaces"),
  getWorkspace: (id: string) => call<WorkspaceDto>("get_workspace", { id }),
  createWorkspace: (name: string, description?: string | null) =>
    call<WorkspaceDto>("create_workspace", { name, description: orNull(description) }),
  deleteWorkspace: (id: string) => call<null>("delete_workspace", { id }),
  workspaceTree: (workspaceId: string) =>
    call<FolderTreeDto[]>("workspace_tree", { workspace_id: workspaceId }),
  listFolders: (workspaceId: string) => call<FolderDto[]>("list_folders", { workspace_id: workspaceId }),
  getFolder: (scope: Scope) => call<FolderDto>("get_folder", scoped(scope)),
  createFolder: (workspaceId: string, name: string, parentId?: string | null) =>
    call<FolderDto>("create_folder", { workspace_id: workspaceId, name, parent_id: orNull(parentId) }),
  moveFolder: (scope: Scope, parentId: string | null) =>
    call<FolderDto>("move_folder", {
      workspace_id: scope.workspace_id,
      folder_id: scope.folder_id,
      parent_id: parentId,
    }),
  deleteFolder: (scope: Scope) => call<null>("delete_folder", scoped(scope)),
  listScripts: (scope: Scope) => call<ScriptInfoDto[]>("list_scripts", scoped(scope)),
  getScript: (scope: Scope, id: string) => call<ScriptDto>("get_script", scoped(scope, { id })),
  saveScript: (scope: Scope, script: ScriptSaveDto) =>
    call<ScriptDto>("save_script", scoped(scope, { script })),
  deleteScript: (scope: Scope, id: string) => call<null>("delete_script", scoped(scope, { id })),
  listTables: (scope: Scope) => call<string[]>("list_tables", scoped(scope)),
  tableMeta: (scope: Scope, table: string) => call<TableMetaDto>("table_meta", scoped(scope, { table })),
  tableProfile: (scope: Scope, table: string, refresh = false) =>
    call<unknown>("table_profile", scoped(scope, { table, refresh })),
  listTableInfos: (scope: Scope) => call<TableInfoDto[]>("list_table_infos", scoped(scope)),
  tableInfo: (scope: Scope, table: string) => call<TableInfoDto>("table_info", scoped(scope, { table })),
  updateTable: (scope: Scope, table: string, update: TableUpdateDto) =>
    call<TableInfoDto>("update_table", scoped(scope, { table, update })),
  checkColumnType: (scope: Scope, table: string, column: string, kind: string, format?: string | null) =>
    call<Record<string, unknown>>(
      "check_column_type",
      scoped(scope, { table, column, kind, format: orNull(format) }),
    ),
  changeColumnType: (scope: Scope, table: string, column: string, kind: string, format?: string | null) =>
    call<TableInfoDto>("change_column_type", scoped(scope, { table, column, kind, format: orNull(format) })),
  renameColumn: (scope: Scope, table: string, column: string, newName: string) =>
    call<TableInfoDto>("rename_column", scoped(scope, { table, column, new_name: newName })),
  deleteTable: (scope: Scope, table: string) => call<null>("delete_table", scoped(scope, { table })),
  executeQuery: (scope: Scope, table: string, queryModel: unknown, opId?: string | null) =>
    call<QueryResultDto>(
      "execute_query",
      scoped(scope, { table, query_model: queryModel, op_id: orNull(opId) }),
    ),
  distinctValues: (
    scope: Scope,
    table: string,
    column: string,
    options: { search?: string | null; limit?: number | null } = {},
    opId?: string | null,
  ) =>
    call<{ values: unknown[]; truncated: boolean }>(
      "distinct_values",
      scoped(scope, {
        table,
        column,
        search: orNull(options.search),
        limit: orNull(options.limit),
        op_id: orNull(opId),
      }),
    ),
  cancelOperation: (opId: string) => call<boolean>("cancel_operation", { op_id: opId }),
  createTableFromRows: (scope: Scope, body: Args) =>
    call<TableMetaDto>(
      "create_table_from_rows",
      scoped(scope, { original_name: null, description: null, ...body }),
    ),
  listSheets: (path: string) => call<string[]>("list_sheets", { file_path: path }),
  stageImport: (workspaceId: string, path: string, sheet?: string | null, options?: Args | null) =>
    call<unknown>("stage_import", {
      workspace_id: workspaceId,
      file_path: path,
      sheet: orNull(sheet),
      options: orNull(options),
    }),
  checkImportColumn: (
    workspaceId: string,
    stagingId: string,
    source: string,
    kind: string,
    format?: string | null,
  ) =>
    call<Record<string, unknown>>("check_import_column", {
      workspace_id: workspaceId,
      staging_id: stagingId,
      source,
      kind,
      format: orNull(format),
    }),
  commitImport: (scope: Scope, body: Args) =>
    call<unknown>(
      "commit_import",
      scoped(scope, { source_file: null, original_name: null, description: null, ...body }),
    ),
  previewImport: (workspaceId: string, stagingId: string, limit?: number | null) =>
    call<unknown>("preview_import", {
      workspace_id: workspaceId,
      staging_id: stagingId,
      limit: orNull(limit),
    }),
  discardImport: (workspaceId: string, stagingId: string) =>
    call<null>("discard_import", { workspace_id: workspaceId, staging_id: stagingId }),
  cancelImport: () => call<boolean>("cancel_import"),
  importFileToFolder: (scope: Scope, path: string, sheet?: string | null) =>
    call<TableMetaDto>("import_file_to_folder", scoped(scope, { file_path: path, sheet: orNull(sheet) })),
  exportTable: (scope: Scope, table: string, request: Args) =>
    call<unknown>("export_table", scoped(scope, { table, request })),
  cancelExport: () => call<boolean>("cancel_export"),
  runCommand: (
    scope: Scope,
    table: string,
    text: string,
    _currentRow?: number | null,
    opId?: string | null,
  ) => call<unknown>("run_command", scoped(scope, { table, text, current_row: null, op_id: orNull(opId) })),
  listResults: (scope: Scope) => call<ResultInfoDto[]>("list_results", scoped(scope)),
  saveResult: (scope: Scope, result: string, name: string) =>
    call<TableMetaDto>("save_result", scoped(scope, { result, name })),
  deleteResult: (scope: Scope, result: string) => call<null>("delete_result", scoped(scope, { result })),
  commandHistory: (scope: Scope, limit?: number | null) =>
    call<LogEntryDto[]>("command_history", scoped(scope, { limit: orNull(limit) })),
  getVariables: (scope: Scope) => call<VarInfoDto[]>("get_variables", scoped(scope)),
};

export interface ImportProgress {
  done: number;
  total: number;
}
export interface ExportProgress {
  rows: number;
}
export interface TablesChanged {
  workspace_id: string;
  folder_id: string;
  table: string;
}
export interface CommandQueue {
  op_id: string;
  waiting: boolean;
}

function subscribe<T>(event: string) {
  return (handler: (payload: T) => void): Promise<() => void> =>
    isInsideShell() ? listen<T>(event, handler) : Promise.resolve(() => {});
}

export const desktopEvents = {
  onImportProgress: subscribe<ImportProgress>("import-progress"),
  onExportProgress: subscribe<ExportProgress>("export-progress"),
  onImportComplete: subscribe<TablesChanged>("import-complete"),
  onTablesChanged: subscribe<TablesChanged>("tables-changed"),
  onCommandQueue: subscribe<CommandQueue>("command-queue"),
};

/**
 * Gives a cancellable call its operation id. Aborting sends "cancel_operation" once and makes the
 * caller fail at once with ABORTED, whatever the back end still does.
 */
export async function withOperationId<T>(
  signal: AbortSignal | undefined,
  run: (opId: string | undefined) => Promise<T>,
): Promise<T> {
  if (!signal) return run(undefined);
  if (signal.aborted) throw aborted();
  const opId = crypto.randomUUID();
  return new Promise<T>((resolve, reject) => {
    // The back end remembers a cancel for a while, so one that arrives before the operation has
    // registered still stops it. The caller does not wait for the back end to notice.
    const onAbort = () => {
      void desktopApi.cancelOperation(opId).catch(() => {});
      reject(aborted());
    };
    signal.addEventListener("abort", onAbort, { once: true });
    run(opId)
      .then(
        (value) => (signal.aborted ? reject(aborted()) : resolve(value)),
        (error: unknown) => reject(signal.aborted ? aborted() : error),
      )
      .finally(() => signal.removeEventListener("abort", onAbort));
  });
}
