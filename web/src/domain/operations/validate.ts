// The checks of every operation configuration, as zod schemas: the shape first, then the rules, each
// rule an issue on the key it is about with the message the dialog shows.
import { z } from "zod";
import type { ColumnType } from "../columns";
import { isFilterGroup } from "../filters";
import { operationRecordSchema } from "../schemas";
import { readMatchedValues } from "./commandText";
import { outOfHoursIssues } from "./outOfHours";
import { pivotIssues } from "./pivot";
import {
  type InputTable,
  type InputTables,
  INPUT_TABLE_COUNTS,
  OPERATION_LABELS,
  OPERATION_TYPES,
  type OperationRecord,
  type OperationType,
  PIVOT_AGGREGATES,
  SAMPLE_METHODS,
  STATISTICS_METRICS,
  FREQUENCY_UNITS,
  type ComputeConfig,
  type OutOfHoursConfig,
  type PivotConfig,
} from "./types";

export interface OperationIssue {
  /** The key the message is about, e.g. ["configuration", "keys"]. */
  path: (string | number)[];
  message: string;
}

type Ctx = z.RefinementCtx;
const issue = (ctx: Ctx, path: (string | number)[], message: string) =>
  ctx.addIssue({ code: "custom", message, path });

const filled = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";
const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const whole = (v: unknown): v is number => isNum(v) && Number.isInteger(v);

const condition = z.custom((v) => isFilterGroup(v), "Not a condition").optional();
const scope = z.object({ first: z.number().int().positive().optional(), while: condition }).optional();
const text = z.string().optional();
const texts = z.array(z.string()).optional();
const sortKeys = z.array(z.object({ column: z.string(), direction: z.enum(["asc", "desc"]) }));
const keyPairs = z.array(z.object({ left: z.string(), right: z.string() }));
/** A number field that its rules check themselves, so that a typed non-number gets their message. */
const numberLike = z.unknown().optional();

/**
 * A whole number from `min` to `max` (either may be open), else the message; a blank field (absent)
 * is left to the caller. Fields checked this way take `numberLike`, so a number out of range gets the
 * form's own words and never the schema's.
 */
const wholeIn = (
  ctx: Ctx,
  path: (string | number)[],
  v: unknown,
  min: number,
  max: number,
  message: string,
) => {
  if (v === undefined) return;
  if (!whole(v) || v < min || v > max) issue(ctx, path, message);
};

const needColumns = (ctx: Ctx, key: string, list: unknown, message: string) => {
  if (!Array.isArray(list) || list.filter(filled).length === 0) issue(ctx, [key], message);
};

// ---- per-type schemas ------------------------------------------------------------------------

const sortSchema = z
  .object({ keys: sortKeys.optional(), nullsPosition: z.enum(["first", "last"]).optional() })
  .superRefine((c, ctx) => {
    if (!c.keys?.length) issue(ctx, ["keys"], "Add at least one sort key");
  });

const filterSchema = z.object({ condition: z.custom((v) => isFilterGroup(v), "Add a condition") });

const extractSchema = z
  .object({ mode: z.enum(["records", "fields"]), columns: texts, condition, scope })
  .superRefine((c, ctx) => {
    if (c.mode === "fields" && !c.columns?.length) issue(ctx, ["columns"], "Choose at least one field");
  });

