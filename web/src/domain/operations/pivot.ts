// The pivot table operation: its command text, its one-line layout summary, its checks, the placing
// rules of the builder's four areas, and the parser that reads a pivot back from its text.
import { type ColumnType, isIdLike, isNumericType } from "../columns";
import { expressionLiteral, type FilterValue, filterExpression } from "../filters";
import { fieldRef } from "./naming";
import type { InputColumn, InputTable, PivotAggregate, PivotConfig, PivotFilter, PivotValue } from "./types";

export const emptyPivot = (): PivotConfig => ({
  rows: [],
  columns: [],
  values: [],
  filters: [],
  subtotals: true,
  grandTotal: true,
});

export const PIVOT_AREAS = ["filters", "columns", "rows", "values"] as const;
export type PivotArea = (typeof PIVOT_AREAS)[number];

export const AREA_LABELS: Record<PivotArea, string> = {
  filters: "Filters",
  columns: "Columns",
  rows: "Rows",
  values: "Values",
};
export const AREA_HINTS: Record<PivotArea, string> = {
  filters: "Limit the rows to some values",
  columns: "Values across the top",
  rows: "Values down the side",
  values: "Drop a field here, then choose Sum, Count, Average, Min or Max",
};

export const AGGREGATE_LABELS: Record<PivotAggregate, string> = {
  sum: "Sum",
  count: "Count",
  average: "Average",
  min: "Min",
  max: "Max",
};
const AGGREGATE_WORDS: Record<PivotAggregate, string> = {
  sum: "SUM",
  count: "COUNT",
  average: "AVG",
  min: "MIN",
  max: "MAX",
};

const columnOf = (name: string, columns: readonly InputColumn[]) => columns.find((c) => c.name === name);
export const fieldLabel = (name: string, columns: readonly InputColumn[]) =>
  columnOf(name, columns)?.label || name;

/** Sum for a measure (a number that is not an identifier), count for everything else. */
export function defaultAggregate(column: InputColumn | undefined): PivotAggregate {
  if (!column || !isNumericType(column.type)) return "count";
  return isIdLike({ name: column.name, label: column.label ?? column.name }) ? "count" : "sum";
}

export function valueCaption(value: PivotValue, columns: readonly InputColumn[] = []): string {
  const label = value.label?.trim();
  if (label) return label;
  return `${AGGREGATE_LABELS[value.aggregate]} of ${fieldLabel(value.column, columns)}`;
}

// ---- placing fields in the areas ----

const without = (config: PivotConfig, field: string): PivotConfig => ({
  ...config,
  rows: config.rows.filter((f) => f !== field),
  columns: config.columns.filter((f) => f !== field),
  filters: config.filters.filter((f) => f.column !== field),
});

function insertAt<T>(list: readonly T[], item: T, position?: number): T[] {
  const out = [...list];
  const at = position === undefined || position < 0 || position > out.length ? out.length : position;
  out.splice(at, 0, item);
  return out;
}

/** Puts a field into an area; Filters, Columns and Rows hold a field once among them, Values any number of times. */
export function placeField(
  config: PivotConfig,
  field: string,
  area: PivotArea,
  columns: readonly InputColumn[],
  position?: number,
): PivotConfig {
  if (area === "values") {
    const value: PivotValue = { column: field, aggregate: defaultAggregate(columnOf(field, columns)) };
    return { ...config, values: insertAt(config.values, value, position) };
  }
  const rest = without(config, field);
  if (area === "filters") {
    const filter = config.filters.find((f) => f.column === field) ?? {
      column: field,
      values: [],
      exclude: true,
    };
    return { ...rest, filters: insertAt(rest.filters, filter, position) };
  }
  return { ...rest, [area]: insertAt(rest[area], field, position) };
}

/** The item at `index` of an area: a field name, a filter or a value. */
export function areaItems(config: PivotConfig, area: PivotArea): string[] {
  if (area === "filters") return config.filters.map((f) => f.column);
  if (area === "values") return config.values.map((v) => v.column);
  return config[area];
}

export function removeItem(config: PivotConfig, area: PivotArea, index: number): PivotConfig {
  if (area === "filters") return { ...config, filters: config.filters.filter((_, i) => i !== index) };
  if (area === "values") return { ...config, values: config.values.filter((_, i) => i !== index) };
  return { ...config, [area]: config[area].filter((_, i) => i !== index) };
}

