// The facade every screen calls: it combines back-end commands, adapts their replies and speaks in
// composite ids. Services the desktop application does not offer fail at once.
import {
  type Folder,
  type StoredTable,
  toFolder,
  toQueryRows,
  toScriptSummary,
  toSessionResult,
  toTable,
  toWorkspace,
  type Workspace,
} from "./adapters";
import { type ColumnType, columnTypeToKind, isDateType, typedCell } from "./columns";
import { engineTimestampToIso, toStrftime } from "./dates";
import { formatNumberText } from "./format";
import type { GridQuery } from "./filters";
import {
  desktopApi,
  desktopEvents,
  type FolderTreeDto,
  type ScriptDto,
  type ScriptInfoDto,
  withOperationId,
} from "./ipc/client";
import { aborted, ApiError } from "./ipc/errors";
import {
  folderId,
  folderKeyOf,
  logEntryRef,
  parseFolderId,
  parseScriptId,
  type Scope,
  scopeOf,
  scriptId,
  type TableRef,
  tableKey,
  tableRef,
} from "./ipc/ids";
import { type RunRequest, tessra } from "./runner";
import { type ExecutionRecord, executionMemory, MAX_EXECUTIONS } from "./executions";
import { executeScript } from "./scriptRun";
import { refreshAfterRun, type RunChanges } from "./freshness";
import { type ActivityEntry, type Script, scriptBodySchema, type ScriptStep, type TreeNode } from "./schemas";

export const CAPABILITIES = {
  operations: true,
  imports: true,
  exports: true,
  activity: true,
  rawRuns: true,
  sessionResults: true,
  jobs: false,
  recent: false,
  tableOutput: false,
  resultFirst: true,
} as const;

export const NOT_AVAILABLE_TEXT = "Pending backend integration — not available yet.";

type Gap = "G-FOLDER-RENAME" | "G-TABLE-MOVE" | "G-EXECUTIONS" | "G-JOBS";

export const notYetAvailable = (gap: Gap, what: string) =>
  new ApiError(501, "NOT_IMPLEMENTED", NOT_AVAILABLE_TEXT, { gap, what });

export const notUsedByDesktop = (what: string, hint: string) =>
  new ApiError(501, "NOT_IMPLEMENTED", `${what} is not used by the desktop app; ${hint}.`);

const list = <T>(items: T[]) => ({ items, total: items.length });

// ---- column types kept per table, for typing query pages ----------------------------------------

const columnTypes = new Map<string, Map<string, ColumnType>>();
const keepTypes = (t: StoredTable) => {
  columnTypes.set(tableKey(t.ref), new Map(t.columns.map((c) => [c.name, c.type])));
  return t;
};
const dropTypes = (ref: TableRef) => columnTypes.delete(tableKey(ref));

// ---- saved scripts ------------------------------------------------------------------------------

function readScript(scope: Scope, dto: ScriptDto): Script {
  let parsed: unknown = {};
  try {
    parsed = JSON.parse(dto.body);
  } catch {
    parsed = {};
  }
  if (typeof parsed !== "object" || parsed === null) parsed = {};
  const body = { steps: [], ...(parsed as object) };
  const checked = scriptBodySchema.safeParse(body);
  if (!checked.success) {
    throw new ApiError(
      500,
      "ENGINE_ERROR",
      `Script "${dto.name}" could not be read: its saved steps are not in the expected format.`,
      checked.error.issues,
    );
  }
  const id = scriptId(scope.workspace_id, scope.folder_id, dto.id);
  const script: Script = {
    id,
    workspaceId: scope.workspace_id,
    folderId: folderId(scope.workspace_id, scope.folder_id),
    name: dto.name,
    steps: checked.data.steps,
    version: dto.version,
    lastExecutionId: executionMemory.newest(id)?.id ?? null,
    createdAt: new Date(dto.created_at).toISOString(),
    updatedAt: new Date(dto.updated_at).toISOString(),
    createdBy: "local",
  };
  if (dto.description) script.description = dto.description;
  if (checked.data.parameters) script.parameters = checked.data.parameters;
  if (checked.data.operations) script.operations = checked.data.operations;
  return script;
}

