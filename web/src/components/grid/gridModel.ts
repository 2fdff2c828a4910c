import type { QueryClient } from "@tanstack/react-query";
// The grid's pure parts: header filters to a filter group, cell texts, the status line, copied CSV and
// the row styles of pivot and duplicate results.
import { type ColumnModel, isNumericType } from "../../domain/columns";
import { resultCommandWord } from "../../domain/commandWords";
import {
  type FilterGroup,
  type FilterRule,
  type FilterValue,
  type GridQuery,
  mergeGroups,
  type Operator,
  type SortKey,
} from "../../domain/filters";
import {
  formatDate,
  formatDateTime,
  formatDuration,
  formatFixed,
  formatInteger,
  formatMoney,
} from "../../domain/format";

export const NULL_TEXT = "∅";

// ---- header filters ---------------------------------------------------------------------------

/** The set filter's own model: which values are kept, and whether blanks are. */
export interface SetFilterModel {
  filterType: "set";
  mode: "in" | "notIn";
  values: FilterValue[];
  blanks: boolean;
  boolean?: boolean;
  text?: SimpleCondition;
}

export interface SimpleCondition {
  filterType?: string;
  type?: string;
  filter?: unknown;
  filterTo?: unknown;
  dateFrom?: string | null;
  dateTo?: string | null;
}

interface CombinedCondition {
  filterType?: string;
  operator?: "AND" | "OR";
  conditions?: SimpleCondition[];
}

export type HeaderFilter = SetFilterModel | SimpleCondition | CombinedCondition;

const CONDITION_OPERATORS: Record<string, Operator> = {
  equals: "eq",
  notEqual: "neq",
  contains: "contains",
  notContains: "notContains",
  startsWith: "startsWith",
  endsWith: "endsWith",
  greaterThan: "gt",
  greaterThanOrEqual: "gte",
  lessThan: "lt",
  lessThanOrEqual: "lte",
  inRange: "between",
  blank: "isNull",
  notBlank: "isNotNull",
};

type Entry = FilterRule | FilterGroup;

const isEmpty = (v: unknown) => v === undefined || v === null || v === "";
const keep = (v: unknown): FilterValue => (typeof v === "number" || typeof v === "boolean" ? v : String(v));

/** One condition of the number, date or text filters; undefined when it says nothing. */
export function mapCondition(column: string, c: SimpleCondition): FilterRule | undefined {
  const operator = c.type ? CONDITION_OPERATORS[c.type] : undefined;
  if (!operator) return undefined;
  if (operator === "isNull" || operator === "isNotNull") return { column, operator };
  if (c.filterType === "date") {
    const from = c.dateFrom ? c.dateFrom.slice(0, 10) : undefined;
    const to = c.dateTo ? c.dateTo.slice(0, 10) : undefined;
    if (operator === "between") return from && to ? { column, operator, values: [from, to] } : undefined;
    return from ? { column, operator, value: from } : undefined;
  }
  if (operator === "between") {
    return isEmpty(c.filter) || isEmpty(c.filterTo)
      ? undefined
      : { column, operator, values: [keep(c.filter), keep(c.filterTo)] };
  }
  return isEmpty(c.filter) ? undefined : { column, operator, value: keep(c.filter) };
}

function either(logic: "and" | "or", entries: Entry[]): Entry | undefined {
  if (entries.length === 0) return undefined;
  if (entries.length === 1) return entries[0];
  return { logic, conditions: entries };
}

function setFilterEntry(column: ColumnModel, m: SetFilterModel): Entry | undefined {
  let valuePart: Entry | undefined;
  if (column.type === "boolean") {
    const listed = new Set(m.values.map((v) => String(v)));
    const kept = [true, false].filter((b) =>
      m.mode === "in" ? listed.has(String(b)) : !listed.has(String(b)),
    );
    if (!(kept.length === 2 && m.blanks)) {
      const parts: Entry[] = kept.map((b) => ({ column: column.name, operator: b ? "isTrue" : "isFalse" }));
      if (m.blanks) parts.push({ column: column.name, operator: "isNull" });
      valuePart = either("or", parts);
    }
  } else if (m.mode === "in") {
    const parts: Entry[] = [];
    if (m.values.length > 0) parts.push({ column: column.name, operator: "in", values: m.values });
    if (m.blanks) parts.push({ column: column.name, operator: "isNull" });
    valuePart = either("or", parts);
  } else if (m.blanks) {
    valuePart =
      m.values.length > 0 ? { column: column.name, operator: "notIn", values: m.values } : undefined;
  } else {
    const parts: Entry[] = [];
    if (m.values.length > 0) parts.push({ column: column.name, operator: "notIn", values: m.values });
    parts.push({ column: column.name, operator: "isNotNull" });
    valuePart = either("and", parts);
  }
  const textPart =
    m.text && column.type !== "boolean"
      ? mapCondition(column.name, { ...m.text, filterType: "text" })
      : undefined;
  return either(
    "and",
    [valuePart, textPart].filter((e): e is Entry => e !== undefined),
  );
}