const sampleSchema = z
  .object({
    method: z.enum(SAMPLE_METHODS),
    sampleSize: numberLike,
    risk: z.enum(["low", "medium", "high"]).optional(),
    interval: numberLike,
    start: numberLike,
    seed: numberLike,
    basisColumn: text,
    cutoff: numberLike,
    topN: numberLike,
    threshold: numberLike,
    strata: z
      .union([
        z.object({ column: z.string(), bands: z.array(z.number()).min(1) }),
        z.object({ column: z.string() }),
      ])
      .optional(),
    allocation: z.enum(["equal", "proportional"]).optional(),
    condition,
  })
  .superRefine((c, ctx) => {
    const size = c.sampleSize !== undefined;
    const interval = c.interval !== undefined;
    sampleNumberRules(c, ctx);
    switch (c.method) {
      case "random":
        if (!size) issue(ctx, ["sampleSize"], "Sample size is required");
        break;
      case "systematic":
        if (!size && !interval) issue(ctx, ["interval"], "Interval or sample size is required");
        break;
      case "cell":
        if (!interval) issue(ctx, ["interval"], "Interval is required");
        break;
      case "mus":
        if (!filled(c.basisColumn)) issue(ctx, ["basisColumn"], "Basis column is required");
        if (!size && !interval) issue(ctx, ["interval"], "Interval or sample size is required");
        break;
      case "highValue":
        if (!filled(c.basisColumn)) issue(ctx, ["basisColumn"], "Basis column is required");
        if (c.topN === undefined && c.threshold === undefined)
          issue(ctx, ["topN"], "Top N or threshold is required");
        break;
      case "stratified":
        if (!c.strata) issue(ctx, ["strata"], "Strata are required");
        if (!size) issue(ctx, ["sampleSize"], "Sample size is required");
        break;
    }
  });

/** The number fields the chosen method shows (and a systematic sample's size, read without an interval). */
function sampleNumberRules(
  c: {
    method: string;
    sampleSize?: unknown;
    interval?: unknown;
    start?: unknown;
    seed?: unknown;
    cutoff?: unknown;
    topN?: unknown;
    threshold?: unknown;
  },
  ctx: Ctx,
) {
  const m = c.method;
  const uses = (...methods: string[]) => methods.includes(m);
  const positive = (key: "interval" | "cutoff", label: string) => {
    const v = c[key];
    if (v !== undefined && (!isNum(v) || v <= 0)) issue(ctx, [key], `${label} must be greater than 0`);
  };
  if (uses("random", "stratified", "mus") || (m === "systematic" && c.interval === undefined))
    wholeIn(
      ctx,
      ["sampleSize"],
      c.sampleSize,
      1,
      Infinity,
      "Sample size must be a whole number of 1 or more",
    );
  if (uses("systematic", "cell", "mus")) positive("interval", "Interval");
  if (uses("systematic", "cell") && c.start !== undefined && (!isNum(c.start) || c.start < 0))
    issue(ctx, ["start"], "Start must be 0 or more");
  if (m === "mus" && c.interval !== undefined) positive("cutoff", "Cutoff");
  if (m === "highValue") {
    wholeIn(ctx, ["topN"], c.topN, 1, Infinity, "Top N must be a whole number of 1 or more");
    if (c.threshold !== undefined && !isNum(c.threshold))
      issue(ctx, ["threshold"], "Threshold must be a number");
  }
  if (!uses("highValue", "stratified"))
    wholeIn(ctx, ["seed"], c.seed, -Infinity, Infinity, "Seed must be a whole number");
}

const comparePair = z.object({ a: z.string(), b: z.string() });
const compareShape = z.object({
  keys: z.array(comparePair).optional(),
  compareColumns: z.array(comparePair.extend({ tolerance: z.number().min(0).optional() })).optional(),
  include: z.object({
    matched: z.boolean(),
    differing: z.boolean(),
    onlyInA: z.boolean(),
    onlyInB: z.boolean(),
  }),
  layout: z.enum(["single", "separate"]),
  options: z.object({
    caseInsensitive: z.boolean(),
    trim: z.boolean(),
    numericTolerance: z.number().min(0).optional(),
  }),
});
type CompareShape = z.infer<typeof compareShape>;

type ValueClass = "text" | "number" | "true/false" | "date" | "time";
const VALUE_CLASS: Record<ColumnType, ValueClass> = {
  string: "text",
  integer: "number",
  decimal: "number",
  currency: "number",
  boolean: "true/false",
  date: "date",
  datetime: "date",
  time: "time",
};

