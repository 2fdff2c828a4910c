// The typed record of one analysis: which operation, on which input tables, configured how, and
// where its output goes. Every operation form edits one of the configurations below.
import type { ColumnType } from "../columns";
import type { FilterGroup, FilterValue, SortKey } from "../filters";

export const OPERATION_TYPES = [
  "import",
  "export",
  "sort",
  "filter",
  "extract",
  "sample",
  "compare",
  "join",
  "consolidate",
  "statistics",
  "query",
  "summarize",
  "compute",
  "outOfHours",
  "frequencyCheck",
  "classify",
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
  "pivot",
  "computed",
  "schedule",
  "postActivation",
] as const;
export type OperationType = (typeof OPERATION_TYPES)[number];

export interface OperationOutput {
  type: "table" | "result";
  name?: string;
  folderId?: string;
  openAfterRun?: boolean;
  appendToExisting?: boolean;
}

export interface Scope {
  /** Process only the first so many records. */
  first?: number;
  /** Stop at the first record for which this is false. */
  while?: FilterGroup;
}

/** What the writers need of an input table. A `Table` record fits. */
export interface InputColumn {
  name: string;
  type: ColumnType;
  label?: string;
}
export interface InputTable {
  name: string;
  columns: InputColumn[];
  rowCount?: number;
}
/** The records of an operation's inputs in order; an entry may be missing. */
export type InputTables = readonly (InputTable | undefined | null)[];

export interface SortConfig {
  keys: SortKey[];
  nullsPosition?: "first" | "last";
}

export interface FilterConfig {
  condition: FilterGroup;
}

export interface ExtractConfig {
  mode: "records" | "fields";
  columns?: string[];
  condition?: FilterGroup;
  scope?: Scope;
}

export const SAMPLE_METHODS = ["random", "systematic", "cell", "mus", "highValue", "stratified"] as const;
export type SampleMethod = (typeof SAMPLE_METHODS)[number];

export type SampleStrata = { column: string } | { column: string; bands: number[] };

export interface SampleConfig {
  method: SampleMethod;
  sampleSize?: number;
  risk?: "low" | "medium" | "high";
  interval?: number;
  start?: number;
  seed?: number;
  basisColumn?: string;
  cutoff?: number;
  topN?: number;
  threshold?: number;
  strata?: SampleStrata;
  allocation?: "equal" | "proportional";
  condition?: FilterGroup;
}

export interface ComparePair {
  a: string;
  b: string;
}
export interface CompareColumn extends ComparePair {
  tolerance?: number;
}
export interface CompareConfig {
  keys: ComparePair[];
  compareColumns?: CompareColumn[];
  include: { matched: boolean; differing: boolean; onlyInA: boolean; onlyInB: boolean };
  layout: "single" | "separate";
  options: { caseInsensitive: boolean; trim: boolean; numericTolerance?: number };
}

export interface KeyPair {
  left: string;
  right: string;
}
export interface JoinConfig {
  joinType: "inner" | "left" | "right" | "full" | "anti";
  manyToMany: boolean;
  keys: KeyPair[];
  leftColumns?: string[];
  rightColumns?: string[];
  collision: { leftSuffix: string; rightSuffix: string };
  condition?: FilterGroup;
  scope?: Scope;
}

export interface ConsolidateConfig {
  columnPolicy: "exact" | "union" | "intersection";
  matchBy: "name" | "position";
  addSourceColumn: boolean;
  convertMixedToText?: boolean;
}

export const STATISTICS_METRICS = [
  "count",
  "sum",
  "mean",
  "median",
  "mode",
  "min",
  "max",
  "stdDev",
  "variance",
  "nullCount",
  "distinctCount",
  "q1",
  "q3",
] as const;
export type StatisticsMetric = (typeof STATISTICS_METRICS)[number];
export interface StatisticsConfig {
  columns: string[];
  metrics: StatisticsMetric[];
  condition?: FilterGroup;
  extremes?: number;
}

export interface QueryConfig {
  columns?: string[];
  condition?: FilterGroup;
  sort?: SortKey[];
  limit?: number;
}

export interface SummarizeConfig {
  groupBy: string[];
  subtotal: string[];
  presort: boolean;
}

