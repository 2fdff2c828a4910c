// The tab an address names with its "tab" parameter.
import { parseTabKey } from "../domain/stores/tabs";

const PROVISIONAL_TITLE = { table: "Table", script: "Script", preview: "Preview", result: "Result" } as const;

/** The tab the address names, as a store target; undefined for anything else. */
export function tabFromAddress(search: string) {
  const key = new URLSearchParams(search).get("tab");
  const parsed = key ? parseTabKey(key) : undefined;
  if (!parsed || parsed.id === "") return undefined;
  const title = PROVISIONAL_TITLE[parsed.kind];
  switch (parsed.kind) {
    case "table":
      return { kind: "table" as const, tableId: parsed.id, title };
    case "script":
      return { kind: "script" as const, scriptId: parsed.id, title };
    case "preview":
      return { kind: "preview" as const, previewId: parsed.id, title };
    default:
      return undefined;
  }
}