const columnOf = (table: InputTable, name: string) => table.columns.find((c) => c.name === name);
const labelOf = (table: InputTable, name: string) => columnOf(table, name)?.label || name;

/** The problem of one compare pair across tables A and B, or undefined when they can be compared. */
export function comparePairIssue(
  a: InputTable,
  b: InputTable,
  pair: { a: string; b: string },
): string | undefined {
  const ca = columnOf(a, pair.a);
  if (!ca) return `${pair.a || "A column"} isn't in ${a.name}`;
  const cb = columnOf(b, pair.b);
  if (!cb) return `${pair.b || "A column"} isn't in ${b.name}`;
  const classA = VALUE_CLASS[ca.type];
  const classB = VALUE_CLASS[cb.type];
  if (classA !== classB) {
    return `${labelOf(a, pair.a)} (${classA}) can't be compared with ${labelOf(b, pair.b)} (${classB})`;
  }
  return undefined;
}

function compareRules(c: CompareShape, ctx: Ctx, tables: InputTables | undefined) {
  if (!c.keys?.length) issue(ctx, ["keys"], "Add at least one matching column pair");
  if (!Object.values(c.include).some(Boolean)) issue(ctx, ["include"], "Select at least one result set");
  if (!tables) return;
  const [a, b] = tables;
  if (!b) {
    issue(ctx, ["keys"], "Choose Dataset B");
    return;
  }
  if (!a) return;
  const compareColumns = c.compareColumns ?? [];
  if (c.include.differing && compareColumns.length === 0) {
    issue(
      ctx,
      ["include", "differing"],
      "Non-matching needs at least one compare column to check for differences",
    );
  }
  (c.keys ?? []).forEach((pair, i) => {
    const problem = comparePairIssue(a, b, pair);
    if (problem) issue(ctx, ["keys", i], `Matching columns: ${problem}`);
  });
  compareColumns.forEach((pair, i) => {
    const problem = comparePairIssue(a, b, pair);
    if (problem) issue(ctx, ["compareColumns", i], `Compare columns: ${problem}`);
    else if (pair.tolerance !== undefined) {
      const numeric = (t: InputTable, n: string) => VALUE_CLASS[columnOf(t, n)!.type] === "number";
      if (!numeric(a, pair.a) || !numeric(b, pair.b)) {
        issue(
          ctx,
          ["compareColumns", i, "tolerance"],
          "Compare columns: a tolerance only applies to number columns",
        );
      }
    }
  });
}

const joinSchema = z
  .object({
    joinType: z.enum(["inner", "left", "right", "full", "anti"]),
    manyToMany: z.boolean(),
    keys: keyPairs.optional(),
    leftColumns: texts,
    rightColumns: texts,
    collision: z.object({ leftSuffix: z.string(), rightSuffix: z.string() }),
    condition,
    scope,
  })
  .superRefine((c, ctx) => {
    if (!c.keys?.length) issue(ctx, ["keys"], "Add at least one key pair");
  });

const consolidateSchema = z.object({
  columnPolicy: z.enum(["exact", "union", "intersection"]),
  matchBy: z.enum(["name", "position"]),
  addSourceColumn: z.boolean(),
  convertMixedToText: z.boolean().optional(),
});

const statisticsSchema = z
  .object({
    columns: texts,
    metrics: z.array(z.enum(STATISTICS_METRICS)).optional(),
    condition,
    extremes: numberLike,
  })
  .superRefine((c, ctx) => {
    needColumns(ctx, "columns", c.columns, "Choose at least one column");
    wholeIn(ctx, ["extremes"], c.extremes, 1, 100, "Highest / lowest N must be a whole number from 1 to 100");
    if (!c.metrics?.length) issue(ctx, ["metrics"], "Choose at least one metric");
  });

const querySchema = z
  .object({ columns: texts, condition, sort: sortKeys.optional(), limit: numberLike })
  .superRefine((c, ctx) =>
    wholeIn(ctx, ["limit"], c.limit, 1, 100000, "LIMIT must be a whole number from 1 to 100000"),
  );