/** Moves an item within its area or to another one; moving a value out of Values places its field anew. */
export function moveItem(
  config: PivotConfig,
  from: { area: PivotArea; index: number },
  to: { area: PivotArea; index?: number },
  columns: readonly InputColumn[],
): PivotConfig {
  const field = areaItems(config, from.area)[from.index];
  if (field === undefined) return config;
  if (from.area === to.area) {
    const key = from.area;
    const list: unknown[] = [...(config[key] as unknown[])];
    const [item] = list.splice(from.index, 1);
    const at = to.index === undefined || to.index > list.length ? list.length : Math.max(0, to.index);
    list.splice(at, 0, item);
    return { ...config, [key]: list };
  }
  return placeField(removeItem(config, from.area, from.index), field, to.area, columns, to.index);
}

export const isPlaced = (config: PivotConfig, field: string) =>
  config.rows.includes(field) ||
  config.columns.includes(field) ||
  config.filters.some((f) => f.column === field) ||
  config.values.some((v) => v.column === field);

/** Ticking: a measure goes to Values, anything else to Rows; unticking removes it everywhere. */
export function toggleField(
  config: PivotConfig,
  field: string,
  columns: readonly InputColumn[],
): PivotConfig {
  if (isPlaced(config, field)) {
    return { ...without(config, field), values: config.values.filter((v) => v.column !== field) };
  }
  const area = defaultAggregate(columnOf(field, columns)) === "sum" ? "values" : "rows";
  return placeField(config, field, area, columns);
}

// ---- filters ----

export const isBlankValue = (v: FilterValue) => v === null || v === "";

export function filterCaption(filter: PivotFilter, label: string): string {
  const exclude = filter.exclude ?? false;
  const n = filter.values.length;
  if (exclude && n === 0) return `${label} (All)`;
  if (exclude) return `${label} (${n} hidden)`;
  if (n === 1) return `${label}: ${isBlankValue(filter.values[0]) ? "(blank)" : String(filter.values[0])}`;
  return `${label} (${n} kept)`;
}

/** Whether a value is kept by the filter (blank and the empty text count as one). */
export function filterKeeps(filter: PivotFilter, value: FilterValue): boolean {
  const listed = filter.values.some((v) => (isBlankValue(v) ? isBlankValue(value) : v === value));
  return (filter.exclude ?? false) ? !listed : listed;
}

/** Ticks or unticks one value; the filter stays in whichever form lists fewer values for the ones loaded. */
export function toggleFilterValue(filter: PivotFilter, value: FilterValue): PivotFilter {
  const same = (v: FilterValue) => (isBlankValue(v) ? isBlankValue(value) : v === value);
  const listed = filter.values.some(same);
  const values = listed ? filter.values.filter((v) => !same(v)) : [...filter.values, value];
  return { ...filter, values };
}

// ---- command text ----

/** A value as a literal of the column's type (values read from the grid may come as text); undefined when it has none. */
function pivotLiteral(value: FilterValue, type: ColumnType): string | undefined {
  if (value === null) return undefined;
  if (isNumericType(type)) {
    const n =
      typeof value === "number"
        ? value
        : typeof value === "string" && value.trim() !== ""
          ? Number(value)
          : NaN;
    return Number.isFinite(n) ? expressionLiteral(n, type) : undefined;
  }
  if (type === "boolean") {
    const b = value === "true" ? true : value === "false" ? false : value;
    return typeof b === "boolean" ? expressionLiteral(b, type) : undefined;
  }
  if (type === "date" || type === "datetime") return expressionLiteral(value, type);
  return expressionLiteral(String(value), type);
}

function filterTest(filter: PivotFilter, columns: readonly InputColumn[]): string | null | undefined {
  const f = fieldRef(filter.column);
  const type = columnOf(filter.column, columns)?.type ?? "string";
  const blank = filter.values.some(isBlankValue);
  const literals = filter.values.filter((v) => !isBlankValue(v)).map((v) => pivotLiteral(v, type));
  if (literals.some((l) => l === undefined)) return undefined;
  const values = literals as string[];
  if (filter.exclude ?? false) {
    if (filter.values.length === 0) return null;
    if (blank) return `(NOT ISBLANK(${f})${values.map((v) => ` AND ${f} <> ${v}`).join("")})`;
    const tests = values.map((v) => `${f} <> ${v}`);
    return `(ISBLANK(${f}) OR ${tests.length === 1 ? tests[0] : `(${tests.join(" AND ")})`})`;
  }
  if (filter.values.length === 0) return undefined;
  const tests = values.map((v) => `${f} = ${v}`);
  if (blank) tests.push(`ISBLANK(${f})`);
  return tests.length === 1 ? tests[0] : `(${tests.join(" OR ")})`;
}