export interface ClassifyConfig {
  groupBy: string;
  subtotal: string[];
  condition?: FilterGroup;
}

export interface DuplicatesConfig {
  keys: string[];
  listAll: boolean;
}

export interface SequenceConfig {
  referenceColumn: string;
  dateColumn?: string;
  /** ERRORLIMIT: the most exceptions each check lists; the command's own 10 when absent. */
  errorLimit?: number;
}

export interface SuspiciousDateOrderConfig {
  referenceColumn: string;
  dateColumn: string;
  errorLimit?: number;
}

export interface MatchedValuesConfig {
  columns: string[];
  match: "allSame" | "anySame" | "allDifferent";
  skipBlanks: boolean;
  scope?: Scope;
}

export interface GapsConfig {
  column: string;
  missingAs: "items" | "ranges";
  presort?: boolean;
  descending?: boolean;
  scope?: Scope;
  maxItems?: number;
}

export interface AgeConfig {
  dateColumn: string;
  /** YYYY-MM-DD */
  cutoffDate: string;
  intervals: number[];
  subtotal?: string[];
}

export interface StratifyConfig {
  column: string;
  min?: number;
  max?: number;
  intervals: number;
  subtotal?: string[];
}

export interface BenfordConfig {
  column: string;
  leading: number;
  bounds: boolean;
  condition?: FilterGroup;
}

export interface CleanConfig {
  /** Absent means every column. */
  columns?: string[];
  remove: string[];
  trim: boolean;
  numeric: boolean;
  augment: boolean;
  condition?: FilterGroup;
  scope?: Scope;
}

export interface TransposeConfig {
  first?: number;
}

export const PIVOT_AGGREGATES = ["sum", "count", "average", "min", "max"] as const;
export type PivotAggregate = (typeof PIVOT_AGGREGATES)[number];
export interface PivotValue {
  column: string;
  aggregate: PivotAggregate;
  label?: string;
}
export interface PivotFilter {
  column: string;
  values: FilterValue[];
  exclude?: boolean;
}
export interface PivotConfig {
  rows: string[];
  columns: string[];
  values: PivotValue[];
  filters: PivotFilter[];
  condition?: FilterGroup;
  subtotals: boolean;
  grandTotal: boolean;
}

export type ComputeInput = { kind: "field"; column: string } | { kind: "value"; value?: number };
export interface ComputeConfig {
  principal: ComputeInput;
  rate: ComputeInput;
  term: ComputeInput;
  unit: "months" | "years";
  method: "straight" | "reducing" | "both";
  key?: string;
  condition?: FilterGroup;
  scope?: Scope;
  /** compute only: a month-by-month schedule instead of one row per loan. */
  schedule?: boolean;
}
export type ScheduleConfig = ComputeConfig;

export interface ComputedCondition {
  value: string;
  test: string;
}
export interface ComputedConfig {
  name: string;
  expression: string;
  conditions?: ComputedCondition[];
}

export interface HolidayDate {
  /** YYYY-MM-DD */
  date: string;
  name: string;
  scope?: string;
  included: boolean;
  estimated?: boolean;
}
export interface OutOfHoursConfig {
  holidays: { enabled: boolean; dateColumn: string; country: string; dates: HolidayDate[] };
  /** days: 1 Sunday to 7 Saturday */
  weekend: { enabled: boolean; dateColumn: string; days: number[] };
  /** from, to: HH:MM */
  night: { enabled: boolean; timeColumn: string; from: string; to: string };
  reasonColumn: string;
}

export const FREQUENCY_UNITS = ["day", "week", "month", "quarter", "year"] as const;
export type FrequencyUnit = (typeof FREQUENCY_UNITS)[number];
export interface FrequencyCheckConfig {
  dateColumn: string;
  groupBy: string[];
  every: number;
  unit: FrequencyUnit;
  show?: "runs" | "periods" | "firstMiss" | "summary";
  firstMissOnly?: boolean;
  typeColumn?: string;
  firstPerType?: boolean;
  condition?: FilterGroup;
}

export interface PostActivationConfig {
  transactionDate: string;
  sameTable?: boolean;
  activationDate: string;
  keys: KeyPair[];
  minDays?: number;
  maxDays?: number;
  condition?: FilterGroup;
}