export interface ScriptInput {
  id?: string;
  folderId: string;
  name: string;
  description?: string | null;
  steps: ScriptStep[];
  parameters?: Script["parameters"];
  operations?: string[];
  version?: number;
}

function scriptSave(input: ScriptInput, keepIdentity: boolean) {
  const body: Record<string, unknown> = { steps: input.steps };
  if (input.parameters) body.parameters = input.parameters;
  if (input.operations) body.operations = input.operations;
  const tableIds = [...new Set(input.steps.flatMap((s) => s.operation.inputTableIds))];
  return {
    ...(keepIdentity && input.id
      ? { id: parseScriptId(input.id).script, version: input.version ?? null }
      : {}),
    name: input.name,
    description: input.description ?? null,
    body: JSON.stringify(body),
    table_ids: tableIds,
    step_count: input.steps.length,
  };
}

// ---- the tree -----------------------------------------------------------------------------------

function toTreeNode(node: FolderTreeDto): TreeNode {
  const w = node.workspace_id;
  return {
    type: "folder",
    id: folderId(w, node.id),
    name: node.name,
    children: [
      ...node.children.map(toTreeNode),
      ...node.tables.map((t): TreeNode => {
        const ref = tableRef({ workspace_id: w, folder_id: node.id }, t.id);
        return {
          type: "table",
          id: tableKey(ref),
          ref,
          name: t.name,
          rowCount: t.row_count,
          sourceType: t.source.kind === "import" ? "upload" : "generated",
        };
      }),
      ...node.scripts.map((s): TreeNode => ({
        type: "script",
        id: scriptId(w, node.id, s.id),
        name: s.name,
        operationCount: s.step_count,
      })),
    ],
  };
}

function treeFolders(nodes: FolderTreeDto[]): FolderTreeDto[] {
  return nodes.flatMap((n) => [n, ...treeFolders(n.children)]);
}

// ---- queries ------------------------------------------------------------------------------------

export function toBackendQuery(model: GridQuery) {
  return {
    offset: model.offset,
    limit: model.limit,
    sort: (model.sort ?? []).map((k) => ({ field: k.column, direction: k.direction })),
    search: model.search ?? null,
    filter_group: model.filters ?? null,
    columns: model.columns ?? null,
  };
}

export interface LineageGraph {
  tableId: string;
  /** A node of a table of the folder also carries the reference that opens it. */
  nodes: { id: string; kind: "table" | "operation" | "script" | "file"; label: string; table?: TableRef }[];
  edges: { from: string; to: string }[];
}

function camel(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(camel);
  if (typeof value !== "object" || value === null) return value;
  return Object.fromEntries(
    Object.entries(value).map(([k, v]) => [
      k.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase()),
      camel(v),
    ]),
  );
}

