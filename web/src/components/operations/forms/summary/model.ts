// The summary, sequence and frequency forms' rules: starting configurations from the table's
// columns, and the texts and readings that depend only on the configuration.
import type { Table } from "../../../../domain/adapters";
import { type ColumnModel, isKeyLike, isMeasure, isNumericType } from "../../../../domain/columns";
import { formatInteger } from "../../../../domain/format";
import type {
  AgeConfig,
  BenfordConfig,
  ClassifyConfig,
  DuplicatesConfig,
  FrequencyCheckConfig,
  FrequencyUnit,
  GapsConfig,
  SequenceConfig,
  StatisticsConfig,
  StatisticsMetric,
  StratifyConfig,
  SummarizeConfig,
  SuspiciousDateOrderConfig,
} from "../../../../domain/operations/types";
import { todayUtc } from "../../../../domain/operations/defaults";
import type { Prepared, ProfileData } from "../registry";

const cols = (t: Table | undefined) => t?.columns ?? [];
export const isDateColumn = (c: ColumnModel) => c.type === "date" || c.type === "datetime";
export const numericColumns = (t: Table | undefined) => cols(t).filter((c) => isNumericType(c.type));
export const dateColumns = (t: Table | undefined) => cols(t).filter(isDateColumn);
const firstName = (list: ColumnModel[]) => list[0]?.name ?? "";
const one = (list: ColumnModel[]) => (list.length > 0 ? [list[0].name] : []);

export const initialStatistics = (t: Table | undefined): StatisticsConfig => ({
  columns: cols(t)
    .filter(isMeasure)
    .map((c) => c.name),
  metrics: ["count", "sum", "mean", "min", "max", "stdDev", "nullCount"],
});
export const initialSummarize = (t: Table | undefined): SummarizeConfig => ({
  groupBy: one(cols(t)),
  subtotal: one(numericColumns(t)),
  presort: true,
});
export const initialClassify = (t: Table | undefined): ClassifyConfig => ({
  groupBy: firstName(cols(t)),
  subtotal: one(numericColumns(t)),
});
export const initialDuplicates = (t: Table | undefined): DuplicatesConfig => ({
  keys: one(cols(t)),
  listAll: true,
});
export const initialStratify = (t: Table | undefined): StratifyConfig => ({
  column: firstName(numericColumns(t)),
  intervals: 10,
});
export const initialBenford = (t: Table | undefined): BenfordConfig => ({
  column: firstName(numericColumns(t)),
  leading: 1,
  bounds: true,
});
export const initialAge = (t: Table | undefined, now = new Date()): AgeConfig => ({
  dateColumn: firstName(dateColumns(t)),
  cutoffDate: todayUtc(now),
  intervals: [30, 60, 90],
});
export const initialGaps = (): GapsConfig => ({
  column: "",
  missingAs: "ranges",
  presort: true,
  descending: false,
});
export const initialSequence = (t: Table | undefined): SequenceConfig => ({
  referenceColumn: firstName(cols(t).filter(isKeyLike)),
});
export const initialSuspiciousDateOrder = (t: Table | undefined): SuspiciousDateOrderConfig => ({
  referenceColumn: firstName(cols(t).filter(isKeyLike)),
  dateColumn: firstName(dateColumns(t)),
});
export const initialFrequencyCheck = (t: Table | undefined): FrequencyCheckConfig => ({
  dateColumn: firstName(dateColumns(t)),
  groupBy: [],
  every: 1,
  unit: "month",
  show: "runs",
});

export const STATISTICS_METRIC_LABELS: [StatisticsMetric, string][] = [
  ["count", "Count"],
  ["sum", "Sum"],
  ["mean", "Mean"],
  ["median", "Median"],
  ["mode", "Mode"],
  ["min", "Min"],
  ["max", "Max"],
  ["stdDev", "Std dev"],
  ["variance", "Variance"],
  ["nullCount", "Null count"],
  ["distinctCount", "Distinct count"],
  ["q1", "Q1"],
  ["q3", "Q3"],
];

export const statisticsReady = (n: number) =>
  `Statistics on ${formatInteger(n)} ${n === 1 ? "column" : "columns"} are ready.`;

/** The text columns worth offering for a gaps check: those with a digit in one of the sample's values. */
export function gapsColumns(
  columns: readonly ColumnModel[],
  sample: readonly Record<string, unknown>[],
): ColumnModel[] {
  return columns.filter((c) => {
    if (isNumericType(c.type) || isDateColumn(c)) return true;
    if (c.type !== "string") return false;
    return sample.some((row) => /[0-9]/.test(String(row[c.name] ?? "")));
  });
}

/** Boundaries typed as "30, 60, 90": finite numbers above 0, the rest left out. */
export function parseIntervals(text: string): number[] {
  return text
    .split(",")
    .map((t) => t.trim())
    .filter((t) => t !== "")
    .map(Number)
    .filter((n) => Number.isFinite(n) && n > 0);
}

/**
 * The buckets as AGE names them: dates after the cutoff, then from each boundary to the day before
 * the next, then the last boundary and above ("0-1 day" when a bucket spans two days).
 */
export function ageBuckets(intervals: readonly number[]): string {
  const names = ["FUTURE_DATED"];
  let from = 0;
  for (const b of intervals) {
    names.push(`${from}-${b - 1} ${b - 1 === 1 ? "day" : "days"}`);
    from = b;
  }
  names.push(`${from}+ days`);
  return `Buckets: ${names.join(" · ")}`;
}