const summarizeSchema = z
  .object({ groupBy: texts, subtotal: texts, presort: z.boolean().optional() })
  .superRefine((c, ctx) => {
    needColumns(ctx, "groupBy", c.groupBy, "Group by at least one column");
    needColumns(ctx, "subtotal", c.subtotal, "Subtotal at least one numeric column");
  });

const classifySchema = z.object({ groupBy: text, subtotal: texts, condition }).superRefine((c, ctx) => {
  if (!filled(c.groupBy)) issue(ctx, ["groupBy"], "Choose a column to classify on");
  needColumns(ctx, "subtotal", c.subtotal, "Subtotal at least one numeric column");
});

const duplicatesSchema = z
  .object({ keys: texts, listAll: z.boolean().optional() })
  .superRefine((c, ctx) => needColumns(ctx, "keys", c.keys, "Choose at least one key column"));

const ERROR_LIMIT_MESSAGE = "The error limit must be a whole number of 1 or more";

const sequenceSchema = z
  .object({ referenceColumn: text, dateColumn: text, errorLimit: numberLike })
  .superRefine((c, ctx) => {
    if (!filled(c.referenceColumn)) issue(ctx, ["referenceColumn"], "Choose a reference column");
    wholeIn(ctx, ["errorLimit"], c.errorLimit, 1, Number.MAX_SAFE_INTEGER, ERROR_LIMIT_MESSAGE);
  });

const suspiciousDateOrderSchema = z
  .object({ referenceColumn: text, dateColumn: text, errorLimit: numberLike })
  .superRefine((c, ctx) => {
    if (!filled(c.referenceColumn)) issue(ctx, ["referenceColumn"], "Choose a reference column");
    if (!filled(c.dateColumn)) issue(ctx, ["dateColumn"], "Choose a date column");
    wholeIn(ctx, ["errorLimit"], c.errorLimit, 1, Number.MAX_SAFE_INTEGER, ERROR_LIMIT_MESSAGE);
  });

const matchedValuesSchema = z.preprocess(
  (v) => (typeof v === "object" && v !== null ? readMatchedValues(v) : v),
  z
    .object({
      columns: z.array(z.string()),
      match: z.enum(["allSame", "anySame", "allDifferent"]),
      skipBlanks: z.boolean(),
      scope,
    })
    .superRefine((c, ctx) => {
      if (c.columns.length < 2) issue(ctx, ["columns"], "Choose at least two columns");
      const seen = new Set<string>();
      c.columns.forEach((name, i) => {
        if (name === "")
          issue(ctx, ["columns", i], i === 0 ? "Choose a column" : "Choose the column to compare with");
        else if (seen.has(name)) issue(ctx, ["columns", i], "Each column can only be chosen once");
        seen.add(name);
      });
    }),
);

const gapsSchema = z
  .object({
    column: text,
    missingAs: z.enum(["items", "ranges"]),
    presort: z.boolean().optional(),
    descending: z.boolean().optional(),
    scope,
    maxItems: numberLike,
  })
  .superRefine((c, ctx) => {
    if (!filled(c.column)) issue(ctx, ["column"], "Choose a column to check");
    // The maximum is shown, and written, only when missing values are listed one by one.
    if (c.missingAs === "items")
      wholeIn(
        ctx,
        ["maxItems"],
        c.maxItems,
        1,
        5000,
        "Maximum individual items per gap must be a whole number from 1 to 5000",
      );
  });