/** The configuration each operation type carries. import and export carry whatever they were saved with. */
export interface OperationConfigurations {
  import: Record<string, unknown>;
  export: Record<string, unknown>;
  sort: SortConfig;
  filter: FilterConfig;
  extract: ExtractConfig;
  sample: SampleConfig;
  compare: CompareConfig;
  join: JoinConfig;
  consolidate: ConsolidateConfig;
  statistics: StatisticsConfig;
  query: QueryConfig;
  summarize: SummarizeConfig;
  compute: ComputeConfig;
  outOfHours: OutOfHoursConfig;
  frequencyCheck: FrequencyCheckConfig;
  classify: ClassifyConfig;
  duplicates: DuplicatesConfig;
  sequence: SequenceConfig;
  suspiciousDateOrder: SuspiciousDateOrderConfig;
  matchedValues: MatchedValuesConfig;
  gaps: GapsConfig;
  age: AgeConfig;
  stratify: StratifyConfig;
  benford: BenfordConfig;
  clean: CleanConfig;
  transpose: TransposeConfig;
  pivot: PivotConfig;
  computed: ComputedConfig;
  schedule: ScheduleConfig;
  postActivation: PostActivationConfig;
}

export type OperationConfiguration<T extends OperationType = OperationType> = OperationConfigurations[T];

interface OperationRecordOf<T extends OperationType> {
  id?: string;
  type: T;
  inputTableIds: string[];
  configuration: OperationConfigurations[T];
  output?: OperationOutput;
  label?: string;
  /** The runnable command text, stored with saved script steps. */
  tessraCommand?: string;
}

/** One analysis; narrowing on `type` narrows `configuration`. */
export type OperationRecord = { [T in OperationType]: OperationRecordOf<T> }[OperationType];

export const OPERATION_LABELS: Record<OperationType, string> = {
  import: "Import",
  export: "Export",
  sort: "Sort",
  filter: "Filter",
  extract: "Extract",
  sample: "Sample",
  compare: "Compare",
  join: "Join",
  consolidate: "Consolidate",
  statistics: "Statistics",
  query: "Query",
  summarize: "Summarize",
  compute: "Compute",
  outOfHours: "Out-of-week postings",
  frequencyCheck: "Frequency check",
  classify: "Classify",
  duplicates: "Duplicates",
  sequence: "Sequence",
  suspiciousDateOrder: "Suspicious Date Order",
  matchedValues: "Matched Values",
  gaps: "Gaps",
  age: "Age",
  stratify: "Stratify",
  benford: "Benford",
  clean: "Clean",
  transpose: "Transpose",
  pivot: "Pivot table",
  computed: "Computed column",
  schedule: "Loan schedule",
  postActivation: "Post-activation transaction",
};

export const operationLabel = (type: OperationType): string => OPERATION_LABELS[type];

/** How many input tables each type takes, [min, max]. */
export const INPUT_TABLE_COUNTS: Record<OperationType, readonly [number, number]> = {
  import: [0, 0],
  export: [1, 1],
  sort: [1, 1],
  filter: [1, 1],
  extract: [1, 1],
  sample: [1, 1],
  compare: [2, 2],
  join: [2, 2],
  consolidate: [2, 64],
  statistics: [1, 1],
  query: [1, 1],
  summarize: [1, 1],
  compute: [1, 1],
  outOfHours: [1, 1],
  frequencyCheck: [1, 1],
  classify: [1, 1],
  duplicates: [1, 1],
  sequence: [1, 1],
  suspiciousDateOrder: [1, 1],
  matchedValues: [1, 1],
  gaps: [1, 1],
  age: [1, 1],
  stratify: [1, 1],
  benford: [1, 1],
  clean: [1, 1],
  transpose: [1, 1],
  pivot: [1, 1],
  computed: [1, 1],
  schedule: [1, 1],
  postActivation: [1, 2],
};

export const isOperationType = (t: unknown): t is OperationType =>
  typeof t === "string" && (OPERATION_TYPES as readonly string[]).includes(t);

/** The error every writer raises for a type or sample method it does not know. */
export function unhandledVariant(value: unknown): Error {
  return new Error(`Unhandled variant: ${JSON.stringify(value)}`);
}
