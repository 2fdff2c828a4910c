// What the two-table forms work out from their tables: which tables can be chosen, which column pairs
// fit together, and the configurations they start from or reseed when a table changes.
import { type ColumnType, isNumericType, titleCase } from "../../../domain/columns";
import { comparePairIssue as pairIssue } from "../../../domain/operations/validate";
import type {
  CompareConfig,
  ConsolidateConfig,
  KeyPair,
  PostActivationConfig,
} from "../../../domain/operations/types";

/** What the forms read of a table; a `Table` record fits. */
export interface FormTable {
  id: string;
  name: string;
  folderId?: string;
  rowCount?: number;
  columns: { name: string; type: ColumnType; label?: string }[];
}

const formatRows = (n: number | undefined) => (n === undefined ? "?" : n.toLocaleString("en-GB"));

/** The tables a chooser lists: all but the excluded ones, except the current choice. */
export function chooserTables<T extends FormTable>(
  tables: readonly T[],
  exclude: readonly string[],
  value?: string,
): T[] {
  return tables.filter((t) => t.id === value || !exclude.includes(t.id));
}

export const chooserText = (t: FormTable) => `${t.name} (${formatRows(t.rowCount)} rows)`;

const columnOf = (t: FormTable | undefined, name: string) => t?.columns.find((c) => c.name === name);
export const isDateColumn = (type: ColumnType) => type === "date" || type === "datetime";

// ---- join ----

/** The note of a key pair whose two columns have different types. */
export function keyTypeNote(
  left: FormTable | undefined,
  right: FormTable | undefined,
  pair: KeyPair,
): string | undefined {
  const a = columnOf(left, pair.left);
  const b = columnOf(right, pair.right);
  return a && b && a.type !== b.type ? `Type mismatch: ${a.type} vs ${b.type}.` : undefined;
}

// ---- compare ----

const missingTable = (name: string): FormTable => ({ id: "", name, columns: [] });

/** The problem of one compare pair, or undefined when column a of A can be compared with column b of B. */
export const comparePairIssue = (
  a: string,
  b: string,
  tableA: FormTable | undefined,
  tableB: FormTable | undefined,
) => pairIssue(tableA ?? missingTable("A"), tableB ?? missingTable("B"), { a, b });

/** The first column of B that can be compared with column a of A, else B's first column. */
export function bestMatch(a: string, tableA: FormTable | undefined, tableB: FormTable): string {
  const fits = tableB.columns.find((c) => comparePairIssue(a, c.name, tableA, tableB) === undefined);
  return fits?.name ?? tableB.columns[0]?.name ?? "";
}

const bothNumeric = (a: string, b: string, tableA: FormTable | undefined, tableB: FormTable | undefined) => {
  const ca = columnOf(tableA, a);
  const cb = columnOf(tableB, b);
  return !!ca && !!cb && isNumericType(ca.type) && isNumericType(cb.type);
};
export { bothNumeric as compareBothNumeric };

/** After B changes: pairs whose b column B lacks take B's best column; tolerances stay only on number pairs. */
export function reseedCompare(
  config: CompareConfig,
  tableA: FormTable | undefined,
  tableB: FormTable,
): CompareConfig {
  const fix = <P extends { a: string; b: string }>(p: P): P =>
    columnOf(tableB, p.b) ? p : { ...p, b: bestMatch(p.a, tableA, tableB) };
  const compareColumns = config.compareColumns?.map((c) => {
    const next = fix(c);
    if (next.tolerance !== undefined && !bothNumeric(next.a, next.b, tableA, tableB)) {
      const { tolerance: _dropped, ...rest } = next;
      return rest;
    }
    return next;
  });
  return { ...config, keys: config.keys.map(fix), ...(compareColumns ? { compareColumns } : {}) };
}

/**
 * A tolerance typed on one row: the shared tolerance moves onto the other number rows that had none,
 * and is cleared.
 */
export function setRowTolerance(
  config: CompareConfig,
  index: number,
  tolerance: number | undefined,
  tableA: FormTable | undefined,
  tableB: FormTable | undefined,
): CompareConfig {
  const shared = config.options.numericTolerance;
  const compareColumns = (config.compareColumns ?? []).map((c, i) => {
    if (i === index) {
      const { tolerance: _old, ...rest } = c;
      return tolerance === undefined ? rest : { ...rest, tolerance };
    }
    if (shared !== undefined && c.tolerance === undefined && bothNumeric(c.a, c.b, tableA, tableB))
      return { ...c, tolerance: shared };
    return c;
  });
  const { numericTolerance: _cleared, ...options } = config.options;
  return { ...config, compareColumns, options };
}

/** Removing the last compare column also unticks the differing set. */
export function removeCompareColumn(config: CompareConfig, index: number): CompareConfig {
  const compareColumns = (config.compareColumns ?? []).filter((_, i) => i !== index);
  const include = compareColumns.length === 0 ? { ...config.include, differing: false } : config.include;
  return { ...config, compareColumns, include };
}

export const compareResultTitle = (a: FormTable | undefined, b: FormTable | undefined) =>
  `${a ? titleCase(a.name) : "?"} vs ${b ? titleCase(b.name) : "?"}`;