const ageSchema = z
  .object({
    dateColumn: text,
    cutoffDate: text,
    intervals: z.array(z.number()).optional(),
    subtotal: texts,
  })
  .superRefine((c, ctx) => {
    if (!filled(c.dateColumn)) issue(ctx, ["dateColumn"], "Choose a date column");
    if (!/^\d{4}-\d{2}-\d{2}$/.test(c.cutoffDate ?? "")) issue(ctx, ["cutoffDate"], "Choose a cutoff date");
    const intervals = c.intervals ?? [];
    if (intervals.length === 0) issue(ctx, ["intervals"], "Add at least one interval boundary (in days)");
    else if (intervals.some((n) => !Number.isInteger(n) || n <= 0))
      issue(ctx, ["intervals"], "Interval boundaries must be whole numbers of days above 0");
    else if (intervals.some((n, i) => i > 0 && n <= intervals[i - 1])) {
      issue(ctx, ["intervals"], "Interval boundaries must be strictly increasing");
    }
  });

const stratifySchema = z
  .object({
    column: text,
    min: numberLike,
    max: numberLike,
    intervals: numberLike,
    subtotal: texts,
  })
  .superRefine((c, ctx) => {
    if (!filled(c.column)) issue(ctx, ["column"], "Choose a numeric column");
    const n = c.intervals;
    if (!isNum(n) || n < 2) issue(ctx, ["intervals"], "Use at least 2 bands");
    else if (n > 50) issue(ctx, ["intervals"], "Use at most 50 bands");
    else if (!Number.isInteger(n)) issue(ctx, ["intervals"], "Use a whole number of bands");
    for (const key of ["min", "max"] as const)
      if (c[key] !== undefined && !isNum(c[key]))
        issue(ctx, [key], `${key === "min" ? "Min" : "Max"} must be a number`);
    if (isNum(c.min) && isNum(c.max) && c.min >= c.max) issue(ctx, ["max"], "Max must be greater than min");
  });

const benfordSchema = z
  .object({ column: text, leading: numberLike, bounds: z.boolean().optional(), condition })
  .superRefine((c, ctx) => {
    if (!filled(c.column)) issue(ctx, ["column"], "Choose a numeric column");
    if (!whole(c.leading)) issue(ctx, ["leading"], "Leading digits must be a whole number");
    else if (c.leading < 1 || c.leading > 6) issue(ctx, ["leading"], "Use 1 to 6 leading digits");
  });

const cleanSchema = z
  .object({
    columns: texts,
    remove: z.array(z.string()).optional(),
    trim: z.boolean().optional(),
    numeric: z.boolean().optional(),
    augment: z.boolean().optional(),
    condition,
    scope,
  })
  .superRefine((c, ctx) => {
    const remove = c.remove ?? [];
    remove.forEach((t, i) => {
      if (t === "") issue(ctx, ["remove", i], "A text to remove can't be empty");
      else if (t.includes('"'))
        issue(ctx, ["remove", i], `A text to remove can't contain a double quote (")`);
    });
    if (c.columns && c.columns.length === 0) issue(ctx, ["columns"], "Choose at least one column to clean");
    if (remove.length === 0 && !c.trim && !c.numeric) {
      issue(ctx, ["remove"], "Choose something to do: text to remove, trim spaces, or convert to a number");
    }
  });

const transposeSchema = z.object({ first: numberLike }).superRefine((c, ctx) => {
  if (c.first === undefined) return;
  if (!whole(c.first)) issue(ctx, ["first"], "Rows must be a whole number");
  else if (c.first < 1) issue(ctx, ["first"], "Transpose at least 1 row");
});

const pivotShape = z.object({
  rows: z.array(z.string()),
  columns: z.array(z.string()),
  values: z.array(
    z.object({
      column: z.string(),
      aggregate: z.enum(PIVOT_AGGREGATES),
      label: z.string().optional(),
    }),
  ),
  filters: z.array(
    z.object({
      column: z.string(),
      values: z.array(z.union([z.string(), z.number(), z.boolean(), z.null()])),
      exclude: z.boolean().optional(),
    }),
  ),
  condition,
  subtotals: z.boolean(),
  grandTotal: z.boolean(),
});

/** The key a pivot message is about, read from the message. */
function pivotKey(message: string): (string | number)[] {
  if (message.includes("Rows")) return ["rows"];
  if (message.startsWith("Filter ")) return ["filters"];
  return ["values"];
}

