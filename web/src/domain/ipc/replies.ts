// What every back-end command answers, written once: one schema per command, and the reply types
// inferred from them. Objects are strict, so a key the back end adds or drops shows up as a mismatch
// rather than passing unseen. `checkReply` holds a reply against its command's schema; the client
// does so in development, and the tests that drive the real back end do so for every reply.
import { z } from "zod";

const count = z.number().int().nonnegative();
const integer = z.number().int();
const text = z.string();
const maybeText = z.string().nullable();
/** A double as JSON carries it: a value the engine could not give (NaN) arrives as null. */
const real = z.number().nullable();

// ---- workspaces and folders -----------------------------------------------------------------------

export const workspaceReply = z.strictObject({
  id: text,
  name: text,
  description: maybeText,
  created_at: count,
  modified_at: count,
  path: text,
  folder_count: count,
});

export const folderReply = z.strictObject({
  id: text,
  name: text,
  workspace_id: text,
  parent_id: maybeText,
  path: text,
  created_at: count,
  table_count: count,
});

// ---- tables ------------------------------------------------------------------------------------------

export const columnInfoReply = z.strictObject({ name: text, sql_type: text });

export const tableSourceReply = z.strictObject({
  kind: text,
  file: maybeText,
  table: maybeText,
  command: maybeText,
  /** The column that numbers duplicate groups, for a table a command made with one. */
  group_column: maybeText,
});

export const tableInfoReply = z.strictObject({
  id: text,
  name: text,
  row_count: count,
  columns: z.array(columnInfoReply),
  description: maybeText,
  tags: z.array(text),
  original_name: maybeText,
  source: tableSourceReply,
  created_at: count.nullable(),
  updated_at: count.nullable(),
});

export const tableMetaReply = z.strictObject({
  table: text,
  row_count: count,
  columns: z.array(columnInfoReply),
});

// ---- scripts -------------------------------------------------------------------------------------------

export const scriptInfoReply = z.strictObject({
  id: text,
  name: text,
  description: maybeText,
  step_count: count,
  table_ids: z.array(text),
  version: integer,
  created_at: integer,
  updated_at: integer,
});

export const scriptReply = scriptInfoReply.extend({ body: text });

const folderTreeFields = folderReply.extend({
  tables: z.array(tableInfoReply),
  scripts: z.array(scriptInfoReply),
});
export type FolderTreeReply = z.infer<typeof folderTreeFields> & { children: FolderTreeReply[] };
export const folderTreeReply: z.ZodType<FolderTreeReply> = folderTreeFields.extend({
  get children() {
    return z.array(folderTreeReply);
  },
});

// ---- grid, columns and profiles -------------------------------------------------------------------

export const queryResultReply = z.strictObject({
  rows: z.array(z.array(maybeText)),
  total_count: count,
  columns: z.array(text),
  record_numbers: z.array(count),
});

export const distinctValuesReply = z.strictObject({ values: z.array(text), truncated: z.boolean() });

export const columnCheckReply = z.strictObject({
  invalid_count: count,
  examples: z.array(text),
  preview: z.array(z.tuple([text, maybeText])),
  rounded_count: count,
  leading_zero_count: count,
  sample_rows: count.nullable(),
});

const numericProfile = z.strictObject({
  column: text,
  kind: z.literal("numeric"),
  count,
  null_count: count,
  mean: real,
  median: real,
  min: real,
  max: real,
  std_dev: real,
  sum: real,
  zero_count: count,
  negative_count: count,
  histogram: z.array(z.strictObject({ bin_start: real, bin_end: real, count })),
});
const categoricalProfile = z.strictObject({
  column: text,
  kind: z.literal("categorical"),
  count,
  null_count: count,
  distinct_count: count,
  top_values: z.array(z.strictObject({ value: text, count, pct: real })),
});
const dateProfile = z.strictObject({
  column: text,
  kind: z.literal("date"),
  count,
  null_count: count,
  min: text,
  max: text,
  by_month: z.array(z.strictObject({ month: text, count })),
});
const booleanProfile = z.strictObject({
  column: text,
  kind: z.literal("boolean"),
  true_count: count,
  false_count: count,
  null_count: count,
});
export const tableProfileReply = z.strictObject({
  table: text,
  generated_at: count,
  row_count: count,
  columns: z.array(
    z.discriminatedUnion("kind", [numericProfile, categoricalProfile, dateProfile, booleanProfile]),
  ),
});