// ---- consolidate ----

export interface CompatibilityColumn {
  name: string;
  /** Per selected table, its type of the column, or undefined when the table lacks it. */
  types: (ColumnType | undefined)[];
  mixed: boolean;
}

const typeClass = (t: ColumnType) => (isNumericType(t) ? "numeric" : isDateColumn(t) ? "date" : t);

/** The selected tables' columns matched by name ignoring case, in first-seen order. */
export function columnCompatibility(tables: readonly FormTable[]): CompatibilityColumn[] {
  const out: CompatibilityColumn[] = [];
  const byKey = new Map<string, CompatibilityColumn>();
  for (const t of tables) {
    for (const c of t.columns) {
      const key = c.name.toLowerCase();
      if (!byKey.has(key)) {
        const entry: CompatibilityColumn = { name: c.name, types: [], mixed: false };
        byKey.set(key, entry);
        out.push(entry);
      }
    }
  }
  for (const entry of out) {
    entry.types = tables.map(
      (t) => t.columns.find((c) => c.name.toLowerCase() === entry.name.toLowerCase())?.type,
    );
    const classes = new Set(entry.types.filter((x): x is ColumnType => x !== undefined).map(typeClass));
    entry.mixed = classes.size > 1;
  }
  return out;
}

const listed = (names: string[], one: string, many: string) =>
  `${names.join(", ")} ${names.length === 1 ? one : many}`;

/** The consolidate dialog's column check. */
export function consolidateIssues(config: ConsolidateConfig, tables: readonly FormTable[]): string[] {
  if (tables.length < 2) return ["Choose at least two tables."];
  const columns = columnCompatibility(tables);
  const shared = columns.filter((c) => c.types.every((t) => t !== undefined));
  const issues: string[] = [];
  if (config.columnPolicy === "exact") {
    const missing = columns.filter((c) => c.types.some((t) => t === undefined)).map((c) => c.name);
    if (missing.length > 0) {
      issues.push(
        `The columns don't match: ${listed(missing, "is", "are")} not in every table. Choose Union or Intersection, or other tables.`,
      );
    }
  }
  if (config.columnPolicy === "intersection" && shared.length === 0)
    issues.push("The tables have no columns in common.");
  const kept = config.columnPolicy === "intersection" ? shared : columns;
  const mixed = kept.filter((c) => c.mixed).map((c) => c.name);
  if (mixed.length > 0 && !config.convertMixedToText) {
    issues.push(
      `${listed(mixed, "has", "have")} different types in the tables. Turn on "Append mixed-type columns as text", or change the column types first.`,
    );
  }
  return issues;
}

// ---- post-activation ----

const nonDate = (t: FormTable) => t.columns.filter((c) => !isDateColumn(c.type));
const firstDate = (t: FormTable | undefined, except?: string) =>
  t?.columns.find((c) => isDateColumn(c.type) && c.name !== except)?.name ?? "";

type Window = Pick<PostActivationConfig, "minDays" | "maxDays" | "condition">;
const keepWindow = (c: Window | undefined): Window => {
  const out: Window = {};
  if (c?.minDays !== undefined) out.minDays = c.minDays;
  if (c?.maxDays !== undefined) out.maxDays = c.maxDays;
  if (c?.condition !== undefined) out.condition = c.condition;
  return out;
};

/** Defaults from the transactions table and the accounts table (when chosen). */
export function postActivationDefaults(
  transactions: FormTable | undefined,
  accounts: FormTable | undefined,
  keep?: Window,
): PostActivationConfig {
  const key =
    transactions && accounts
      ? nonDate(transactions)
          .map((c) => ({
            left: c.name,
            right: nonDate(accounts).find((a) => a.name.toLowerCase() === c.name.toLowerCase())?.name,
          }))
          .find((p) => p.right !== undefined)
      : undefined;
  return {
    transactionDate: firstDate(transactions),
    activationDate: firstDate(accounts),
    keys: key ? [{ left: key.left, right: key.right! }] : [],
    ...keepWindow(keep),
  };
}

/** "This table": the activation date and the account column both come from the transactions table. */
export function postActivationSameTable(
  transactions: FormTable | undefined,
  current: PostActivationConfig,
): PostActivationConfig {
  const transactionDate = current.transactionDate || firstDate(transactions);
  const candidates = transactions ? nonDate(transactions) : [];
  const key = candidates.find((c) => c.name.toLowerCase().endsWith("id")) ?? candidates[0];
  return {
    transactionDate,
    sameTable: true,
    activationDate: firstDate(transactions, transactionDate),
    keys: key ? [{ left: key.name, right: key.name }] : [],
    ...keepWindow(current),
  };
}

export function dayWindow(min: number | undefined, max: number | undefined): string | undefined {
  const days = (n: number) => `${n} day${n === 1 ? "" : "s"}`;
  if (min !== undefined && max !== undefined) return `${min} to ${days(max)}`;
  if (max !== undefined) return `at most ${days(max)}`;
  if (min !== undefined) return `at least ${days(min)}`;
  return undefined;
}
