// How the interface names folders, tables and scripts. A table is named by a `TableRef`; the text
// forms (the back end's ids joined by "/") exist only for what is stored or written in an address,
// and are made and read here alone.
import { ApiError } from "./errors";

export interface Scope {
  workspace_id: string;
  folder_id: string;
}
export interface ScriptScope extends Scope {
  script: string;
}

/** A stored table of a folder, or a session result of the folder's session. */
export type TableKind = "table" | "result";

export interface TableRef {
  readonly workspace: string;
  readonly folder: string;
  readonly kind: TableKind;
  /** A table's catalogue id (or its name, which the back end takes as well); a result's name. */
  readonly id: string;
}

export const isSessionResultName = (name: string) => /^_results\.r_\d+$/.test(name);

/** The reference to a table or session result of a folder; the kind follows from the name. */
export const tableRef = (scope: Scope, id: string): TableRef => ({
  workspace: scope.workspace_id,
  folder: scope.folder_id,
  kind: isSessionResultName(id) ? "result" : "table",
  id,
});

/** The folder a table lies in, as the back end's commands take it. */
export const scopeOf = (ref: TableRef): Scope => ({ workspace_id: ref.workspace, folder_id: ref.folder });

export const sameTable = (a: TableRef | null | undefined, b: TableRef | null | undefined) =>
  a === b || (!!a && !!b && a.workspace === b.workspace && a.folder === b.folder && a.id === b.id);

export const sameFolder = (a: Scope, b: Scope) =>
  a.workspace_id === b.workspace_id && a.folder_id === b.folder_id;

/** One entry of a folder's command log. */
export interface LogEntryRef {
  readonly workspace: string;
  readonly folder: string;
  readonly entry: number;
}

export const logEntryRef = (scope: Scope, entry: number): LogEntryRef => ({
  workspace: scope.workspace_id,
  folder: scope.folder_id,
  entry,
});

/** A result's name, or null for a stored table. */
export const resultNameOf = (ref: TableRef | null | undefined): string | null =>
  ref?.kind === "result" ? ref.id : null;

// ---- the text forms -----------------------------------------------------------------------------

export const folderId = (workspaceId: string, folder: string) => `${workspaceId}/${folder}`;
export const folderKeyOf = (scope: Scope) => folderId(scope.workspace_id, scope.folder_id);
/** The folder id of the folder that holds a table. */
export const folderOfTable = (ref: TableRef) => folderId(ref.workspace, ref.folder);
/** The text that a tab, an address, a preview or a saved step keeps for a table. */
export const tableKey = (ref: TableRef) => `${ref.workspace}/${ref.folder}/${ref.id}`;
/** The text a list keys a log entry by. */
export const logEntryKey = (ref: LogEntryRef) => `${ref.workspace}/${ref.folder}/log/${ref.entry}`;
export const scriptId = (workspaceId: string, folder: string, script: string) =>
  `${workspaceId}/${folder}/${script}`;

function exactParts(id: string, count: number): string[] | undefined {
  const parts = id.split("/");
  return parts.length === count && parts.every((p) => p !== "") ? parts : undefined;
}

export function parseFolderId(id: string): Scope {
  const parts = exactParts(id, 2);
  if (!parts) throw new ApiError(404, "NOT_FOUND", `'${id}' is not a folder in this workspace.`);
  return { workspace_id: parts[0], folder_id: parts[1] };
}

export function parseScriptId(id: string): ScriptScope {
  const parts = exactParts(id, 3);
  if (!parts) throw new ApiError(404, "NOT_FOUND", `'${id}' is not a script in this workspace.`);
  return { workspace_id: parts[0], folder_id: parts[1], script: parts[2] };
}

/** Reads a stored table text. The table part may itself hold "/" or "."; everything after the second "/" belongs to it. */
export function parseTableKey(text: string): TableRef {
  const first = text.indexOf("/");
  const second = first > 0 ? text.indexOf("/", first + 1) : -1;
  const folder = second > 0 ? text.slice(first + 1, second) : "";
  const table = second > 0 ? text.slice(second + 1) : "";
  if (first <= 0 || folder === "" || table === "") {
    throw new ApiError(404, "NOT_FOUND", `'${text}' is not a table in this workspace.`);
  }
  return tableRef({ workspace_id: text.slice(0, first), folder_id: folder }, table);
}

/** A stored table text read as a reference; undefined when it names no table. */
export function readTableKey(text: string | null | undefined): TableRef | undefined {
  if (!text) return undefined;
  try {
    return parseTableKey(text);
  } catch {
    return undefined;
  }
}
