// The tab an address names with its "tab" parameter.
import { readTableKey } from "../domain/ipc/ids";
import { parseTabKey } from "../domain/stores/tabs";

const PROVISIONAL_TITLE = { table: "Table", script: "Script", preview: "Preview", result: "Result" } as const;

/** The tab the address names, as a store target; undefined for anything else. */
export function tabFromAddress(search: string) {
  const key = new URLSearchParams(search).get("tab");
  const parsed = key ? parseTabKey(key) : undefined;
  if (!parsed || parsed.id === "") return undefined;
  const title = PROVISIONAL_TITLE[parsed.kind];
  switch (parsed.kind) {
    case "table": {
      const table = readTableKey(parsed.id);
      return table ? { kind: "table" as const, table, title } : undefined;
    }
    case "script":
      return { kind: "script" as const, scriptId: parsed.id, title };
    case "preview":
      return { kind: "preview" as const, previewId: parsed.id, title };
    default:
      return undefined;
  }
}