export const api = {
  tessra: {
    /** Runs the commands, then refreshes what their replies say changed. */
    async run(request: RunRequest) {
      let changes: RunChanges | undefined;
      try {
        const r = await tessra.run(request);
        changes = { announced: r.announced };
        return r;
      } finally {
        void refreshAfterRun(changes);
      }
    },
  },

  workspaces: {
    async list() {
      return list((await desktopApi.listWorkspaces()).map(toWorkspace));
    },
    async create(input: { name: string; description?: string | null }): Promise<Workspace> {
      return toWorkspace(await desktopApi.createWorkspace(input.name, input.description ?? null));
    },
    async get(id: string): Promise<Workspace> {
      return toWorkspace(await desktopApi.getWorkspace(id));
    },
    async tree(id: string): Promise<TreeNode[]> {
      return (await desktopApi.workspaceTree(id)).map(toTreeNode);
    },
    async recent() {
      return list<
        | { id: string; name: string; kind: "table"; table: TableRef; openedAt: string }
        | { id: string; name: string; kind: "script"; openedAt: string }
      >([]);
    },
  },

  folders: {
    async get(id: string) {
      const scope = parseFolderId(id);
      const [folder, tables, scripts, folders] = await Promise.all([
        desktopApi.getFolder(scope),
        desktopApi.listTableInfos(scope),
        desktopApi.listScripts(scope),
        desktopApi.listFolders(scope.workspace_id),
      ]);
      return {
        ...toFolder(folder),
        tables: tables.map((t) => keepTypes(toTable(scope, t))),
        scripts: scripts.map((s) => summary(scope, s)),
        children: folders.filter((f) => f.parent_id === scope.folder_id).map(toFolder),
      };
    },
    async create(input: { workspaceId: string; name: string; parentId: string | null }): Promise<Folder> {
      const parent = input.parentId === null ? null : parseFolderId(input.parentId).folder_id;
      return toFolder(await desktopApi.createFolder(input.workspaceId, input.name, parent));
    },
    async update(id: string, change: { name?: string; parentId?: string | null }): Promise<Folder> {
      const scope = parseFolderId(id);
      if (change.name !== undefined) throw notYetAvailable("G-FOLDER-RENAME", "Rename a folder");
      if (change.parentId === undefined) throw notYetAvailable("G-FOLDER-RENAME", "Update folder properties");
      const parent = change.parentId === null ? null : parseFolderId(change.parentId).folder_id;
      return toFolder(await desktopApi.moveFolder(scope, parent));
    },
    async remove(id: string): Promise<void> {
      await desktopApi.deleteFolder(parseFolderId(id));
    },
  },

  tables: {
    async list(filter: { folderId?: string; workspaceId?: string }) {
      if (filter.folderId) {
        let scope: Scope;
        try {
          scope = parseFolderId(filter.folderId);
        } catch {
          return list<StoredTable>([]);
        }
        return list((await desktopApi.listTableInfos(scope)).map((t) => keepTypes(toTable(scope, t))));
      }
      if (filter.workspaceId) {
        const tree = await desktopApi.workspaceTree(filter.workspaceId);
        return list(
          treeFolders(tree).flatMap((f) =>
            f.tables.map((t) => keepTypes(toTable({ workspace_id: f.workspace_id, folder_id: f.id }, t))),
          ),
        );
      }
      return list<StoredTable>([]);
    },
    async get(ref: TableRef): Promise<StoredTable> {
      const scope = scopeOf(ref);
      const table = ref.id;
      if (ref.kind === "result") {
        const [meta, results] = await Promise.all([
          desktopApi.tableMeta(scope, table),
          desktopApi.listResults(scope),
        ]);
        const entry = results.find((r) => r.table === table);
        return keepTypes(toSessionResult(scope, meta, entry?.label, entry?.command, entry?.group_column));
      }
      return keepTypes(toTable(scope, await desktopApi.tableInfo(scope, table)));
    },
    async update(
      ref: TableRef,
      change: { name?: string; description?: string; tags?: string[]; folderId?: string },
    ) {
      const scope = scopeOf(ref);
      if (ref.kind === "result") {
        throw new ApiError(
          422,
          "VALIDATION_FAILED",
          "Session results can't be edited. Save the result as a table first.",
        );
      }
      if (change.folderId !== undefined && change.folderId !== folderKeyOf(scope)) {
        throw notYetAvailable("G-TABLE-MOVE", "Move a table to another folder");
      }
      const info = await desktopApi.updateTable(scope, ref.id, {
        name: change.name ?? null,
        description: change.description ?? null,
        tags: change.tags ?? null,
      });
      dropTypes(ref);
      return toTable(scope, info);
    },
    async checkColumnType(ref: TableRef, change: { column: string; type: ColumnType; dateFormat?: string }) {
      const { table, scope } = changeable(ref);
      const r = await desktopApi.checkColumnType(
        scope,
        table,
        change.column,
        columnTypeToKind(change.type),
        formatFor(change),
      );
      return {
        invalidCount: r.invalid_count,
        examples: r.examples as unknown[],
        preview: r.preview as unknown[],
        roundedCount: r.rounded_count,
        leadingZeroCount: r.leading_zero_count,
      };
    },
    async changeColumnType(ref: TableRef, change: { column: string; type: ColumnType; dateFormat?: string }) {
      const { table, scope } = changeable(ref);
      const info = await desktopApi.changeColumnType(
        scope,
        table,
        change.column,
        columnTypeToKind(change.type),
        formatFor(change),
      );
      dropTypes(ref);
      return keepTypes(toTable(scope, info));
    },
    async renameColumn(ref: TableRef, column: string, newName: string) {
      const { table, scope } = changeable(ref);
      const info = await desktopApi.renameColumn(scope, table, column, newName);
      dropTypes(ref);
      return keepTypes(toTable(scope, info));
    },
    async remove(ref: TableRef): Promise<void> {
      const scope = scopeOf(ref);
      if (ref.kind === "result") await desktopApi.deleteResult(scope, ref.id);
      else await desktopApi.deleteTable(scope, ref.id);
      dropTypes(ref);
    },
    async schema(ref: TableRef) {
      const t = await api.tables.get(ref);
      return t.columns.map((c) => ({
        ...c,
        nullCount: 0,
        distinctCount: 0,
        uniquenessPct: 0,
        sampleValues: [] as unknown[],
      }));
    },
    async profile(ref: TableRef, options: { refresh?: boolean } = {}) {
      const id = tableKey(ref);
      const reply = (await desktopApi.tableProfile(scopeOf(ref), ref.id, options.refresh ?? false)) as {
        generated_at?: unknown;
        row_count?: number;
        columns?: { name?: string; column?: string }[];
      };
      const profile = {
        tableId: id,
        generatedAt: reply.generated_at,
        rowCount: reply.row_count,
        columns: (reply.columns ?? []).map((c) => ({
          columnId: `col_${id}_${c.name ?? c.column ?? ""}`,
          ...(camel(c) as object),
        })),
      };
      return { status: "ready" as const, profile };
    },
    async lineage(ref: TableRef): Promise<LineageGraph> {
      const id = tableKey(ref);
      const scope = scopeOf(ref);
      const table = ref.id;
      if (ref.kind === "result") {
        const results = await desktopApi.listResults(scope);
        const r = results.find((x) => x.table === table);
        const graph: LineageGraph = {
          tableId: id,
          nodes: [{ id, kind: "table", label: r?.label || table, table: ref }],
          edges: [],
        };
        if (r) {
          const src = `table:${r.source ?? ""}`;
          const op = `op:${table}`;
          graph.nodes.push(
            { id: src, kind: "table", label: r.source ?? "" },
            { id: op, kind: "operation", label: r.command ?? "" },
          );
          graph.edges.push({ from: src, to: op }, { from: op, to: id });
        }
        return graph;
      }
      const infos = await desktopApi.listTableInfos(scope);
      const info = infos.find((t) => t.id === table) ?? infos.find((t) => t.name === table);
      if (!info) throw new ApiError(404, "NOT_FOUND", "That table no longer exists.");
      const selfRef = tableRef(scope, info.id);
      const self = tableKey(selfRef);
      const graph: LineageGraph = {
        tableId: self,
        nodes: [{ id: self, kind: "table", label: info.name, table: selfRef }],
        edges: [],
      };
      const s = info.source;
      if (s.kind === "import" && s.file) {
        const file = `file:${s.file}`;
        graph.nodes.push({ id: file, kind: "file", label: s.file.split(/[/\\]/).pop() ?? s.file });
        graph.edges.push({ from: file, to: self });
      } else if ((s.kind === "command" || s.kind === "result") && s.table) {
        const named = infos.find((t) => t.name.toLowerCase() === s.table!.toLowerCase());
        const source = named ? tableRef(scope, named.id) : undefined;
        const src = source ? tableKey(source) : `table:${s.table}`;
        graph.nodes.push(
          source
            ? { id: src, kind: "table", label: s.table, table: source }
            : { id: src, kind: "table", label: s.table },
        );
        if (s.command) {
          const op = `op:${info.id}`;
          graph.nodes.push({ id: op, kind: "operation", label: s.command });
          graph.edges.push({ from: src, to: op }, { from: op, to: self });
        } else {
          graph.edges.push({ from: src, to: self });
        }
      }
      return graph;
    },
    async scripts(ref: TableRef) {
      const id = tableKey(ref);
      const workspace_id = ref.workspace;
      const tree = await desktopApi.workspaceTree(workspace_id);
      return treeFolders(tree).flatMap((f) =>
        f.scripts
          .filter((s) => s.table_ids.includes(id))
          .map((s) => summary({ workspace_id, folder_id: f.id }, s)),
      );
    },
    async query(ref: TableRef, model: GridQuery, signal?: AbortSignal) {
      if (signal?.aborted) throw aborted("Request aborted");
      const key = tableKey(ref);
      const started = performance.now();
      const [types, reply] = await Promise.all([
        columnTypes.get(key) ??
          api.tables.get(ref).then(() => columnTypes.get(key) ?? new Map<string, ColumnType>()),
        withOperationId(signal, (opId) =>
          desktopApi.executeQuery(scopeOf(ref), ref.id, toBackendQuery(model), opId),
        ),
      ]);
      if (signal?.aborted) throw aborted("Request aborted");
      return {
        rows: toQueryRows(reply, types),
        totalRows: reply.total_count,
        offset: model.offset,
        limit: model.limit,
        columns: reply.columns,
        durationMs: Math.round(performance.now() - started),
      };
    },
    async distinct(
      ref: TableRef,
      options: { column: string; search?: string; limit?: number },
      signal?: AbortSignal,
    ) {
      const reply = await withOperationId(signal, (opId) =>
        desktopApi.distinctValues(
          scopeOf(ref),
          ref.id,
          options.column,
          { search: options.search, limit: options.limit },
          opId,
        ),
      );
      const type = columnTypes.get(tableKey(ref))?.get(options.column) ?? "string";
      return { values: reply.values.map((v) => typedCell(v, type)), truncated: reply.truncated };
    },
    importTable: () =>
      Promise.reject(
        notUsedByDesktop("Two-phase table import", "use the staged import or createTableFromRows"),
      ),
    appendRows: () =>
      Promise.reject(
        notUsedByDesktop("Appending NDJSON rows", "use the staged import or createTableFromRows"),
      ),
    displayRows: () =>
      Promise.reject(notUsedByDesktop("Streaming every row by table name", "page with tables.query")),
  },

  scripts: {
    async list(filter: { folderId?: string; workspaceId?: string }) {
      if (filter.folderId) {
        const scope = parseFolderId(filter.folderId);
        return list((await desktopApi.listScripts(scope)).map((s) => summary(scope, s)));
      }
      if (filter.workspaceId) {
        const folders = await desktopApi.listFolders(filter.workspaceId);
        const per = await Promise.all(
          folders.map(async (f) => {
            const scope = { workspace_id: f.workspace_id, folder_id: f.id };
            return (await desktopApi.listScripts(scope)).map((s) => summary(scope, s));
          }),
        );
        return list(per.flat());
      }
      return list<ReturnType<typeof summary>>([]);
    },
    async get(id: string): Promise<Script> {
      const { script, ...scope } = parseScriptId(id);
      return readScript(scope, await desktopApi.getScript(scope, script));
    },
    async create(input: ScriptInput): Promise<Script> {
      const scope = parseFolderId(input.folderId);
      return readScript(scope, await desktopApi.saveScript(scope, scriptSave(input, false)));
    },
    async update(input: ScriptInput & { id: string }): Promise<Script> {
      const old = parseScriptId(input.id);
      const target = parseFolderId(input.folderId);
      if (old.workspace_id === target.workspace_id && old.folder_id === target.folder_id) {
        return readScript(target, await desktopApi.saveScript(target, scriptSave(input, true)));
      }
      const oldScope = { workspace_id: old.workspace_id, folder_id: old.folder_id };
      const stored = await desktopApi.getScript(oldScope, old.script);
      if (stored.version !== input.version) {
        throw new ApiError(
          409,
          "CONFLICT",
          `Script was modified elsewhere (saved v${stored.version}, yours v${input.version}). Reopen it to get the latest version.`,
        );
      }
      const copy = readScript(target, await desktopApi.saveScript(target, scriptSave(input, false)));
      await desktopApi.deleteScript(oldScope, old.script);
      executionMemory.repoint(input.id, copy.id);
      return copy;
    },
    async remove(id: string): Promise<void> {
      const { script, ...scope } = parseScriptId(id);
      await desktopApi.deleteScript(scope, script);
    },
    async executions(id: string) {
      return list(executionMemory.forScript(id));
    },
    async execute(id: string) {
      const changes: RunChanges = { announced: false };
      try {
        return await executeScript(await api.scripts.get(id), changes);
      } finally {
        void refreshAfterRun(changes);
      }
    },
    runQuery: () =>
      Promise.reject(notUsedByDesktop("Operation jobs", "operations run as commands through run_command")),
    executeRaw: () =>
      Promise.reject(notUsedByDesktop("Operation jobs", "operations run as commands through run_command")),
  },

  executions: {
    async get(id: string) {
      const e = executionMemory.get(id);
      if (!e) throw notYetAvailable("G-EXECUTIONS", "Execution details");
      return e;
    },
    async list(filter: { scriptId?: string; limit?: number }) {
      if (!filter.scriptId) return list<ExecutionRecord>([]);
      return list(executionMemory.forScript(filter.scriptId).slice(0, filter.limit ?? MAX_EXECUTIONS));
    },
    cancel: () => Promise.reject(notYetAvailable("G-EXECUTIONS", "Cancel a run")),
    result: () => Promise.reject(notYetAvailable("G-EXECUTIONS", "Execution results")),
  },

  operations: {
    create: () =>
      Promise.reject(notUsedByDesktop("Operation jobs", "operations run as commands through run_command")),
    get: () =>
      Promise.reject(notUsedByDesktop("Operation records", "operations run as commands through run_command")),
    validate: async () => ({ ok: true as const, issues: [] as unknown[] }),
  },

  imports: {
    upload: () =>
      Promise.reject(
        notUsedByDesktop("Two-phase table import", "use the staged import or createTableFromRows"),
      ),
    preview: () =>
      Promise.reject(
        notUsedByDesktop("Two-phase table import", "use the staged import or createTableFromRows"),
      ),
    create: () =>
      Promise.reject(
        notUsedByDesktop("Two-phase table import", "use the staged import or createTableFromRows"),
      ),
  },

  jobs: {
    active: async () => list<never>([]),
    get: () => Promise.reject(notYetAvailable("G-JOBS", "Job details")),
    cancel: () => Promise.reject(notYetAvailable("G-JOBS", "Cancel a job")),
  },

  exports: {
    async toFile(
      ref: TableRef,
      request: {
        path: string;
        format: string;
        query?: GridQuery;
        recordNumbers?: number[] | null;
        headers?: string[] | null;
        delimiter?: string | null;
        includeHeader?: boolean;
        guardFormulas?: boolean;
      },
    ) {
      return desktopApi.exportTable(scopeOf(ref), ref.id, {
        path: request.path,
        format: request.format,
        query: toBackendQuery({ ...(request.query ?? {}), offset: 0, limit: 0 }),
        record_numbers: request.recordNumbers ?? null,
        headers: request.headers ?? null,
        delimiter: request.delimiter ?? null,
        include_header: request.includeHeader ?? true,
        guard_formulas: request.guardFormulas ?? true,
      });
    },
    cancel: () => desktopApi.cancelExport(),
    onProgress: desktopEvents.onExportProgress,
  },

  activity: {
    async list(filter: {
      workspaceId: string;
      limit?: number;
    }): Promise<{ items: ActivityEntry[]; total: number }> {
      const limit = filter.limit ?? 50;
      const folders = await desktopApi.listFolders(filter.workspaceId);
      const per = await Promise.all(
        folders.map((f) => {
          const scope = { workspace_id: f.workspace_id, folder_id: f.id };
          // The log names tables by catalogue id and results by reference: the history shows their names.
          const named = Promise.all([
            desktopApi.listTableInfos(scope).catch(() => []),
            desktopApi.listResults(scope).catch(() => []),
          ]).then(([tables, results]) => logNames(tables, results));
          return Promise.all([desktopApi.commandHistory(scope, limit), named])
            .then(([entries, names]) =>
              entries.map((e): ActivityEntry => {
                let at: string;
                try {
                  at = engineTimestampToIso(e.at);
                } catch {
                  at = new Date().toISOString();
                }
                const summaryText = `${names.ref(e.input)} — ${e.ok ? names.output(e.output ?? "", e.labels) : (e.output ?? "")}`;
                return {
                  id: logEntryRef(scope, e.id),
                  workspaceId: f.workspace_id,
                  at,
                  actorId: "local",
                  kind: "operation",
                  summary: e.ok ? summaryText : `Failed: ${summaryText}`,
                };
              }),
            )
            .catch(() => [] as ActivityEntry[]);
        }),
      );
      const items = per
        .flat()
        .sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0))
        .slice(0, limit);
      return list(items);
    },
  },

  results: {
    async list(workspaceId: string) {
      const folders = await desktopApi.listFolders(workspaceId);
      const per = await Promise.all(
        folders.map(async (f) => {
          const scope = { workspace_id: f.workspace_id, folder_id: f.id };
          const [results, variables] = await Promise.all([
            desktopApi.listResults(scope).catch(() => []),
            desktopApi.getVariables(scope).catch(() => []),
          ]);
          return {
            folderId: folderId(f.workspace_id, f.id),
            folderName: f.name,
            results: results.map((r) => ({
              ref: tableRef(scope, r.table),
              label: r.label,
              command: r.command,
              source: r.source,
              rowCount: r.row_count,
              createdAt: (() => {
                try {
                  return engineTimestampToIso(r.created_at);
                } catch {
                  return new Date().toISOString();
                }
              })(),
            })),
            variables,
          };
        }),
      );
      return per.filter((f) => f.results.length > 0 || f.variables.length > 0);
    },
    async save(ref: TableRef, name: string): Promise<StoredTable> {
      if (ref.kind !== "result")
        throw new ApiError(422, "VALIDATION_FAILED", `'${tableKey(ref)}' is not a session result.`);
      const scope = scopeOf(ref);
      const meta = await desktopApi.saveResult(scope, ref.id, name.trim());
      return keepTypes(toTable(scope, await desktopApi.tableInfo(scope, meta.table)));
    },
  },
};