// ---- import and export ------------------------------------------------------------------------------

export const stagedColumnReply = z.strictObject({
  source: text,
  suggested_name: text,
  suggested_kind: text,
  suggested_format: maybeText,
  samples: z.array(text),
  blank_count: count,
  excel_error_count: count,
  original_name: maybeText,
});

export const readAsReply = z.strictObject({
  delimiter: maybeText,
  quote: maybeText,
  encoding: maybeText,
  skip_rows: count,
  header: z.boolean(),
  decimal_separator: text,
});

export const stagedImportReply = z.strictObject({
  staging_id: text,
  file_path: text,
  sheet: maybeText,
  row_count: count,
  suggested_table: text,
  columns: z.array(stagedColumnReply),
  read_as: readAsReply,
});

export const stagedPreviewReply = z.strictObject({
  columns: z.array(text),
  rows: z.array(z.array(maybeText)),
});

export const committedImportReply = tableMetaReply.extend({
  blanked: z.array(z.strictObject({ column: text, count })),
});

export const exportReply = z.strictObject({
  path: text,
  rows: count,
  sheets: count,
  truncated_cells: count,
});

// ---- command runs ----------------------------------------------------------------------------------

export const varInfoReply = z.strictObject({ name: text, value: text, kind: text });

export const tableOutcomeReply = z.strictObject({
  kind: z.literal("table"),
  table: text,
  /** The result's catalogue id when it is a stored table; null for a session result. */
  table_id: maybeText,
  meta: tableMetaReply,
  permanent: z.boolean(),
  label: text,
  /** The column that numbers the result's duplicate groups (DUPLICATES), or null. */
  group_column: maybeText,
});

export const scalarItemReply = z.strictObject({ var: text, label: text, value: maybeText });

export const scalarsOutcomeReply = z.strictObject({
  kind: z.literal("scalars"),
  items: z.array(scalarItemReply),
});

export const runReply = z.strictObject({
  command: text,
  input: text,
  outcome: z.discriminatedUnion("kind", [tableOutcomeReply, scalarsOutcomeReply]),
  sql: text,
  duration_ms: count,
  log_id: integer,
  variables: z.array(varInfoReply),
});

/** The error a run answers with: the message and where in the text it lies. */
export const runErrorReply = z.strictObject({ message: text, start: count, end: count });

export const resultInfoReply = z.strictObject({
  table: text,
  label: text,
  command: text,
  source: text,
  row_count: count,
  created_at: text,
  group_column: maybeText,
});

export const logEntryReply = z.strictObject({
  id: integer,
  at: text,
  command: text,
  input: text,
  ok: z.boolean(),
  output: text,
  row_count: integer.nullable(),
  duration_ms: integer,
  sql: text,
  /** What the entry's variables mean ({"TOTAL1": "Total of Amount"}); absent in older logs. */
  labels: z.record(text, text).optional(),
});

// ---- every command -------------------------------------------------------------------------------

const nothing = z.null();
const done = z.boolean();