/** The pivot command without its output target (the caller appends TO); undefined when it can't be written. */
export function pivotText(config: PivotConfig, table?: InputTable): string | undefined {
  if (config.rows.length === 0 || config.values.length === 0 || config.values.some((v) => !v.column))
    return undefined;
  const columns = table?.columns ?? [];
  const tests: string[] = [];
  for (const filter of config.filters) {
    const test = filterTest(filter, columns);
    if (test === undefined) return undefined;
    if (test !== null) tests.push(test);
  }
  const condition = filterExpression(config.condition, columns);
  if (condition === undefined) return undefined;
  if (condition !== "")
    tests.push(tests.length > 0 && condition.includes(" OR ") ? `(${condition})` : condition);
  const values = config.values.map((v) => {
    const label = v.label?.replace(/"/g, "").trim();
    return `${AGGREGATE_WORDS[v.aggregate]}(${fieldRef(v.column)})${label ? ` AS "${label}"` : ""}`;
  });
  let text = `PIVOT ROWS ${config.rows.map(fieldRef).join(", ")}`;
  if (config.columns.length > 0) text += ` COLUMNS ${config.columns.map(fieldRef).join(", ")}`;
  text += ` VALUES ${values.join(", ")}`;
  if (!config.subtotals) text += " NOSUBTOTALS";
  if (!config.grandTotal) text += " NOGRANDTOTAL";
  if (tests.length > 0) text += ` IF ${tests.join(" AND ")}`;
  return text;
}

/** The one-line layout summary that follows "Pivot " in a step list. */
export function pivotLayoutSummary(config: PivotConfig, table?: InputTable): string {
  const columns = table?.columns ?? [];
  const label = (f: string) => fieldLabel(f, columns);
  let text = config.rows.length > 0 ? config.rows.map(label).join(", ") : "?";
  if (config.columns.length > 0) text += ` × ${config.columns.map(label).join(", ")}`;
  const values = config.values.map((v) => valueCaption(v, columns));
  return `${text}: ${values.length > 0 ? values.join(", ") : "?"}`;
}

/** Validation messages; the table-aware ones only when the table is given. */
export function pivotIssues(config: PivotConfig, table?: InputTable): string[] {
  const issues: string[] = [];
  if (config.rows.length === 0) issues.push("Add at least one field to Rows");
  if (config.values.some((v) => !v.column)) issues.push("Choose a field for each value");
  if (config.values.length === 0) issues.push("Add at least one field to Values");
  for (const f of config.filters) {
    if (!(f.exclude ?? false) && f.values.length === 0)
      issues.push(`Filter ${f.column}: tick at least one value`);
  }
  const seen = new Map<string, number>();
  for (const field of [...config.filters.map((f) => f.column), ...config.columns, ...config.rows]) {
    seen.set(field, (seen.get(field) ?? 0) + 1);
  }
  for (const [field, n] of seen)
    if (n > 1) issues.push(`${field} can only be in one of Filters, Columns or Rows`);
  if (table) {
    for (const v of config.values) {
      if (!v.column) continue;
      const column = columnOf(v.column, table.columns);
      if (!column) {
        issues.push(`${v.column} isn't in the table`);
      } else if ((v.aggregate === "sum" || v.aggregate === "average") && !isNumericType(column.type)) {
        issues.push(
          `${AGGREGATE_LABELS[v.aggregate]} needs a number field; ${fieldLabel(v.column, table.columns)} isn't one. Use Count, Min or Max.`,
        );
      }
    }
  }
  return [...new Set(issues)];
}

// ---- reading a pivot back from its text ----

export type ParsedPivot = { config: PivotConfig } | { error: string };

const EXPECTED = 'Expected "PIVOT ROWS <fields> [COLUMNS <fields>] VALUES SUM(<field>), …"';
const VALUES_ERROR =
  "VALUES takes SUM, COUNT, AVG, MIN or MAX of a field, e.g. SUM(Amount), COUNT([Loan ID])";
const SECTION_WORDS = new Set(["ROWS", "COLUMNS", "VALUES", "NOSUBTOTALS", "NOGRANDTOTAL", "NOGRANDTOTALS"]);

/** The words of the text outside square brackets and double quotes, with where each starts and ends. */
function bareWords(text: string): { word: string; start: number; end: number }[] {
  const out: { word: string; start: number; end: number }[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === "[") {
      const close = text.indexOf("]", i + 1);
      i = close < 0 ? text.length : close + 1;
    } else if (ch === '"') {
      let j = i + 1;
      while (j < text.length && !(text[j] === '"' && text[j + 1] !== '"')) j += text[j] === '"' ? 2 : 1;
      i = j + 1;
    } else if (/[A-Za-z_]/.test(ch)) {
      let j = i + 1;
      while (j < text.length && /\w/.test(text[j])) j++;
      out.push({ word: text.slice(i, j), start: i, end: j });
      i = j;
    } else {
      i++;
    }
  }
  return out;
}