/** How the history names what a folder's log refers to: tables, session results and variables. */
function logNames(
  tables: { id: string; name: string }[],
  results: { table: string; label: string | null }[],
) {
  const names = new Map<string, string>(tables.map((t) => [t.id, t.name]));
  for (const r of results) {
    names.set(r.table, r.label || `Result ${r.table.replace(/^_results\.r_/, "")}`);
  }
  const ref = (text: string) => names.get(text) ?? text;
  // Scalars are logged as "TOTAL1 = 6256732348.94, COUNT1 = 5".
  const scalar = /([A-Za-z_]\w*) = (.*?)(?=, [A-Za-z_]\w* = |$)/g;
  // Each entry carries its variables' labels; an entry logged before they were kept names them.
  const output = (text: string, labels?: Record<string, string>) =>
    /^[A-Za-z_]\w* = /.test(text)
      ? [...text.matchAll(scalar)]
          .map(([, name, value]) => `${labels?.[name] || name} = ${formatNumberText(value)}`)
          .join(", ")
      : ref(text);
  return { ref, output };
}

function summary(scope: Scope, s: ScriptInfoDto) {
  const last = executionMemory.newest(scriptId(scope.workspace_id, scope.folder_id, s.id));
  return toScriptSummary(scope, s, last ? { id: last.id, status: last.status } : undefined);
}

function changeable(ref: TableRef) {
  if (ref.kind === "result") {
    throw new ApiError(
      422,
      "VALIDATION_FAILED",
      "Session results can't be changed. Save the result as a table first.",
    );
  }
  return { scope: scopeOf(ref), table: ref.id };
}

function formatFor(change: { type: ColumnType; dateFormat?: string }): string | null {
  return isDateType(change.type) && change.dateFormat ? toStrftime(change.dateFormat) : null;
}