const computeInput = z.union([
  z.object({ kind: z.literal("field"), column: z.string() }),
  z.object({ kind: z.literal("value"), value: z.number().optional() }),
]);
const computeShape = z.object({
  principal: computeInput,
  rate: computeInput,
  term: computeInput,
  unit: z.enum(["months", "years"]),
  method: z.enum(["straight", "reducing", "both"]),
  key: text,
  condition,
  scope,
  schedule: z.boolean().optional(),
});

function computeRules(type: "compute" | "schedule", c: z.infer<typeof computeShape>, ctx: Ctx) {
  const inputs = [
    ["principal", "Principal"],
    ["rate", "Rate"],
    ["term", "Term"],
  ] as const;
  for (const [key, label] of inputs) {
    const input = c[key];
    if (input.kind === "field" && !filled(input.column)) issue(ctx, [key], `Choose a column for ${label}`);
    if (input.kind === "value" && input.value === undefined) issue(ctx, [key], `Enter a value for ${label}`);
  }
  const value = (i: ComputeConfig["principal"]) => (i.kind === "value" ? i.value : undefined);
  const principal = value(c.principal);
  if (principal !== undefined && principal <= 0)
    issue(ctx, ["principal"], "Principal must be greater than 0");
  const rate = value(c.rate);
  if (rate !== undefined && (rate < 0 || rate > 1000))
    issue(ctx, ["rate"], "Rate must be between 0 and 1000 (% per year)");
  const allValues = inputs.every(([key]) => c[key].kind === "value");
  const schedule = type === "schedule" || c.schedule === true;
  const term = value(c.term);
  if (term !== undefined) {
    const months = c.unit === "years" ? term * 12 : term;
    if (months < 1 || months > 600) issue(ctx, ["term"], "Term must be between 1 and 600 months");
    else if (schedule && allValues && !Number.isInteger(months))
      issue(ctx, ["term"], "A schedule needs a whole number of months");
  }
  if (allValues) {
    if (filled(c.key)) issue(ctx, ["key"], "Key needs a column for Principal, Rate or Term");
    if (c.condition || c.scope?.first !== undefined || c.scope?.while) {
      issue(ctx, ["condition"], "Conditions and scope need a column for Principal, Rate or Term");
    }
  } else if (schedule && !filled(c.key)) {
    issue(ctx, ["key"], "Choose a key column so each schedule row shows its loan");
  }
}

const computedSchema = z
  .object({
    name: z.string().optional(),
    expression: z.string().optional(),
    conditions: z.array(z.object({ value: z.string(), test: z.string() })).optional(),
  })
  .superRefine((c, ctx) => {
    const name = (c.name ?? "").trim();
    if (name === "") issue(ctx, ["name"], "Name the new column");
    else if (name.length > 128) issue(ctx, ["name"], "Keep the name under 128 characters");
    const conditions = c.conditions ?? [];
    if (conditions.length === 0 && !filled(c.expression)) {
      issue(ctx, ["expression"], "Enter an expression, e.g. Sale_price - Unit_cost");
    }
    conditions.forEach((cond, i) => {
      if (!filled(cond.value))
        issue(ctx, ["conditions", i, "value"], `Enter the value for condition ${i + 1}, e.g. "High"`);
      if (!filled(cond.test))
        issue(ctx, ["conditions", i, "test"], `Enter the test for condition ${i + 1}, e.g. Amount > 100000`);
    });
  });

const outOfHoursShape = z.object({
  holidays: z.object({
    enabled: z.boolean(),
    dateColumn: z.string(),
    country: z.string(),
    dates: z.array(
      z.object({
        date: z.string(),
        name: z.string(),
        scope: text,
        included: z.boolean(),
        estimated: z.boolean().optional(),
      }),
    ),
  }),
  weekend: z.object({
    enabled: z.boolean(),
    dateColumn: z.string(),
    days: z.array(z.number().int().min(1).max(7)),
  }),
  night: z.object({ enabled: z.boolean(), timeColumn: z.string(), from: z.string(), to: z.string() }),
  reasonColumn: z.string(),
});

