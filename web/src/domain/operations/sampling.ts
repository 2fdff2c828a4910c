// Aids that propose a sample size: the sampling matrix by population and risk, and the calculator
// from materiality and confidence. Both are advisory; the sample form applies what they give.
import { formatInteger } from "../format";

export type RiskLevel = "low" | "medium" | "high";

export const RISK_LEVELS: { value: RiskLevel; label: string }[] = [
  { value: "low", label: "Low" },
  { value: "medium", label: "Medium" },
  { value: "high", label: "High" },
];

export interface MatrixRow {
  occurrence: string;
  /** The largest population the row covers; the last row covers every larger one. */
  upTo: number;
  sizes: Record<RiskLevel, number>;
}

export const SAMPLING_MATRIX: MatrixRow[] = [
  { occurrence: "Annual", upTo: 1, sizes: { low: 1, medium: 1, high: 1 } },
  { occurrence: "Semi annual", upTo: 2, sizes: { low: 2, medium: 2, high: 2 } },
  { occurrence: "Quarterly", upTo: 4, sizes: { low: 2, medium: 3, high: 4 } },
  { occurrence: "Monthly", upTo: 12, sizes: { low: 4, medium: 7, high: 9 } },
  { occurrence: "Weekly", upTo: 52, sizes: { low: 15, medium: 20, high: 35 } },
  { occurrence: "Daily", upTo: 365, sizes: { low: 40, medium: 60, high: 80 } },
  {
    occurrence: "Multiple times / day",
    upTo: Number.POSITIVE_INFINITY,
    sizes: { low: 50, medium: 75, high: 100 },
  },
];

export interface MatrixSize {
  row: MatrixRow;
  risk: RiskLevel;
  size: number;
}

/** The matrix's size for a population and risk (unset counts as high), capped at the population. */
export function matrixSize(population: number | undefined, risk?: RiskLevel): MatrixSize | undefined {
  if (population === undefined || !Number.isFinite(population) || population < 1) return undefined;
  const level = risk ?? "high";
  const row =
    SAMPLING_MATRIX.find((r) => r.upTo >= population) ?? SAMPLING_MATRIX[SAMPLING_MATRIX.length - 1];
  return { row, risk: level, size: Math.min(row.sizes[level], Math.floor(population)) };
}

export function matrixLine(population: number, m: MatrixSize): string {
  return (
    `Sampling matrix: ${formatInteger(population)} records (${m.row.occurrence.toLowerCase()}), ` +
    `${m.risk} risk → ${m.size}. Going above the high-risk threshold needs documented professional judgement.`
  );
}

export const CONFIDENCE_LEVELS = [
  { value: 90, label: "90%", z: 1.645 },
  { value: 95, label: "95%", z: 1.96 },
  { value: 99, label: "99%", z: 2.576 },
] as const;

export type ConfidenceLevel = (typeof CONFIDENCE_LEVELS)[number]["value"];

export const DEFAULT_CONFIDENCE: ConfidenceLevel = 95;
export const DEFAULT_MATERIALITY = 1_000_000;

export interface CalculatorInput {
  population: number;
  confidence: ConfidenceLevel;
  materiality: number;
  expectedErrors: number;
}

export interface CalculatorResult {
  size: number;
  interval: number;
}

/**
 * size = max(1, min(population, ceil(population × z / materiality) + expected errors)),
 * interval = max(1, floor(population / size)); both 0 unless materiality and population are above 0.
 */
export function calculateSampleSize(input: CalculatorInput): CalculatorResult {
  const { population, materiality } = input;
  if (!(Number.isFinite(population) && population > 0 && Number.isFinite(materiality) && materiality > 0)) {
    return { size: 0, interval: 0 };
  }
  const z = CONFIDENCE_LEVELS.find((c) => c.value === input.confidence)?.z ?? 1.96;
  // A part of an expected error still needs a whole extra item, so the size stays a whole number.
  const errors = Number.isFinite(input.expectedErrors) ? Math.ceil(Math.max(0, input.expectedErrors)) : 0;
  // The product is rounded to 9 places first so that, say, 1.96 × 50 000 / 98 000 (exactly 1)
  // does not become 2 through the binary error of 1.96.
  const base = Math.ceil(Number(((population * z) / materiality).toFixed(9)));
  const size = Math.max(1, Math.min(population, base + errors));
  return { size, interval: Math.max(1, Math.floor(population / size)) };
}