const FIELD = String.raw`\[[^\]]*\]|"(?:[^"]|"")*"|[^\s,()\[\]"]+`;

function unquoteField(item: string): string {
  if (item.startsWith("[")) return item.slice(1, -1);
  if (item.startsWith('"')) return item.slice(1, -1).replace(/""/g, '"');
  return item;
}

function resolveField(item: string, table: InputTable | undefined): string | { error: string } {
  const name = unquoteField(item);
  if (!table) return name;
  const found = table.columns.find((c) => c.name.toLowerCase() === name.toLowerCase());
  return found ? found.name : { error: `Unknown column "${name}"` };
}

function fieldList(section: string, table: InputTable | undefined): string[] | { error: string } {
  const out: string[] = [];
  const re = new RegExp(`\\s*(${FIELD})\\s*,?`, "y");
  let at = 0;
  while (at < section.length) {
    if (section.slice(at).trim() === "") break;
    re.lastIndex = at;
    const m = re.exec(section);
    if (!m) return { error: EXPECTED };
    const field = resolveField(m[1], table);
    if (typeof field !== "string") return field;
    out.push(field);
    at = re.lastIndex;
  }
  return out;
}

const AGGREGATE_BY_WORD: Record<string, PivotAggregate> = {
  SUM: "sum",
  COUNT: "count",
  AVG: "average",
  AVERAGE: "average",
  MIN: "min",
  MAX: "max",
};

function valueList(section: string, table: InputTable | undefined): PivotValue[] | { error: string } {
  const re = new RegExp(
    String.raw`\s*([A-Za-z]+)\s*\(\s*(${FIELD})\s*\)\s*(?:AS\s*"((?:[^"]|"")*)"\s*)?(,|$)`,
    "iy",
  );
  const out: PivotValue[] = [];
  let at = 0;
  for (;;) {
    re.lastIndex = at;
    const m = re.exec(section);
    const aggregate = m ? AGGREGATE_BY_WORD[m[1].toUpperCase()] : undefined;
    if (!m || !aggregate) return { error: VALUES_ERROR };
    const column = resolveField(m[2], table);
    if (typeof column !== "string") return column;
    const value: PivotValue = { column, aggregate };
    if (m[3] !== undefined) value.label = m[3].replace(/""/g, '"');
    out.push(value);
    at = re.lastIndex;
    if (m[4] !== ",") break;
    if (section.slice(at).trim() === "") return { error: VALUES_ERROR };
  }
  return section.slice(at).trim() === "" ? out : { error: VALUES_ERROR };
}

