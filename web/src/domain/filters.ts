// Conditions on rows, written once as a filter group and turned into command-language expressions
// and display texts.
import { type ColumnModel, type ColumnType, columnClass, isNumericType } from "./columns";
import { formatDate, formatFixed, formatInteger } from "./format";
import { fieldRef, isWritableColumnName, numberText } from "./operations/naming";

export const OPERATORS = [
  "eq",
  "neq",
  "gt",
  "gte",
  "lt",
  "lte",
  "between",
  "in",
  "notIn",
  "contains",
  "notContains",
  "startsWith",
  "endsWith",
  "isNull",
  "isNotNull",
  "isBlank",
  "isTrue",
  "isFalse",
] as const;
export type Operator = (typeof OPERATORS)[number];

export const NO_VALUE_OPERATORS: readonly Operator[] = [
  "isNull",
  "isNotNull",
  "isBlank",
  "isTrue",
  "isFalse",
];
export const LIST_OPERATORS: readonly Operator[] = ["in", "notIn", "between"];
export const COMPARISON_OPERATORS: readonly Operator[] = ["eq", "neq", "gt", "gte", "lt", "lte"];

export type FilterValue = string | number | boolean | null;

/** What conditions need of a column; a `ColumnModel` fits. */
export type NamedColumn = Pick<ColumnModel, "name" | "type"> & { label?: string };

export interface FilterRule {
  column: string;
  operator: Operator;
  value?: FilterValue;
  values?: FilterValue[];
  valueColumn?: string;
}

export interface FilterGroup {
  logic: "and" | "or";
  conditions: (FilterRule | FilterGroup)[];
}

export interface SortKey {
  column: string;
  direction: "asc" | "desc";
}

export interface GridQuery {
  columns?: string[];
  filters?: FilterGroup;
  sort?: SortKey[];
  search?: string;
  offset: number;
  limit: number;
  cursor?: string;
}

export function isFilterGroup(entry: unknown): entry is FilterGroup {
  return (
    typeof entry === "object" &&
    entry !== null &&
    "logic" in entry &&
    Array.isArray((entry as FilterGroup).conditions)
  );
}

/** The first problem of a condition, as {key, message}; undefined when it is complete. */
export function ruleIssue(
  rule: FilterRule,
): { key: "operator" | "valueColumn" | "values" | "value"; message: string } | undefined {
  if (rule.valueColumn !== undefined) {
    if (!COMPARISON_OPERATORS.includes(rule.operator)) {
      return { key: "operator", message: "Only =, ≠, >, ≥, < and ≤ can compare two columns" };
    }
    if (rule.valueColumn === rule.column) {
      return { key: "valueColumn", message: "Choose a different column to compare against" };
    }
    return undefined;
  }
  if (NO_VALUE_OPERATORS.includes(rule.operator)) return undefined;
  if (LIST_OPERATORS.includes(rule.operator)) {
    if (!rule.values || rule.values.length === 0)
      return { key: "values", message: "Provide at least one value" };
    if (rule.operator === "between" && rule.values.length !== 2) {
      return { key: "values", message: "Between needs exactly two values" };
    }
    return undefined;
  }
  if (rule.value === undefined) return { key: "value", message: "A value is required" };
  return undefined;
}

const typeOf = (column: string, columns: readonly NamedColumn[]): ColumnType =>
  columns.find((c) => c.name === column)?.type ?? "string";

/** A value as a literal of the command language; undefined when it has none. */
export function expressionLiteral(value: FilterValue | undefined, type: ColumnType): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (type === "date" || type === "datetime") {
    if (typeof value !== "string") return undefined;
    // The language reads `YYYYMMDD` or `YYYYMMDD hhmmss`; anything else is no date to it.
    const m = /^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?/.exec(value);
    if (!m) return undefined;
    const [, y, mo, d, h, mi, s] = m;
    return h === undefined ? `\`${y}${mo}${d}\`` : `\`${y}${mo}${d} ${h}${mi}${s ?? "00"}\``;
  }
  // The language has no T and F, and compares a time or a number only with its own kind.
  if (type === "time") {
    const t = typeof value === "string" ? /^\s*(\d{1,2}:\d{2}(?::\d{2})?)\s*$/.exec(value) : null;
    return t ? `CTOT("${t[1]}")` : undefined;
  }
  if (type === "boolean") {
    const b =
      typeof value === "boolean" ? value : value === "true" ? true : value === "false" ? false : undefined;
    return b === undefined ? undefined : b ? "TRUE" : "FALSE";
  }
  if (isNumericType(type)) {
    if (typeof value === "number") return numberText(value);
    return typeof value === "string" && /^\s*-?(\d+\.?\d*|\.\d+)\s*$/.test(value)
      ? numberText(Number(value))
      : undefined;
  }
  if (typeof value === "number") return numberText(value);
  return `"${String(value).replace(/"/g, '""')}"`;
}

