// The interface names folders, tables and scripts by one text: the back end's ids joined by "/".
import { ApiError } from "./errors";

export interface Scope {
  workspace_id: string;
  folder_id: string;
}
export interface TableScope extends Scope {
  table: string;
}
export interface ScriptScope extends Scope {
  script: string;
}

export const folderId = (workspaceId: string, folder: string) => `${workspaceId}/${folder}`;
export const tableId = (workspaceId: string, folder: string, table: string) =>
  `${workspaceId}/${folder}/${table}`;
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

/** The table part may itself hold "/" or "."; everything after the second "/" belongs to it. */
export function parseTableId(id: string): TableScope {
  const first = id.indexOf("/");
  const second = first > 0 ? id.indexOf("/", first + 1) : -1;
  const folder = second > 0 ? id.slice(first + 1, second) : "";
  const table = second > 0 ? id.slice(second + 1) : "";
  if (first <= 0 || folder === "" || table === "") {
    throw new ApiError(404, "NOT_FOUND", `'${id}' is not a table in this workspace.`);
  }
  return { workspace_id: id.slice(0, first), folder_id: folder, table };
}

/** The folder id of the folder that holds a table or script id. */
export function folderOf(id: string): string {
  const s = parseTableId(id);
  return folderId(s.workspace_id, s.folder_id);
}

export const isSessionResultName = (name: string) => /^_results\.r_\d+$/.test(name);

export function isSessionResultId(id: string): boolean {
  try {
    return isSessionResultName(parseTableId(id).table);
  } catch {
    return false;
  }
}