/**
 * What STRATIFY returns for `intervals` bands: every band, the empty ones too, and the two rows for
 * values outside Min and Max, which it always lists.
 */
export function stratifyRows(intervals: number | undefined): string {
  const n = intervals !== undefined && Number.isInteger(intervals) && intervals >= 2 ? intervals : undefined;
  const last = n === undefined ? "the last band" : `Stratum ${n - 1}`;
  const over = n === undefined ? "the stratum after the last band" : `Stratum ${n}`;
  return (
    `One row per band from Stratum 0 to ${last}, with its Lower Bound and Upper Bound, the Count of ` +
    "rows and the Sum of each subtotal column (of the column itself without a subtotal); an empty band " +
    `shows 0. A band holds the values from its Lower Bound up to its Upper Bound; the last band also holds Max. ` +
    `Stratum -1 counts the values below Min and ${over} those above Max.`
  );
}

export const BENFORD_DIGITS = [
  [1, "1 digit (1–9)"],
  [2, "2 digits (10–99)"],
  [3, "3 digits (100–999)"],
  [4, "4 digits (1,000–9,999)"],
  [5, "5 digits (10,000–99,999)"],
  [6, "6 digits (100,000–999,999)"],
] as const;

export function benfordHint(leading: number): string | undefined {
  if (leading < 4) return undefined;
  return `${leading} digits gives ${formatInteger(9 * 10 ** (leading - 1))} rows and needs a very large table to mean anything. 1 or 2 digits suits most tests.`;
}

/** The column's range from the table's profile, when it profiled as numbers. */
/** The decimals a number column is shown and typed with: none for whole numbers, else its scale. */
export const columnDecimals = (column: Pick<ColumnModel, "type" | "format">): number =>
  column.type === "integer" ? 0 : (column.format?.decimals ?? 2);

/**
 * The column's range from the profile, widened to the column's scale (Min down, Max up), so that a
 * value read back with float noise (34856.174999999996) is written and shown as the field holds it.
 */
export function profileRange(
  profile: ProfileData | undefined,
  column: ColumnModel | undefined,
): { min: number; max: number; decimals: number } | undefined {
  if (!profile || !column) return undefined;
  const p =
    profile.columns.find((c) => c.columnId === column.id) ??
    profile.columns.find((c) => c.columnId.endsWith(`_${column.name}`));
  if (!p) return undefined;
  const min = Number(p.min);
  const max = Number(p.max);
  if (p.min === null || p.max === null || !Number.isFinite(min) || !Number.isFinite(max)) return undefined;
  const decimals = columnDecimals(column);
  const unit = 10 ** decimals;
  const snap = (n: number, round: (n: number) => number, nudge: number) =>
    Number((round(n * unit + nudge) / unit).toFixed(decimals));
  return { min: snap(min, Math.floor, 1e-6), max: snap(max, Math.ceil, -1e-6), decimals };
}

/** Fills a missing Min or Max from the profile; without a range both must be typed. */
export function prepareStratify(
  config: StratifyConfig,
  range: { min: number; max: number } | undefined,
  pending: boolean,
): Prepared<"stratify"> {
  if (config.min !== undefined && config.max !== undefined) return { configuration: config };
  if (!range) {
    return {
      notice: pending
        ? "Reading the column's range. Run again in a moment, or enter Min and Max."
        : "Enter Min and Max: the column's range isn't available.",
    };
  }
  return { configuration: { ...config, min: config.min ?? range.min, max: config.max ?? range.max } };
}

export const UNIT_WORDS: Record<FrequencyUnit, string> = {
  day: "day",
  week: "week",
  month: "month",
  quarter: "quarter",
  year: "year",
};
export const unitText = (unit: FrequencyUnit, every: number) =>
  `${UNIT_WORDS[unit]}${every === 1 ? "" : "s"}`;

export const FREQUENCY_SHOW = [
  {
    value: "runs",
    label: "Each run of misses",
    text: "One row per run of missed periods: PERIOD_START of the first to PERIOD_END of the last, PERIODS_MISSED, and the transactions before (LAST_DATE) and after (NEXT_DATE).",
  },
  {
    value: "periods",
    label: "Each missed period",
    text: "A row for every missed period; a run of 5 missed months is 5 rows, each with the run's PERIODS_MISSED.",
  },
  {
    value: "firstMiss",
    label: "First miss only",
    text: "One row per group: its first missed period, with its first transaction, its last transaction before the miss, and how many transactions came before it.",
  },
  {
    value: "summary",
    label: "Summary: one row per group",
    text: "One row per group that missed: FIRST_DATE, LAST_DATE, TRANSACTIONS, MISS_RUNS, TOTAL_PERIODS_MISSED, LONGEST_RUN, FIRST_MISS, LAST_MISS and MISSED_PERIODS, e.g. May 2025–Sep 2025; Feb 2026.",
  },
] as const;

export type FrequencyShow = (typeof FREQUENCY_SHOW)[number]["value"];

export const frequencyShow = (c: FrequencyCheckConfig): FrequencyShow =>
  c.show ?? (c.firstMissOnly ? "firstMiss" : "runs");

/** Choosing what to show replaces the older first-miss flag. */
export function setFrequencyShow(c: FrequencyCheckConfig, show: FrequencyShow): FrequencyCheckConfig {
  const { firstMissOnly: _dropped, ...rest } = c;
  return { ...rest, show };
}