const SYMBOL: Partial<Record<Operator, string>> = {
  eq: "=",
  neq: "<>",
  gt: ">",
  gte: ">=",
  lt: "<",
  lte: "<=",
};

function ruleExpression(rule: FilterRule, columns: readonly NamedColumn[]): string | undefined {
  if (!isWritableColumnName(rule.column)) return undefined;
  if (rule.valueColumn !== undefined && !isWritableColumnName(rule.valueColumn)) return undefined;
  const c = fieldRef(rule.column);
  if (rule.valueColumn !== undefined) {
    const symbol = SYMBOL[rule.operator];
    return symbol ? `${c} ${symbol} ${fieldRef(rule.valueColumn)}` : undefined;
  }
  const type = typeOf(rule.column, columns);
  const lit = (v: FilterValue | undefined) => expressionLiteral(v, type);
  const list = (): string[] | undefined => {
    const out = (rule.values ?? []).map(lit);
    return out.length === 0 || out.some((x) => x === undefined) ? undefined : (out as string[]);
  };
  switch (rule.operator) {
    case "isNull":
    case "isBlank":
      return `ISBLANK(${c})`;
    case "isNotNull":
      return `NOT ISBLANK(${c})`;
    case "isTrue":
      return c;
    case "isFalse":
      return `NOT ${c}`;
    case "endsWith":
      return undefined;
    case "between": {
      const v = list();
      return v && v.length === 2 ? `(${c} >= ${v[0]} AND ${c} <= ${v[1]})` : undefined;
    }
    case "in": {
      const v = list();
      return v && `(${v.map((x) => `${c} = ${x}`).join(" OR ")})`;
    }
    case "notIn": {
      const v = list();
      return v && `(${v.map((x) => `${c} <> ${x}`).join(" AND ")})`;
    }
  }
  const v = lit(rule.value);
  if (v === undefined) return undefined;
  switch (rule.operator) {
    case "contains":
      return `AT(1, ${v}, ${c}) > 0`;
    case "notContains":
      return `AT(1, ${v}, ${c}) = 0`;
    case "startsWith":
      return `AT(1, ${v}, ${c}) = 1`;
    default:
      return `${c} ${SYMBOL[rule.operator]} ${v}`;
  }
}

function walk(group: FilterGroup, condition: (rule: FilterRule) => string | undefined): string | undefined {
  const parts: string[] = [];
  for (const entry of group.conditions) {
    let text: string | undefined;
    if (isFilterGroup(entry)) {
      text = walk(entry, condition);
      if (text !== undefined && text !== "" && entry.conditions.length > 1) text = `(${text})`;
    } else {
      text = condition(entry);
    }
    if (text === undefined) return undefined;
    if (text !== "") parts.push(text);
  }
  return parts.join(group.logic === "or" ? " OR " : " AND ");
}

/** The group as an expression of the command language; "" when empty, undefined when inexpressible. */
export function filterExpression(
  group: FilterGroup | undefined,
  columns: readonly NamedColumn[],
): string | undefined {
  if (!group) return "";
  return walk(group, (rule) => ruleExpression(rule, columns));
}

export const sortKeyList = (keys: SortKey[]) =>
  keys.map((k) => (k.direction === "desc" ? `${fieldRef(k.column)} D` : fieldRef(k.column))).join(" ");

export const sortText = (keys: SortKey[], columns: readonly NamedColumn[]) =>
  keys.map((k) => `${labelOf(k.column, columns)}${k.direction === "desc" ? " ↓" : " ↑"}`).join(", ");

