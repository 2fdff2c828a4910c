// The record selection and shaping forms' rules: starting configurations, and the edits and texts
// that depend only on the configuration and the table's columns.
import type { Table } from "../../../../domain/adapters";
import { type ColumnModel, comparableColumns, isNumericType } from "../../../../domain/columns";
import type { FilterGroup } from "../../../../domain/filters";
import { formatInteger } from "../../../../domain/format";
import type {
  CleanConfig,
  ComputeConfig,
  ComputeInput,
  ExtractConfig,
  MatchedValuesConfig,
  TransposeConfig,
} from "../../../../domain/operations/types";
import type { Prefill } from "../registry";

export function initialExtract(prefill?: Prefill): ExtractConfig {
  const columns = prefill?.columns;
  const condition = prefill?.condition as FilterGroup | undefined;
  return {
    mode: columns && columns.length > 0 ? "fields" : "records",
    ...(columns && columns.length > 0 ? { columns } : {}),
    ...(condition && condition.conditions?.length > 0 ? { condition } : {}),
  };
}

/** Switching to records drops the column list. */
export function setExtractMode(c: ExtractConfig, mode: ExtractConfig["mode"]): ExtractConfig {
  if (mode === "fields") return { ...c, mode };
  const { columns: _dropped, ...rest } = c;
  return { ...rest, mode };
}

export const initialMatchedValues = (): MatchedValuesConfig => ({
  columns: ["", ""],
  match: "allSame",
  skipBlanks: true,
});

const byName = (columns: readonly ColumnModel[], name: string) => columns.find((c) => c.name === name);

/** The columns a later row may take: comparable with the first and not chosen on another row. */
export function matchedChoices(
  c: MatchedValuesConfig,
  columns: readonly ColumnModel[],
  row: number,
): ColumnModel[] {
  const first = byName(columns, c.columns[0] ?? "");
  if (!first) return [];
  const elsewhere = new Set(c.columns.filter((_, i) => i !== row));
  return comparableColumns(first, [...columns]).filter((x) => !elsewhere.has(x.name));
}

/** Setting the first column clears every later choice that is not comparable with it. */
export function setMatchedColumn(
  c: MatchedValuesConfig,
  columns: readonly ColumnModel[],
  row: number,
  name: string,
): MatchedValuesConfig {
  const next = c.columns.map((x, i) => (i === row ? name : x));
  if (row === 0) {
    const first = byName(columns, name);
    const ok = new Set(first ? comparableColumns(first, [...columns]).map((x) => x.name) : []);
    for (let i = 1; i < next.length; i++) if (!ok.has(next[i])) next[i] = "";
  }
  return { ...c, columns: next };
}

export const canAddMatchedRow = (c: MatchedValuesConfig, columns: readonly ColumnModel[]) =>
  c.columns[0] !== "" && matchedChoices(c, columns, c.columns.length).length > 0;

export const addMatchedRow = (c: MatchedValuesConfig): MatchedValuesConfig => ({
  ...c,
  columns: [...c.columns, ""],
});

/** Fewer than three columns leave nothing for "any two the same". */
export function removeMatchedRow(c: MatchedValuesConfig, row: number): MatchedValuesConfig {
  const columns = c.columns.filter((_, i) => i !== row);
  return { ...c, columns, match: columns.length < 3 && c.match === "anySame" ? "allSame" : c.match };
}

export const initialClean = (): CleanConfig => ({
  columns: [],
  remove: [],
  trim: true,
  numeric: false,
  augment: true,
});

export const QUICK_REMOVE = [",", "$", "TSh", "%"];

/** Adds a text to remove, unless it is empty, already listed or holds a double quote. */
export function addRemoveText(remove: readonly string[], text: string): string[] {
  if (text === "" || remove.includes(text) || text.includes('"')) return [...remove];
  return [...remove, text];
}

export const removeChipText = (text: string) => (text === " " ? "space" : text);

const plural = (names: string[]) =>
  names.length === 1 ? { exist: "exists", them: "it" } : { exist: "exist", them: "them" };

/** The "_clean" columns that a clean keeping the originals would collide with. */
export function cleanClashes(c: CleanConfig, columns: readonly ColumnModel[]): string[] {
  if (!c.augment) return [];
  const chosen = c.columns === undefined ? columns : columns.filter((x) => c.columns!.includes(x.name));
  const taken = new Map(columns.map((x) => [x.name.toLowerCase(), x.name]));
  return chosen
    .map((x) => taken.get(`${x.name}_clean`.toLowerCase()))
    .filter((x): x is string => x !== undefined);
}

export function cleanClashNote(clashes: string[]): string | undefined {
  if (clashes.length === 0) return undefined;
  const w = plural(clashes);
  return `${clashes.join(", ")} already ${w.exist}. Rename ${w.them}, or replace the original columns instead.`;
}

