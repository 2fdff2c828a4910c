// The configuration a new script step starts with, and the steps a script can hold.
import { randomId } from "../format";
import {
  INPUT_TABLE_COUNTS,
  OPERATION_LABELS,
  type OperationConfigurations,
  type OperationRecord,
  type OperationType,
} from "./types";

/** The operations offered when adding a script step, in this order. */
export const STEP_OPERATION_TYPES = [
  "extract",
  "sort",
  "sample",
  "join",
  "compare",
  "consolidate",
  "statistics",
  "query",
  "summarize",
  "classify",
  "pivot",
  "duplicates",
  "sequence",
  "suspiciousDateOrder",
  "matchedValues",
  "gaps",
  "age",
  "stratify",
  "benford",
  "clean",
  "transpose",
  "compute",
  "schedule",
  "computed",
  "outOfHours",
  "frequencyCheck",
  "postActivation",
] as const satisfies readonly OperationType[];

/** Today as YYYY-MM-DD, in UTC. */
export const todayUtc = (now = new Date()) => now.toISOString().slice(0, 10);

export const emptyPivot = (): OperationConfigurations["pivot"] => ({
  rows: [],
  columns: [],
  values: [],
  filters: [],
  subtotals: true,
  grandTotal: true,
});

const loanDefaults = (): OperationConfigurations["compute"] => ({
  principal: { kind: "field", column: "" },
  rate: { kind: "value" },
  term: { kind: "value" },
  unit: "months",
  method: "both",
});

type Defaults = { [T in OperationType]: (now: Date) => OperationConfigurations[T] };

const DEFAULTS: Defaults = {
  import: () => ({}),
  export: () => ({}),
  filter: () => ({ condition: { logic: "and", conditions: [] } }),
  extract: () => ({ mode: "records" }),
  sort: () => ({ keys: [] }),
  sample: () => ({ method: "random" }),
  join: () => ({
    joinType: "inner",
    manyToMany: false,
    keys: [],
    collision: { leftSuffix: "_left", rightSuffix: "_right" },
  }),
  compare: () => ({
    keys: [],
    include: { matched: true, differing: false, onlyInA: true, onlyInB: true },
    layout: "single",
    options: { caseInsensitive: false, trim: true },
  }),
  consolidate: () => ({ columnPolicy: "exact", matchBy: "name", addSourceColumn: true }),
  statistics: () => ({ columns: [], metrics: ["count", "sum", "mean", "min", "max"] }),
  query: () => ({}),
  summarize: () => ({ groupBy: [], subtotal: [], presort: true }),
  classify: () => ({ groupBy: "", subtotal: [] }),
  duplicates: () => ({ keys: [], listAll: true }),
  sequence: () => ({ referenceColumn: "" }),
  suspiciousDateOrder: () => ({ referenceColumn: "", dateColumn: "" }),
  matchedValues: () => ({ columns: ["", ""], match: "allSame", skipBlanks: true }),
  gaps: () => ({ column: "", missingAs: "ranges" }),
  age: (now) => ({ dateColumn: "", cutoffDate: todayUtc(now), intervals: [30, 60, 90] }),
  stratify: () => ({ column: "", intervals: 10 }),
  benford: () => ({ column: "", leading: 1, bounds: true }),
  clean: () => ({ columns: [], remove: [], trim: true, numeric: false, augment: true }),
  pivot: emptyPivot,
  transpose: () => ({ first: 100 }),
  compute: loanDefaults,
  schedule: loanDefaults,
  computed: () => ({ name: "", expression: "" }),
  // Without a table there is no date or time column to choose.
  outOfHours: () => ({
    holidays: { enabled: false, dateColumn: "", country: "TZ", dates: [] },
    weekend: { enabled: true, dateColumn: "", days: [1, 7] },
    night: { enabled: false, timeColumn: "", from: "18:00", to: "06:00" },
    reasonColumn: "Timing_Reason",
  }),
  frequencyCheck: () => ({ dateColumn: "", groupBy: [], every: 1, unit: "month", show: "runs" }),
  postActivation: () => ({ transactionDate: "", activationDate: "", keys: [] }),
};

/** The configuration a new script step of the type starts with; each call gives a fresh object. */
export function defaultConfiguration<T extends OperationType>(
  type: T,
  now = new Date(),
): OperationConfigurations[T] {
  const make = DEFAULTS[type] as ((now: Date) => OperationConfigurations[T]) | undefined;
  if (!make) throw new Error(`Unhandled variant: ${JSON.stringify(type)}`);
  return make(now);
}

export interface NewScriptStep {
  id: string;
  operation: OperationRecord;
  inputBinding: Record<string, "table">;
  enabled: true;
}

/** A script step of the type with its defaults, its inputs bound to the script's tables. */
export function newScriptStep(type: OperationType, now = new Date()): NewScriptStep {
  const [min] = INPUT_TABLE_COUNTS[type];
  const inputBinding: Record<string, "table"> = {};
  for (let i = 0; i < min; i++) inputBinding[String(i)] = "table";
  return {
    id: randomId("step"),
    operation: {
      type,
      inputTableIds: [],
      configuration: defaultConfiguration(type, now),
      output: { type: "table", name: `${OPERATION_LABELS[type]} output`, openAfterRun: false },
    } as OperationRecord,
    inputBinding,
    enabled: true,
  };
}
