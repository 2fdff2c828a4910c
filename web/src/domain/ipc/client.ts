// One method per back-end command. Every call goes through `call`, so every failure is an ApiError.
import { invoke, isInsideShell, listen } from "../../platform/bridge";
import { aborted, ApiError, toApiError } from "./errors";
import type { Scope } from "./ids";
import { type BackendEvent, checkEvent, type EventPayload } from "./events";
import { checkReply, type Command, type Reply } from "./replies";

export type {
  ColumnCheckDto,
  ColumnInfoDto,
  CommittedImportDto,
  ExportDto,
  FolderDto,
  FolderTreeDto,
  LogEntryDto,
  QueryResultDto,
  ResultInfoDto,
  RunReplyDto,
  ScriptDto,
  ScriptInfoDto,
  StagedImportDto,
  StagedPreviewDto,
  TableInfoDto,
  TableMetaDto,
  TableProfileDto,
  TableSourceDto,
  VarInfoDto,
  WorkspaceDto,
} from "./replies";

type Args = Record<string, unknown>;

// In development every reply is held against its command's schema, and one that differs fails the
// call loudly; an event that differs from its schema is logged and not handed on. The shipped build
// takes replies and events as they come. (Unit tests answer with fakes of their own; the tests that
// drive the real back end check every reply and event where they receive it.)
const CHECK_SHAPES = import.meta.env.DEV && import.meta.env.MODE !== "test";

function checked(cmd: string, value: unknown, failed: boolean): void {
  try {
    checkReply(cmd, value, failed);
  } catch (mismatch) {
    console.error(mismatch);
    throw mismatch;
  }
}

async function call<C extends Command>(cmd: C, args?: Args): Promise<Reply<C>> {
  if (!isInsideShell()) {
    throw new ApiError(
      0,
      "NETWORK",
      "The analytics engine is only available inside the desktop application.",
    );
  }
  let reply: unknown;
  try {
    reply = await invoke(cmd, args);
  } catch (e) {
    if (CHECK_SHAPES) checked(cmd, e, true);
    throw toApiError(e);
  }
  if (CHECK_SHAPES) checked(cmd, reply, false);
  return reply as Reply<C>;
}

/** Keeps only the two keys of a scope: a scope parsed from a table id also carries `table`. */
const scoped = (scope: Scope, rest: Args = {}): Args => ({ ...scope, ...rest });
const orNull = <T>(v: T | undefined | null): T | null => (v === undefined ? null : v);

export interface ScriptSaveDto {
  id?: string | null;
  version?: number | null;
  name: string;
  description: string | null;
  body: string;
  table_ids: string[];
  step_count: number;
}
export interface TableUpdateDto {
  name?: string | null;
  description?: string | null;
  tags?: string[] | null;
}