/** The key an out-of-week message is about, read from the message. */
function outOfHoursKey(message: string): (string | number)[] {
  if (message.startsWith("Tick at least one test")) return ["weekend", "enabled"];
  if (/holiday/i.test(message))
    return message.includes("date column") ? ["holidays", "dateColumn"] : ["holidays", "dates"];
  if (message.includes("weekend"))
    return message.includes("date column") ? ["weekend", "dateColumn"] : ["weekend", "days"];
  if (message.includes("time column")) return ["night", "timeColumn"];
  if (message.includes("night start")) return ["night", "from"];
  if (message.includes("night end") || message.includes("Night hours")) return ["night", "to"];
  return ["reasonColumn"];
}

const frequencyCheckSchema = z
  .object({
    dateColumn: text,
    groupBy: texts,
    every: numberLike,
    unit: z.enum(FREQUENCY_UNITS),
    show: z.enum(["runs", "periods", "firstMiss", "summary"]).optional(),
    firstMissOnly: z.boolean().optional(),
    typeColumn: text,
    firstPerType: z.boolean().optional(),
    condition,
  })
  .superRefine((c, ctx) => {
    if (!filled(c.dateColumn)) issue(ctx, ["dateColumn"], "Choose the date column");
    if (!isNum(c.every)) issue(ctx, ["every"], "Enter how many periods, e.g. 1");
    else if (!Number.isInteger(c.every)) issue(ctx, ["every"], "Enter a whole number of periods");
    else if (c.every < 1) issue(ctx, ["every"], "Enter at least 1 period");
    else if (c.every > 10000) issue(ctx, ["every"], "Enter at most 10000 periods");
  });

const postActivationSchema = z
  .object({
    transactionDate: text,
    sameTable: z.boolean().optional(),
    activationDate: text,
    keys: keyPairs.optional(),
    minDays: numberLike,
    maxDays: numberLike,
    condition,
  })
  .superRefine((c, ctx) => {
    if (!filled(c.transactionDate)) issue(ctx, ["transactionDate"], "Choose the transaction date column");
    if (!filled(c.activationDate)) issue(ctx, ["activationDate"], "Choose the activation date column");
    if (!c.keys?.length) issue(ctx, ["keys"], "Match at least one account column");
    let ok = true;
    for (const key of ["minDays", "maxDays"] as const) {
      const n = c[key];
      if (n === undefined || n === null || n === "") continue;
      const problem = !isNum(n)
        ? "Enter a number of days"
        : !Number.isInteger(n)
          ? "Enter a whole number of days"
          : n < 0
            ? "Enter 0 days or more"
            : undefined;
      if (problem) {
        issue(ctx, [key], problem);
        ok = false;
      }
    }
    if (ok && isNum(c.minDays) && isNum(c.maxDays) && c.minDays > c.maxDays) {
      issue(ctx, ["maxDays"], "The most days can't be fewer than the least");
    }
  });