export const OPERATOR_WORDS: Record<Operator, string> = {
  eq: "=",
  neq: "≠",
  gt: ">",
  gte: "≥",
  lt: "<",
  lte: "≤",
  between: "between",
  in: "in",
  notIn: "not in",
  contains: "contains",
  notContains: "does not contain",
  startsWith: "starts with",
  endsWith: "ends with",
  isNull: "is null",
  isNotNull: "is not null",
  isBlank: "is blank",
  isTrue: "is true",
  isFalse: "is false",
};

const labelOf = (name: string, columns: readonly NamedColumn[]) =>
  columns.find((c) => c.name === name)?.label || name;

export function valueText(value: FilterValue | undefined, type: ColumnType): string {
  if (value === undefined || value === null) return "∅";
  if (typeof value === "number") {
    return type === "currency" || type === "decimal" ? formatFixed(value, 2) : formatInteger(value);
  }
  if (typeof value === "boolean") return value ? "true" : "false";
  if (type === "date" || type === "datetime") return formatDate(value);
  return String(value);
}

export function filterText(group: FilterGroup | undefined, columns: readonly NamedColumn[]): string {
  if (!group) return "";
  return (
    walk(group, (rule) => {
      const label = labelOf(rule.column, columns);
      const word = OPERATOR_WORDS[rule.operator];
      const type = typeOf(rule.column, columns);
      if (rule.valueColumn !== undefined) return `${label} ${word} ${labelOf(rule.valueColumn, columns)}`;
      if (NO_VALUE_OPERATORS.includes(rule.operator)) return `${label} ${word}`;
      const values = rule.values ?? [];
      if (rule.operator === "between") {
        const side = (v: FilterValue | undefined) => (v === undefined ? "?" : valueText(v, type));
        return `${label} between ${side(values[0])} and ${side(values[1])}`;
      }
      if (rule.operator === "in" || rule.operator === "notIn") {
        return `${label} ${word} (${values.map((v) => valueText(v, type)).join(", ")})`;
      }
      return `${label} ${word} ${valueText(rule.value, type)}`;
    }) ?? ""
  );
}

const BY_CLASS: Record<string, Operator[]> = {
  number: ["eq", "neq", "gt", "gte", "lt", "lte", "between", "in", "notIn", "isNull", "isNotNull"],
  date: ["eq", "neq", "gt", "gte", "lt", "lte", "between", "isNull", "isNotNull"],
  boolean: ["isTrue", "isFalse", "isNull", "isNotNull"],
  text: [
    "eq",
    "neq",
    "contains",
    "notContains",
    "startsWith",
    "endsWith",
    "in",
    "notIn",
    "isBlank",
    "isNull",
    "isNotNull",
  ],
};

export const operatorsForType = (type: ColumnType): Operator[] =>
  BY_CLASS[isNumericType(type) ? "number" : columnClass(type)];

export const emptyGroup = (logic: "and" | "or" = "and"): FilterGroup => ({ logic, conditions: [] });

export function conditionCount(group: FilterGroup | undefined): number {
  if (!group) return 0;
  return group.conditions.reduce((n, e) => n + (isFilterGroup(e) ? conditionCount(e) : 1), 0);
}

export function mergeGroups(a: FilterGroup | undefined, b: FilterGroup | undefined): FilterGroup | undefined {
  const aEmpty = conditionCount(a) === 0;
  const bEmpty = conditionCount(b) === 0;
  if (aEmpty && bEmpty) return undefined;
  if (aEmpty) return b;
  if (bEmpty) return a;
  return { logic: "and", conditions: [a!, b!] };
}

/** The group without any condition on the column; groups left empty are dropped. */
export function removeColumnConditions(group: FilterGroup, column: string): FilterGroup {
  const conditions: FilterGroup["conditions"] = [];
  for (const e of group.conditions) {
    if (isFilterGroup(e)) {
      const inner = removeColumnConditions(e, column);
      if (inner.conditions.length > 0) conditions.push(inner);
    } else if (e.column !== column) {
      conditions.push(e);
    }
  }
  return { ...group, conditions };
}

export function flattenConditions(group: FilterGroup | undefined): FilterRule[] {
  if (!group) return [];
  return group.conditions.flatMap((e) => (isFilterGroup(e) ? flattenConditions(e) : [e]));
}
