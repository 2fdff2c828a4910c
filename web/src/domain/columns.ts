// The interface's column model, its tests, and the mapping between engine types and column kinds.

export const COLUMN_TYPES = [
  "string",
  "integer",
  "decimal",
  "currency",
  "boolean",
  "date",
  "datetime",
  "time",
] as const;
export type ColumnType = (typeof COLUMN_TYPES)[number];
export type SemanticTag = "id" | "status" | "category" | "amount" | "name" | "none";

export interface ColumnFormat {
  decimals?: number;
  /** Decimals always shown; those past it up to `decimals` only when not zero. Default: `decimals`. */
  minDecimals?: number;
  currency?: string;
  dateFormat?: string;
}

export interface ColumnModel {
  id: string;
  name: string;
  label: string;
  type: ColumnType;
  semantic?: SemanticTag;
  nullable: boolean;
  format?: ColumnFormat;
  position: number;
  computed?: boolean;
}

export const isNumericType = (t: ColumnType) => t === "integer" || t === "decimal" || t === "currency";
export const isDateType = (t: ColumnType) => t === "date" || t === "datetime" || t === "time";

export type ColumnClass = "number" | "date" | "boolean" | "text";
export function columnClass(t: ColumnType): ColumnClass {
  if (isNumericType(t)) return "number";
  if (isDateType(t)) return "date";
  return t === "boolean" ? "boolean" : "text";
}

/** Columns a column may be compared with: every other one of the same class. */
export function comparableColumns(column: ColumnModel, columns: ColumnModel[]): ColumnModel[] {
  const cls = columnClass(column.type);
  return columns.filter((c) => c.name !== column.name && columnClass(c.type) === cls);
}

const ID_PATTERNS = [
  /(^|[\s_\-.])(id|no|nr|nbr|num|number|code|ref|key)$/i,
  /^(id|ref)([\s_\-.]|$)/i,
  /[a-z](Id|ID|No|Nr|Number|Code|Ref|Key)$/,
];

export function isIdLike(column: Pick<ColumnModel, "name" | "label" | "semantic">): boolean {
  if (column.semantic === "id") return true;
  return [column.name, column.label]
    .filter((t): t is string => typeof t === "string")
    .map((t) => t.trim())
    .some((t) => ID_PATTERNS.some((p) => p.test(t)));
}

export const isMeasure = (c: ColumnModel) => isNumericType(c.type) && !isIdLike(c);
export const isKeyLike = (c: ColumnModel) => isIdLike(c) || c.type === "date" || c.type === "datetime";

export function titleCase(name: string): string {
  return name
    .replace(/[_-]+/g, " ")
    .replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase())
    .trim();
}

const INTEGER_TYPES = new Set([
  "TINYINT",
  "SMALLINT",
  "INTEGER",
  "INT",
  "BIGINT",
  "HUGEINT",
  "UTINYINT",
  "USMALLINT",
  "UINTEGER",
  "UBIGINT",
  "UHUGEINT",
]);
const DECIMAL_TYPES = new Set(["DOUBLE", "FLOAT", "REAL", "DECIMAL", "NUMERIC"]);

export function engineTypeToColumnType(engineType: string): { type: ColumnType; format?: ColumnFormat } {
  const t = engineType.trim().toUpperCase();
  const dec = /^DECIMAL\s*\(\s*\d+\s*,\s*(\d+)\s*\)$/.exec(t);
  if (dec) return { type: "decimal", format: { decimals: Number(dec[1]) } };
  if (INTEGER_TYPES.has(t)) return { type: "integer" };
  if (DECIMAL_TYPES.has(t)) return { type: "decimal" };
  if (t === "BOOLEAN") return { type: "boolean" };
  if (t === "DATE") return { type: "date" };
  if (t.startsWith("TIMESTAMP")) return { type: "datetime" };
  if (t === "TIME") return { type: "time" };
  return { type: "string" };
}

const TYPE_TO_KIND: Partial<Record<ColumnType, string>> = {
  integer: "integer",
  decimal: "number",
  currency: "currency",
  boolean: "boolean",
  date: "date",
  datetime: "datetime",
  time: "time",
};

export const columnTypeToKind = (t: ColumnType): string => TYPE_TO_KIND[t] ?? "text";

export function kindToColumnType(kind: string): ColumnType {
  if (kind === "number") return "decimal";
  const found = (Object.entries(TYPE_TO_KIND) as [ColumnType, string][]).find(([, k]) => k === kind);
  return found ? found[0] : "string";
}

/** A cell as the grid shows it: numbers and booleans typed when their text reads as one. */
export function typedCell(value: unknown, type: ColumnType): unknown {
  if (value === null || value === undefined) return null;
  if (isNumericType(type)) {
    if (typeof value === "number") return value;
    if (typeof value === "string" && value.trim() !== "") {
      const n = Number(value);
      if (Number.isFinite(n)) return n;
    }
    return value;
  }
  if (type === "boolean") {
    if (value === "true") return true;
    if (value === "false") return false;
  }
  return value;
}

/** Column names an import can use: cleaned to letters, digits and "_", and made unique ignoring case. */
export function uniqueColumnNames(names: string[]): string[] {
  const taken = new Set<string>();
  return names.map((raw) => {
    let base = raw
      .trim()
      .replace(/[^\p{L}\p{N}_]+/gu, "_")
      .replace(/_+/g, "_")
      .replace(/^_+|_+$/g, "");
    if (base === "") base = "column";
    if (!/^[\p{L}_]/u.test(base)) base = `_${base}`;
    let name = base;
    for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${base}_${n}`;
    taken.add(name.toLowerCase());
    return name;
  });
}

/** The words every screen uses for a column's type. */
export const TYPE_LABELS: Record<ColumnType, string> = {
  string: "Text",
  integer: "Integer",
  decimal: "Decimal",
  currency: "Currency",
  boolean: "Boolean",
  date: "Date",
  datetime: "Date & time",
  time: "Time",
};

export const typeLabel = (type: string) => TYPE_LABELS[type as ColumnType] ?? type;
