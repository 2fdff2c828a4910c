// The export dialog's rules: the proposed file name, what a scope exports and how many sheets an
// Excel file needs.
import type { ColumnModel } from "../../domain/columns";
import {
  conditionCount,
  type FilterGroup,
  type GridQuery,
  mergeGroups,
  type SortKey,
} from "../../domain/filters";

export type ExportFormat = "xlsx" | "csv" | "txt" | "json";
export type ExportScope = "all" | "filtered" | "selected";

export interface ExportConfig {
  format: ExportFormat;
  scopeKind: ExportScope;
  columns?: string[];
  delimiter: string;
  includeHeader: boolean;
  headerMode: "label" | "name";
  guardFormulas: boolean;
}

export const DEFAULT_EXPORT: ExportConfig = {
  format: "csv",
  scopeKind: "all",
  delimiter: ",",
  includeHeader: true,
  headerMode: "label",
  guardFormulas: true,
};

export const FORMATS: [ExportFormat, string, string][] = [
  ["xlsx", "Excel (.xlsx)", "Excel workbook"],
  ["csv", "CSV (.csv)", "CSV"],
  ["txt", "Text (.txt)", "Text"],
  ["json", "JSON (.json)", "JSON"],
];

export const EXCEL_ROWS = 1_048_576;

/** One sheet holds a header line and 1,048,575 rows. */
export const sheetsFor = (rows: number) => Math.max(1, Math.ceil(rows / (EXCEL_ROWS - 1)));

/** The table name made safe for a file name: blanks and characters file systems refuse become "_". */
export function exportFileName(name: string, format: ExportFormat): string {
  const base = name
    .trim()
    .replace(/[\s\\/:*?"<>|]+/g, "_")
    .replace(/_+/g, "_");
  return `${base || "export"}.${format}`;
}

export interface GridViewOfTab {
  filters?: FilterGroup;
  sort?: SortKey[];
  search?: string;
  headerFilters?: FilterGroup;
}

export const viewFilters = (v: GridViewOfTab) => mergeGroups(v.filters, v.headerFilters);

/** Whether the view narrows or orders anything; a search of blanks does not count. */
export const viewIsActive = (v: GridViewOfTab) =>
  conditionCount(viewFilters(v)) > 0 || (v.sort?.length ?? 0) > 0 || (v.search ?? "").trim() !== "";

export function estimatedRows(
  scope: ExportScope,
  tableRows: number,
  gridTotal: number | null | undefined,
  selected: number,
): number {
  if (scope === "selected") return selected;
  if (scope === "filtered") return gridTotal ?? tableRows;
  return tableRows;
}

/** The query the back end exports: the view's rows for "filtered" and "selected", every row otherwise. */
export function exportQuery(
  scope: ExportScope,
  view: GridViewOfTab,
  columns: string[],
): Omit<GridQuery, "offset" | "limit"> {
  const search = (view.search ?? "").trim();
  const filters = viewFilters(view);
  return {
    columns,
    ...(scope !== "all" && filters ? { filters } : {}),
    ...(scope !== "all" && view.sort?.length ? { sort: view.sort } : {}),
    ...(scope !== "all" && search ? { search } : {}),
  };
}

/** The chosen columns in table order; none chosen means every column. */
export function exportColumns(all: ColumnModel[], chosen: string[] | undefined): ColumnModel[] {
  if (!chosen || chosen.length === 0) return all;
  return all.filter((c) => chosen.includes(c.name));
}

/** Record numbers of the selected rows that are positive integers. */
export const recordNumbers = (rows: Record<string, unknown>[]) =>
  rows.map((r) => r._row).filter((n): n is number => typeof n === "number" && Number.isInteger(n) && n > 0);