/** Whether a set filter's state filters nothing: everything kept, or nothing ticked at all. */
export function isNeutralSetFilter(m: SetFilterModel): boolean {
  const everything = m.mode === "notIn" && m.values.length === 0 && m.blanks && !m.text;
  const nothing = m.mode === "in" && m.values.length === 0 && !m.blanks && !m.text;
  return everything || nothing;
}

/** The grid's header filter model as one filter group; undefined when no column filters. */
export function headerFilterGroup(
  model: Record<string, HeaderFilter>,
  columns: ColumnModel[],
): FilterGroup | undefined {
  const entries: Entry[] = [];
  for (const [name, f] of Object.entries(model)) {
    const column = columns.find((c) => c.name === name);
    if (!column) continue;
    let entry: Entry | undefined;
    if (f.filterType === "set") {
      const set = f as SetFilterModel;
      entry = isNeutralSetFilter(set) ? undefined : setFilterEntry(column, set);
    } else if ("conditions" in f && Array.isArray(f.conditions)) {
      const mapped = f.conditions.map((c) =>
        mapCondition(name, { ...c, filterType: c.filterType ?? f.filterType }),
      );
      entry = either(
        f.operator === "OR" ? "or" : "and",
        mapped.filter((e): e is FilterRule => e !== undefined),
      );
    } else {
      entry = mapCondition(name, f as SimpleCondition);
    }
    if (entry) entries.push(entry);
  }
  if (entries.length === 0) return undefined;
  return { logic: "and", conditions: entries };
}

// ---- cell texts -------------------------------------------------------------------------------

/** A cell's text in en-GB; booleans and status badges are drawn by the renderer. */
export function cellText(value: unknown, column: Pick<ColumnModel, "type" | "format">): string {
  if (value === null || value === undefined) return NULL_TEXT;
  const n = typeof value === "number" ? value : Number(value);
  switch (column.type) {
    case "integer":
      return Number.isFinite(n) && value !== "" ? formatInteger(n) : String(value);
    case "decimal":
      return Number.isFinite(n) && value !== ""
        ? formatFixed(n, column.format?.decimals ?? 2, column.format?.minDecimals)
        : String(value);
    case "currency":
      return Number.isFinite(n) && value !== ""
        ? formatMoney(n, column.format?.currency ?? "USD", column.format?.decimals ?? 2)
        : String(value);
    case "date":
      return formatDate(value as string);
    case "datetime":
      return formatDateTime(value as string);
    case "boolean":
      return value === true ? "Yes" : value === false ? "No" : String(value);
    default:
      return String(value);
  }
}

export function defaultWidth(column: Pick<ColumnModel, "type" | "semantic">): number {
  if (isNumericType(column.type)) return 130;
  if (column.type === "date") return 110;
  if (column.type === "boolean") return 90;
  if (column.semantic === "id") return 140;
  return 160;
}

// ---- status line ------------------------------------------------------------------------------

export interface StatusInput {
  total: number | undefined;
  viewport?: { first: number; last: number };
  filterCount: number;
  sort: SortKey[];
  labels: Record<string, string>;
  selected: number;
  durationMs?: number;
}

/** The status line's items, left to right; the duration, when known, is the last. */
export function statusItems(s: StatusInput): string[] {
  const items: string[] = [];
  if (s.total === undefined || s.total < 0) items.push("Loading…");
  else if (s.total === 0) items.push("No rows");
  else if (s.viewport) {
    const last = Math.min(s.viewport.last + 1, s.total);
    items.push(
      `Showing ${formatInteger(s.viewport.first + 1)}–${formatInteger(last)} of ${formatInteger(s.total)}`,
    );
  } else items.push(`${formatInteger(s.total)} rows`);
  if (s.filterCount > 0) items.push(`${s.filterCount} filter${s.filterCount === 1 ? "" : "s"}`);
  if (s.sort.length > 0) {
    items.push(
      `sorted by ${s.sort.map((k) => `${s.labels[k.column] ?? k.column} ${k.direction === "asc" ? "↑" : "↓"}`).join(", ")}`,
    );
  }
  if (s.selected > 0) items.push(`${formatInteger(s.selected)} selected`);
  if (s.durationMs !== undefined) items.push(formatDuration(s.durationMs));
  return items;
}

