// Pivot command text, its layout summary and its checks. Placeholder until the pivot builder lands.
import type { InputTable, PivotConfig } from "./types";

/** The pivot command without its output target (the caller appends TO); undefined when it can't be written. */
export function pivotText(_config: PivotConfig, _table?: InputTable): string | undefined {
  return undefined;
}

/** The one-line layout summary that follows "Pivot " in a step list. */
export function pivotLayoutSummary(_config: PivotConfig): string {
  return "";
}

/** Validation messages; the table-aware ones only when the table is given. */
export function pivotIssues(_config: PivotConfig, _table?: InputTable): string[] {
  return [];
}