export const replySchemas = {
  list_workspaces: z.array(workspaceReply),
  get_workspace: workspaceReply,
  create_workspace: workspaceReply,
  delete_workspace: nothing,
  workspace_tree: z.array(folderTreeReply),
  list_folders: z.array(folderReply),
  get_folder: folderReply,
  create_folder: folderReply,
  move_folder: folderReply,
  delete_folder: nothing,
  list_scripts: z.array(scriptInfoReply),
  get_script: scriptReply,
  save_script: scriptReply,
  delete_script: nothing,
  list_tables: z.array(text),
  list_table_infos: z.array(tableInfoReply),
  table_info: tableInfoReply,
  table_meta: tableMetaReply,
  update_table: tableInfoReply,
  delete_table: nothing,
  rename_column: tableInfoReply,
  check_column_type: columnCheckReply,
  change_column_type: tableInfoReply,
  execute_query: queryResultReply,
  distinct_values: distinctValuesReply,
  table_profile: tableProfileReply,
  create_table_from_rows: tableMetaReply,
  list_sheets: z.array(text),
  stage_import: stagedImportReply,
  preview_import: stagedPreviewReply,
  check_import_column: columnCheckReply,
  commit_import: committedImportReply,
  discard_import: nothing,
  cancel_import: done,
  import_file_to_folder: tableMetaReply,
  export_table: exportReply,
  cancel_export: done,
  run_command: runReply,
  list_results: z.array(resultInfoReply),
  save_result: tableMetaReply,
  delete_result: nothing,
  command_history: z.array(logEntryReply),
  get_variables: z.array(varInfoReply),
  cancel_operation: done,
} as const;

export type Command = keyof typeof replySchemas;
export type Reply<C extends Command> = z.infer<(typeof replySchemas)[C]>;

export type WorkspaceDto = z.infer<typeof workspaceReply>;
export type FolderDto = z.infer<typeof folderReply>;
export type ColumnInfoDto = z.infer<typeof columnInfoReply>;
export type TableSourceDto = z.infer<typeof tableSourceReply>;
export type TableInfoDto = z.infer<typeof tableInfoReply>;
export type TableMetaDto = z.infer<typeof tableMetaReply>;
export type ScriptInfoDto = z.infer<typeof scriptInfoReply>;
export type ScriptDto = z.infer<typeof scriptReply>;
export type FolderTreeDto = FolderTreeReply;
export type ResultInfoDto = z.infer<typeof resultInfoReply>;
export type LogEntryDto = z.infer<typeof logEntryReply>;
export type VarInfoDto = z.infer<typeof varInfoReply>;
export type QueryResultDto = z.infer<typeof queryResultReply>;
export type ColumnCheckDto = z.infer<typeof columnCheckReply>;
export type StagedImportDto = z.infer<typeof stagedImportReply>;
export type StagedPreviewDto = z.infer<typeof stagedPreviewReply>;
export type CommittedImportDto = z.infer<typeof committedImportReply>;
export type TableProfileDto = z.infer<typeof tableProfileReply>;
export type ExportDto = z.infer<typeof exportReply>;
export type RunReplyDto = z.infer<typeof runReply>;

/** A reply that is not what its command answers: the command, and what differs, path by path. */
export class ReplyShapeError extends Error {
  constructor(
    readonly command: string,
    readonly issues: string,
  ) {
    super(`The reply of "${command}" is not in the shape the interface expects:\n${issues}`);
    this.name = "ReplyShapeError";
  }
}

const isCommand = (cmd: string): cmd is Command => Object.hasOwn(replySchemas, cmd);

/**
 * Holds a reply against its command's schema and throws `ReplyShapeError` when they differ; a failed
 * run's error value is held against the run's error shape when `failed` is set. A command without a
 * schema is itself a mismatch.
 */
export function checkReply(cmd: string, value: unknown, failed = false): void {
  if (!isCommand(cmd)) throw new ReplyShapeError(cmd, "no reply shape is declared for this command");
  if (failed) {
    // Every failure is a message; a run's is positioned in its text once the text has been read.
    const positioned = cmd === "run_command" && typeof value === "object" && value !== null;
    const schema = positioned ? runErrorReply : text;
    const parsed = schema.safeParse(value);
    if (!parsed.success) throw new ReplyShapeError(cmd, z.prettifyError(parsed.error));
    return;
  }
  const parsed = replySchemas[cmd].safeParse(value);
  if (!parsed.success) throw new ReplyShapeError(cmd, z.prettifyError(parsed.error));
}