/** Reads the text after the word PIVOT back into a configuration, matching fields to the table's columns. */
export function parsePivotText(text: string, table?: InputTable): ParsedPivot {
  const words = bareWords(text);
  if (words.some((w) => w.word.toUpperCase() === "IF")) {
    return {
      error:
        "A pivot with filters or a condition isn't editable as text yet. Use the visual builder for this step.",
    };
  }
  const marks = words.filter((w) => SECTION_WORDS.has(w.word.toUpperCase()));
  if (marks.length === 0 || text.slice(0, marks[0].start).trim() !== "") return { error: EXPECTED };
  const sections = new Map<string, string>();
  const config = emptyPivot();
  for (const [i, mark] of marks.entries()) {
    const word = mark.word.toUpperCase();
    const body = text.slice(mark.end, i + 1 < marks.length ? marks[i + 1].start : text.length);
    if (word === "NOSUBTOTALS" || word === "NOGRANDTOTAL" || word === "NOGRANDTOTALS") {
      if (body.trim() !== "") return { error: EXPECTED };
      if (word === "NOSUBTOTALS") config.subtotals = false;
      else config.grandTotal = false;
      continue;
    }
    if (sections.has(word)) return { error: EXPECTED };
    sections.set(word, body);
  }
  const rowsText = sections.get("ROWS");
  const rows = rowsText === undefined ? [] : fieldList(rowsText, table);
  if (!Array.isArray(rows)) return rows;
  if (rows.length === 0) return { error: "PIVOT needs ROWS and at least one field" };
  const valuesText = sections.get("VALUES");
  if (valuesText === undefined) return { error: "PIVOT needs VALUES, e.g. VALUES SUM(Amount)" };
  const columnsText = sections.get("COLUMNS");
  const columns = columnsText === undefined ? [] : fieldList(columnsText, table);
  if (!Array.isArray(columns)) return columns;
  const values = valueList(valuesText, table);
  if (!Array.isArray(values)) return values;
  return { config: { ...config, rows, columns, values } };
}

// ---- the filters of a pivot, read back from its command ----

export interface FilterChip {
  field?: string;
  text: string;
}

const NOTE_WORDS = new Set([
  "IF",
  "WHILE",
  "FIRST",
  "NEXT",
  "TO",
  "APPEND",
  "OPEN",
  "NOSUBTOTALS",
  "NOGRANDTOTAL",
  "NOGRANDTOTALS",
]);

/** The text with quoted, bracketed and backquoted parts blotted out, so words and parentheses inside them don't count. */
function blot(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    let end = -1;
    if (ch === "[") end = text.indexOf("]", i + 1);
    else if (ch === "`") end = text.indexOf("`", i + 1);
    else if (ch === '"') {
      let j = i + 1;
      while (j < text.length && !(text[j] === '"' && text[j + 1] !== '"')) j += text[j] === '"' ? 2 : 1;
      end = j < text.length ? j : -1;
    }
    if (end === -1 && (ch === "[" || ch === "`" || ch === '"')) end = text.length - 1;
    if (end >= i && (ch === "[" || ch === "`" || ch === '"')) {
      out += "\u0001".repeat(end - i + 1);
      i = end + 1;
    } else {
      out += ch;
      i++;
    }
  }
  return out;
}

/** Splits at a top-level word (outside parentheses and blotted parts). */
function splitTop(text: string, word: "AND" | "OR"): string[] {
  const masked = blot(text);
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  const re = new RegExp(`\\b${word}\\b`, "iy");
  for (let i = 0; i < masked.length; i++) {
    const ch = masked[i];
    if (ch === "(") depth++;
    else if (ch === ")") depth--;
    else if (depth === 0 && (i === 0 || /\s/.test(masked[i - 1]))) {
      re.lastIndex = i;
      if (re.test(masked)) {
        parts.push(text.slice(from, i).trim());
        from = i + word.length;
        i = from - 1;
      }
    }
  }
  parts.push(text.slice(from).trim());
  return parts;
}

function stripOuterParens(text: string): string {
  let t = text.trim();
  for (;;) {
    if (!t.startsWith("(")) return t;
    const masked = blot(t);
    let depth = 0;
    let close = -1;
    for (let i = 0; i < masked.length; i++) {
      if (masked[i] === "(") depth++;
      else if (masked[i] === ")" && --depth === 0) {
        close = i;
        break;
      }
    }
    if (close !== t.length - 1) return t;
    t = t.slice(1, -1).trim();
  }
}

type SimpleTest = { field: string; kind: "eq" | "neq" | "blank" | "notBlank"; value?: string };
const NOTE_FIELD = String.raw`\[[^\]]*\]|[A-Za-z_][A-Za-z0-9_]*`;
const NOTE_LITERAL = String.raw`"(?:[^"]|"")*"|\x60[^\x60]*\x60|-?\d+(?:\.\d+)?|T|F`;
const BLANK_TEST = new RegExp(String.raw`^(NOT\s+)?ISBLANK\s*\(\s*(${NOTE_FIELD})\s*\)$`, "i");
const VALUE_TEST = new RegExp(String.raw`^(${NOTE_FIELD})\s*(=|<>)\s*(${NOTE_LITERAL})$`);

const bare = (field: string) => (field.startsWith("[") ? field.slice(1, -1) : field);