export const desktopApi = {
  listWorkspaces: () => call("list_workspaces"),
  getWorkspace: (id: string) => call("get_workspace", { id }),
  createWorkspace: (name: string, description?: string | null) =>
    call("create_workspace", { name, description: orNull(description) }),
  deleteWorkspace: (id: string) => call("delete_workspace", { id }),
  workspaceTree: (workspaceId: string) => call("workspace_tree", { workspace_id: workspaceId }),
  listFolders: (workspaceId: string) => call("list_folders", { workspace_id: workspaceId }),
  getFolder: (scope: Scope) => call("get_folder", scoped(scope)),
  createFolder: (workspaceId: string, name: string, parentId?: string | null) =>
    call("create_folder", { workspace_id: workspaceId, name, parent_id: orNull(parentId) }),
  moveFolder: (scope: Scope, parentId: string | null) =>
    call("move_folder", {
      workspace_id: scope.workspace_id,
      folder_id: scope.folder_id,
      parent_id: parentId,
    }),
  deleteFolder: (scope: Scope) => call("delete_folder", scoped(scope)),
  listScripts: (scope: Scope) => call("list_scripts", scoped(scope)),
  getScript: (scope: Scope, id: string) => call("get_script", scoped(scope, { id })),
  saveScript: (scope: Scope, script: ScriptSaveDto) => call("save_script", scoped(scope, { script })),
  deleteScript: (scope: Scope, id: string) => call("delete_script", scoped(scope, { id })),
  listTables: (scope: Scope) => call("list_tables", scoped(scope)),
  tableMeta: (scope: Scope, table: string) => call("table_meta", scoped(scope, { table })),
  tableProfile: (scope: Scope, table: string, refresh = false) =>
    call("table_profile", scoped(scope, { table, refresh })),
  listTableInfos: (scope: Scope) => call("list_table_infos", scoped(scope)),
  tableInfo: (scope: Scope, table: string) => call("table_info", scoped(scope, { table })),
  updateTable: (scope: Scope, table: string, update: TableUpdateDto) =>
    call("update_table", scoped(scope, { table, update })),
  checkColumnType: (scope: Scope, table: string, column: string, kind: string, format?: string | null) =>
    call("check_column_type", scoped(scope, { table, column, kind, format: orNull(format) })),
  changeColumnType: (scope: Scope, table: string, column: string, kind: string, format?: string | null) =>
    call("change_column_type", scoped(scope, { table, column, kind, format: orNull(format) })),
  renameColumn: (scope: Scope, table: string, column: string, newName: string) =>
    call("rename_column", scoped(scope, { table, column, new_name: newName })),
  deleteTable: (scope: Scope, table: string) => call("delete_table", scoped(scope, { table })),
  executeQuery: (scope: Scope, table: string, queryModel: unknown, opId?: string | null) =>
    call("execute_query", scoped(scope, { table, query_model: queryModel, op_id: orNull(opId) })),
  distinctValues: (
    scope: Scope,
    table: string,
    column: string,
    options: { search?: string | null; limit?: number | null } = {},
    opId?: string | null,
  ) =>
    call(
      "distinct_values",
      scoped(scope, {
        table,
        column,
        search: orNull(options.search),
        limit: orNull(options.limit),
        op_id: orNull(opId),
      }),
    ),
  cancelOperation: (opId: string) => call("cancel_operation", { op_id: opId }),
  createTableFromRows: (scope: Scope, body: Args) =>
    call("create_table_from_rows", scoped(scope, { original_name: null, description: null, ...body })),
  listSheets: (path: string) => call("list_sheets", { file_path: path }),
  stageImport: (workspaceId: string, path: string, sheet?: string | null, options?: Args | null) =>
    call("stage_import", {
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
    call("check_import_column", {
      workspace_id: workspaceId,
      staging_id: stagingId,
      source,
      kind,
      format: orNull(format),
    }),
  commitImport: (scope: Scope, body: Args) =>
    call(
      "commit_import",
      scoped(scope, { source_file: null, original_name: null, description: null, ...body }),
    ),
  previewImport: (workspaceId: string, stagingId: string, limit?: number | null) =>
    call("preview_import", {
      workspace_id: workspaceId,
      staging_id: stagingId,
      limit: orNull(limit),
    }),
  discardImport: (workspaceId: string, stagingId: string) =>
    call("discard_import", { workspace_id: workspaceId, staging_id: stagingId }),
  cancelImport: () => call("cancel_import"),
  importFileToFolder: (scope: Scope, path: string, sheet?: string | null) =>
    call("import_file_to_folder", scoped(scope, { file_path: path, sheet: orNull(sheet) })),
  exportTable: (scope: Scope, table: string, request: Args) =>
    call("export_table", scoped(scope, { table, request })),
  cancelExport: () => call("cancel_export"),
  runCommand: (
    scope: Scope,
    table: string,
    text: string,
    _currentRow?: number | null,
    opId?: string | null,
  ) => call("run_command", scoped(scope, { table, text, current_row: null, op_id: orNull(opId) })),
  listResults: (scope: Scope) => call("list_results", scoped(scope)),
  saveResult: (scope: Scope, result: string, name: string) =>
    call("save_result", scoped(scope, { result, name })),
  deleteResult: (scope: Scope, result: string) => call("delete_result", scoped(scope, { result })),
  commandHistory: (scope: Scope, limit?: number | null) =>
    call("command_history", scoped(scope, { limit: orNull(limit) })),
  getVariables: (scope: Scope) => call("get_variables", scoped(scope)),
};

/** A subscription to one of the back end's events; in development a payload that differs from its
 * shape is logged and not handed on. */
function subscribe<E extends BackendEvent>(event: E) {
  return (handler: (payload: EventPayload<E>) => void): Promise<() => void> => {
    if (!isInsideShell()) return Promise.resolve(() => {});
    if (!CHECK_SHAPES) return listen(event, handler);
    return listen<EventPayload<E>>(event, (payload) => {
      try {
        checkEvent(event, payload);
      } catch (mismatch) {
        console.error(mismatch);
        return;
      }
      handler(payload);
    });
  };
}

export const desktopEvents = {
  onImportProgress: subscribe("import-progress"),
  onExportProgress: subscribe("export-progress"),
  onImportComplete: subscribe("import-complete"),
  onTablesChanged: subscribe("tables-changed"),
  onCommandQueue: subscribe("command-queue"),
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