/** The schema of a type's configuration; the table-aware rules apply when the input tables are given. */
export function configurationSchema(type: OperationType, tables?: InputTables): z.ZodType {
  switch (type) {
    case "import":
    case "export":
      return z.record(z.string(), z.unknown());
    case "sort":
      return sortSchema;
    case "filter":
      return filterSchema;
    case "extract":
      return extractSchema;
    case "sample":
      return sampleSchema;
    case "compare":
      return compareShape.superRefine((c, ctx) => compareRules(c, ctx, tables));
    case "join":
      return joinSchema;
    case "consolidate":
      return consolidateSchema;
    case "statistics":
      return statisticsSchema;
    case "query":
      return querySchema;
    case "summarize":
      return summarizeSchema;
    case "classify":
      return classifySchema;
    case "duplicates":
      return duplicatesSchema;
    case "sequence":
      return sequenceSchema;
    case "suspiciousDateOrder":
      return suspiciousDateOrderSchema;
    case "matchedValues":
      return matchedValuesSchema;
    case "gaps":
      return gapsSchema;
    case "age":
      return ageSchema;
    case "stratify":
      return stratifySchema;
    case "benford":
      return benfordSchema;
    case "clean":
      return cleanSchema;
    case "transpose":
      return transposeSchema;
    case "pivot":
      return pivotShape.superRefine((c, ctx) => {
        c.values.forEach((v, i) => {
          if ((v.label ?? "").trim().length > 120)
            issue(ctx, ["values", i, "label"], "Keep a value's custom name under 120 characters");
        });
        for (const m of pivotIssues(c as PivotConfig, tables?.[0] ?? undefined)) issue(ctx, pivotKey(m), m);
      });
    case "compute":
    case "schedule":
      return computeShape.superRefine((c, ctx) => computeRules(type, c, ctx));
    case "computed":
      return computedSchema;
    case "outOfHours":
      return outOfHoursShape.superRefine((c, ctx) => {
        for (const m of outOfHoursIssues(c as OutOfHoursConfig)) issue(ctx, outOfHoursKey(m), m);
      });
    case "frequencyCheck":
      return frequencyCheckSchema;
    case "postActivation":
      return postActivationSchema;
    default: {
      const unknownType: never = type;
      throw new Error(`Unhandled variant: ${JSON.stringify(unknownType)}`);
    }
  }
}

/** The issue of an input count outside the type's range, or undefined. */
export function inputCountIssue(type: OperationType, count: number): string | undefined {
  const [min, max] = INPUT_TABLE_COUNTS[type];
  if (count >= min && count <= max) return undefined;
  const label = OPERATION_LABELS[type];
  if (min === max) return `${label} takes exactly ${min} input table${min === 1 ? "" : "s"}`;
  return `${label} takes ${min}–${max} input tables`;
}

/**
 * The message the dialog shows for an issue: a rule's own text, or, for a shape the form never
 * makes (a hand-edited saved step), a plain sentence naming the key rather than the schema's words.
 */
function ownMessage(i: z.core.$ZodIssue): string {
  if (i.code === "custom") return i.message;
  const key = [...i.path].reverse().find((k) => typeof k === "string");
  return key === undefined ? "These settings aren't valid" : `The setting ${String(key)} isn't valid`;
}

/** An operation record: its shape, its input count and its type's configuration rules. */
export function operationSchema(tables?: InputTables) {
  return operationRecordSchema.extend({ type: z.enum(OPERATION_TYPES) }).superRefine((op, ctx) => {
    const count = inputCountIssue(op.type, op.inputTableIds.length);
    if (count) issue(ctx, ["inputTableIds"], count);
    const checked = configurationSchema(op.type, tables).safeParse(op.configuration);
    if (!checked.success) {
      for (const i of checked.error.issues)
        issue(ctx, ["configuration", ...(i.path as (string | number)[])], ownMessage(i));
    }
  });
}

/** Every issue of an operation, each naming its key; empty when the operation is valid. */
export function operationIssues(op: OperationRecord | unknown, tables?: InputTables): OperationIssue[] {
  const checked = operationSchema(tables).safeParse(op);
  if (checked.success) return [];
  return checked.error.issues.map((i) => ({ path: i.path as (string | number)[], message: ownMessage(i) }));
}

/** The issues of a configuration alone, as the dialog checks the form. */
export function configurationIssues(
  type: OperationType,
  configuration: unknown,
  tables?: InputTables,
): OperationIssue[] {
  const checked = configurationSchema(type, tables).safeParse(configuration);
  if (checked.success) return [];
  return checked.error.issues.map((i) => ({ path: i.path as (string | number)[], message: ownMessage(i) }));
}

/** The distinct messages, in order, as the dialog lists them. */
export const distinctMessages = (issues: OperationIssue[]): string[] => [
  ...new Set(issues.map((i) => i.message)),
];