function literalText(literal: string): string {
  if (literal.startsWith('"')) return literal.slice(1, -1).replace(/""/g, '"');
  if (literal.startsWith("`")) {
    const inner = literal.slice(1, -1);
    return /^\d{8}$/.test(inner) ? `${inner.slice(0, 4)}-${inner.slice(4, 6)}-${inner.slice(6)}` : inner;
  }
  if (literal === "T") return "True";
  if (literal === "F") return "False";
  return literal;
}

function simpleTest(text: string): SimpleTest | undefined {
  const t = stripOuterParens(text);
  const blank = BLANK_TEST.exec(t);
  if (blank) return { field: bare(blank[2]), kind: blank[1] ? "notBlank" : "blank" };
  const test = VALUE_TEST.exec(t);
  if (test)
    return { field: bare(test[1]), kind: test[2] === "=" ? "eq" : "neq", value: literalText(test[3]) };
  return undefined;
}

const sameField = (tests: (SimpleTest | undefined)[]): tests is SimpleTest[] =>
  tests.length > 0 && tests.every((t) => t !== undefined && t.field === tests[0]!.field);

function chipOf(part: string): FilterChip {
  const p = stripOuterParens(part);
  const single = simpleTest(p);
  if (single) {
    const text = {
      eq: single.value!,
      blank: "(blank)",
      neq: `all except ${single.value}`,
      notBlank: "all except (blank)",
    }[single.kind];
    return { field: single.field, text };
  }
  const ors = splitTop(p, "OR");
  if (ors.length > 1) {
    const tests = ors.map(simpleTest);
    if (sameField(tests) && tests.every((t) => t.kind === "eq" || t.kind === "blank")) {
      return {
        field: tests[0].field,
        text: tests.map((t) => (t.kind === "blank" ? "(blank)" : t.value)).join(", "),
      };
    }
    const [first, second] =
      ors.length === 2
        ? [simpleTest(ors[0]), splitTop(stripOuterParens(ors[1]), "AND").map(simpleTest)]
        : [undefined, []];
    if (first?.kind === "blank" && sameField([first, ...second]) && second.every((t) => t!.kind === "neq")) {
      return { field: first.field, text: `all except ${second.map((t) => t!.value).join(", ")}` };
    }
  }
  const ands = splitTop(p, "AND");
  if (ands.length > 1) {
    const tests = ands.map(simpleTest);
    if (sameField(tests) && tests.every((t) => t.kind === "neq" || t.kind === "notBlank")) {
      const values = tests.filter((t) => t.kind === "neq").map((t) => t.value!);
      if (tests.some((t) => t.kind === "notBlank")) values.push("(blank)");
      return { field: tests[0].field, text: `all except ${values.join(", ")}` };
    }
  }
  return { text: p.replace(/[[\]]/g, "") };
}

/** The filters and limits of a pivot command as chips; undefined when the command's last line is no PIVOT. */
export function pivotFilterChips(command: string): FilterChip[] | undefined {
  const lines = command.split(/\r?\n/).filter((l) => l.trim() !== "");
  const last = lines[lines.length - 1]?.trim() ?? "";
  if (!/^PIVOT\b/i.test(last)) return undefined;
  const masked = blot(last);
  const words = [...masked.matchAll(/[A-Za-z_][A-Za-z0-9_]*/g)].filter((m) =>
    NOTE_WORDS.has(m[0].toUpperCase()),
  );
  const sections = new Map<string, string>();
  words.forEach((m, i) => {
    const word = m[0].toUpperCase();
    if (!["IF", "WHILE", "FIRST", "NEXT"].includes(word) || sections.has(word)) return;
    const end = i + 1 < words.length ? words[i + 1].index! : last.length;
    sections.set(word, last.slice(m.index! + m[0].length, end).trim());
  });
  const chips: FilterChip[] = [];
  const condition = sections.get("IF");
  if (condition)
    chips.push(
      ...splitTop(condition, "AND")
        .filter((p) => p !== "")
        .map(chipOf),
    );
  const scope = sections.get("WHILE");
  if (scope) chips.push({ text: `While ${scope.replace(/[[\]]/g, "")}` });
  if (sections.get("FIRST")) chips.push({ text: `First ${sections.get("FIRST")} records` });
  if (sections.get("NEXT")) chips.push({ text: `Next ${sections.get("NEXT")} records` });
  return chips;
}