// ---- copy -------------------------------------------------------------------------------------

/** One CSV field; a carriage return is quoted too, or a pasted value would split its row. */
export function csvField(value: unknown): string {
  if (value === null || value === undefined) return "";
  const text = typeof value === "object" ? JSON.stringify(value) : String(value);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function csvLines(header: string[], rows: unknown[][]): string {
  return [header, ...rows].map((r) => r.map(csvField).join(",")).join("\n");
}

// ---- pivot totals and duplicate groups --------------------------------------------------------

export function pivotRowTypeColumn(command: string | undefined, columns: string[]): string | undefined {
  if (resultCommandWord(command) !== "PIVOT") return undefined;
  return [...columns].reverse().find((c) => /^Row Type( \(\d+\))?$/.test(c));
}

export const GROUP_COLOURS = ["#3b82f6", "#f59e0b", "#10b981", "#a855f7", "#f43f5e", "#06b6d4"];

export type RowStyle = { kind: "grand-total" | "subtotal" } | { kind: "group"; colour: string } | undefined;

export function rowStyle(
  row: Record<string, unknown> | undefined,
  marks: { pivotColumn?: string; groupColumn?: string },
): RowStyle {
  if (!row) return undefined;
  if (marks.pivotColumn) {
    const t = row[marks.pivotColumn];
    if (t === "Grand Total") return { kind: "grand-total" };
    if (t === "Subtotal") return { kind: "subtotal" };
  }
  if (marks.groupColumn) {
    const n = Number(row[marks.groupColumn]);
    if (Number.isInteger(n) && n >= 1 && row[marks.groupColumn] !== null) {
      return { kind: "group", colour: GROUP_COLOURS[(n - 1) % GROUP_COLOURS.length] };
    }
  }
  return undefined;
}

// ---- set filter -------------------------------------------------------------------------------

/** Everything kept: the state a set filter starts in, published as no filter. */
export const KEEP_ALL = (boolean = false): SetFilterModel => ({
  filterType: "set",
  mode: "notIn",
  values: [],
  blanks: true,
  ...(boolean ? { boolean: true } : {}),
});

export const NOTHING_TICKED = (boolean = false): SetFilterModel => ({
  filterType: "set",
  mode: "in",
  values: [],
  blanks: false,
  ...(boolean ? { boolean: true } : {}),
});

export function setValueText(v: FilterValue): string {
  if (v === true) return "True";
  if (v === false) return "False";
  if (v === "") return "(Empty)";
  return String(v);
}

const collator = new Intl.Collator(undefined, { numeric: true });

/** Numbers in numeric order, the rest by their display text with numbers inside compared as numbers. */
export function sortSetValues(values: FilterValue[]): FilterValue[] {
  return [...values].sort((a, b) =>
    typeof a === "number" && typeof b === "number"
      ? a - b
      : collator.compare(setValueText(a), setValueText(b)),
  );
}

// Values are the same when type and text are: the number 1 and the text "1" are not.
const valueKey = (v: FilterValue) => `${typeof v}:${String(v)}`;

export function isKept(m: SetFilterModel, v: FilterValue): boolean {
  const listed = m.values.some((x) => valueKey(x) === valueKey(v));
  return m.mode === "in" ? listed : !listed;
}

function withKept(m: SetFilterModel, values: FilterValue[], kept: boolean): SetFilterModel {
  const keys = new Set(values.map(valueKey));
  const rest = m.values.filter((x) => !keys.has(valueKey(x)));
  const listed = m.mode === "in" ? kept : !kept;
  return { ...m, values: listed ? [...rest, ...values] : rest };
}

export const toggleSetValue = (m: SetFilterModel, v: FilterValue): SetFilterModel =>
  withKept(m, [v], !isKept(m, v));

/**
 * The select-all line. Without a search it goes to the nothing-ticked state when everything is kept
 * and to the everything-kept state otherwise; with a search it ticks or unticks only the listed values.
 */
export function selectAllSet(m: SetFilterModel, listed: FilterValue[], searching: boolean): SetFilterModel {
  const allKept = listed.every((v) => isKept(m, v));
  if (searching) return withKept(m, listed, !allKept);
  const keepText = m.text ? { text: m.text } : {};
  const boolean = m.boolean === true;
  return allKept && m.blanks
    ? { ...NOTHING_TICKED(boolean), ...keepText }
    : { ...KEEP_ALL(boolean), ...keepText };
}

export function selectAllState(
  m: SetFilterModel,
  listed: FilterValue[],
  searching: boolean,
): "checked" | "unchecked" | "mixed" {
  const states = listed.map((v) => isKept(m, v));
  if (!searching) states.push(m.blanks);
  if (states.every(Boolean)) return "checked";
  return states.some(Boolean) ? "mixed" : "unchecked";
}

/** What the set filter hands to the grid: nothing for the two states that filter nothing. */
export const publishedSetModel = (m: SetFilterModel): SetFilterModel | null =>
  isNeutralSetFilter(m) ? null : m;

/**
 * Grid pages kept in the query cache, over all tables: a grid holds 12 blocks itself, so this keeps
 * a few grids' worth for quick returns. Without a bound, scrolling through a large table would keep
 * every page it passed for the cache's whole keeping time and the page's memory would only grow.
 */
export const MAX_CACHED_PAGES = 48;

/** Drops the least recently answered grid pages beyond `max`; a page being fetched or watched stays. */
export function pruneCachedPages(client: QueryClient, max = MAX_CACHED_PAGES) {
  const cache = client.getQueryCache();
  const idle = cache
    .findAll({ queryKey: ["tables", "query"] })
    .filter((q) => q.state.fetchStatus !== "fetching" && q.getObserversCount() === 0)
    .sort((a, b) => b.state.dataUpdatedAt - a.state.dataUpdatedAt);
  for (const q of idle.slice(max)) cache.remove(q);
}

/** What a grid page asks for besides its rows: the same for every block of one data source. */
export interface PageShape {
  sort: SortKey[];
  filters?: FilterGroup;
  search?: string;
  /** The visible columns, only while some are hidden. */
  columns?: string[];
}

/**
 * The shape of a view's pages: its filters merged with the header filters, its trimmed search and
 * the visible columns. Every request of a page is built here, so a page started before the grid asks
 * for it lands under the key the grid reads.
 */
export function pageShape(
  view: { filters?: FilterGroup; search?: string },
  sort: SortKey[],
  headerFilters: FilterGroup | undefined,
  names: string[],
  hidden: string[],
): PageShape {
  const filters = mergeGroups(view.filters, headerFilters);
  const search = view.search?.trim() || undefined;
  const visible = names.filter((n) => !hidden.includes(n));
  return {
    sort,
    ...(filters ? { filters } : {}),
    ...(search ? { search } : {}),
    ...(visible.length < names.length ? { columns: visible } : {}),
  };
}

export const pageQuery = (shape: PageShape, offset: number, limit: number): GridQuery => ({
  offset,
  limit,
  ...shape,
});

/**
 * The blocks holding the rows the grid will draw for a scroll position, before the grid has drawn
 * them: the rows in view plus `rowBuffer` on either side. A table taller than the browser lets an
 * element grow is scrolled through a shorter area, so the position is scaled onto the rows.
 */
export function blocksInView(
  v: { scrollTop: number; scrollHeight: number; clientHeight: number },
  rowCount: number,
  rowHeight: number,
  rowBuffer: number,
  blockSize: number,
): number[] {
  if (rowCount <= 0 || v.clientHeight <= 0) return [];
  const range = v.scrollHeight - v.clientHeight;
  const rowsRange = rowCount * rowHeight - v.clientHeight;
  const top = range > 0 && rowsRange > 0 ? (Math.min(v.scrollTop, range) * rowsRange) / range : 0;
  const first = Math.max(0, Math.floor(top / rowHeight) - rowBuffer);
  const last = Math.min(rowCount - 1, Math.floor((top + v.clientHeight) / rowHeight) + rowBuffer);
  const blocks: number[] = [];
  for (let b = Math.floor(first / blockSize); b <= Math.floor(last / blockSize); b++) blocks.push(b);
  return blocks;
}