export function cleanClashIssue(clashes: string[]): string | undefined {
  if (clashes.length === 0) return undefined;
  const w = plural(clashes);
  return `${clashes.join(", ")} already ${w.exist}: replace the original columns instead, or rename ${w.them}`;
}

/** What the form says about chosen columns that are not text. */
export function cleanTypeNote(c: CleanConfig, columns: readonly ColumnModel[]): string | undefined {
  const chosen = c.columns === undefined ? columns : columns.filter((x) => c.columns!.includes(x.name));
  const others = chosen.filter((x) => x.type !== "string");
  if (others.length === 0) return undefined;
  const head =
    others.length === 1
      ? `${others[0].label || others[0].name} isn't a text column.`
      : `${formatInteger(others.length)} of these aren't text columns.`;
  const tail = c.numeric
    ? "Converting to a number leaves any value that doesn't read as a number blank, such as dates or names."
    : "Cleaning turns them into text.";
  return `${head} ${tail}`;
}

const NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** One value as the clean settings would leave it. */
export function cleanPreviewValue(
  value: string | null,
  s: Pick<CleanConfig, "remove" | "trim" | "numeric">,
): string | null {
  if (value === null) return null;
  let v = value;
  for (const r of s.remove) if (r !== "") v = v.split(r).join("");
  if (s.trim) v = v.replace(/^ +| +$/g, "");
  if (!s.numeric) return v;
  const t = v.trim();
  return NUMBER.test(t) ? t : null;
}

export const initialTranspose = (t: Table | undefined): TransposeConfig =>
  (t?.rowCount ?? 0) > 100 ? { first: 100 } : {};

/** How many columns the transposed table gets: one per transposed row. */
export const transposeWidth = (c: TransposeConfig, rowCount: number) =>
  c.first !== undefined ? Math.min(c.first, rowCount) : rowCount;

export function transposeWarning(c: TransposeConfig, rowCount: number): string | undefined {
  const n = transposeWidth(c, rowCount);
  if (n <= 500) return undefined;
  return `This makes ${formatInteger(n)} columns, one per row. Tables that wide are slow and hard to read. Transposing the first rows only, or summarizing the table first, usually works better.`;
}

/** The existing column a new computed column's name would collide with. */
export function computedNameClash(name: string, table: Table | undefined): string | undefined {
  const wanted = name.trim().toLowerCase();
  if (!table || wanted === "") return undefined;
  const hit = table.columns.find((c) => c.name.trim().toLowerCase() === wanted);
  return hit
    ? `${table.name} already has a column called ${hit.label || hit.name}; choose another name.`
    : undefined;
}

const firstNumeric = (t: Table | undefined) => t?.columns.find((c) => isNumericType(c.type))?.name ?? "";

export const initialCompute = (t: Table | undefined): ComputeConfig => ({
  principal: { kind: "field", column: firstNumeric(t) },
  rate: { kind: "value" },
  term: { kind: "value" },
  unit: "months",
  method: "both",
});

/** Switching to a column selects the first numeric column; switching to a value clears it. */
export const switchComputeInput = (kind: ComputeInput["kind"], t: Table | undefined): ComputeInput =>
  kind === "field" ? { kind, column: firstNumeric(t) } : { kind };

export const allComputeValues = (c: ComputeConfig) =>
  c.principal.kind === "value" && c.rate.kind === "value" && c.term.kind === "value";

const METHOD_TEXT: Record<ComputeConfig["method"], string> = {
  straight: "Straight installment, interest and total",
  reducing: "Reducing installment, interest and total",
  both: "Straight and reducing installment, interest and total, plus Interest Saved",
};

export const COMPUTE_METHODS: { value: ComputeConfig["method"]; label: string }[] = [
  { value: "straight", label: "Straight line" },
  { value: "reducing", label: "Reducing balance" },
  { value: "both", label: "Both" },
];

/** The note under compute's output choice, or under the loan schedule form. */
export function computeNote(c: ComputeConfig, scheduleForm: boolean): string {
  if (!scheduleForm && !c.schedule) {
    return `Outputs Principal, Rate % and Months, then ${METHOD_TEXT[c.method].toLowerCase()}. Rows with a principal or term of 0 or less, or a negative rate, get empty results.`;
  }
  let text =
    "One row per month: Month, Opening Balance, Interest, Principal Paid, Installment and Closing Balance.";
  if (c.method === "both") text += " Both plans are listed one after the other, with a Method column.";
  if (scheduleForm)
    text += " Loans with a principal or term of 0 or less, or a negative rate, get no schedule rows.";
  return text;
}
