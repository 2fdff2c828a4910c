// What the sample form does with its configuration, apart from drawing it.
import { type CalculatorResult, matrixSize, type RiskLevel } from "../../../domain/operations/sampling";
import type { SampleConfig, SampleMethod } from "../../../domain/operations/types";

export const SAMPLE_METHOD_INFO: Record<SampleMethod, { label: string; description: string }> = {
  random: { label: "Random", description: "Simple random sample of a given size" },
  systematic: { label: "Systematic / fixed interval", description: "Every Nth record from a start point" },
  cell: { label: "Cell", description: "One random record per interval" },
  mus: { label: "Monetary unit (MUS)", description: "Probability proportional to a basis column" },
  highValue: { label: "High value", description: "The top N or above a threshold" },
  stratified: { label: "Stratified", description: "Grouped by a column or numeric bands" },
};

const has = (method: SampleMethod, ...methods: SampleMethod[]) => methods.includes(method);

/** Which fields each method shows. */
/** Methods the back end cannot run yet: offered disabled, with the text of a feature not available. */
export const UNAVAILABLE_METHODS: ReadonlySet<SampleMethod> = new Set<SampleMethod>(["stratified"]);

export function sampleFields(method: SampleMethod) {
  return {
    basis: has(method, "mus", "highValue"),
    strata: method === "stratified",
    risk: has(method, "random", "stratified", "mus"),
    size: has(method, "random", "stratified", "mus"),
    interval: has(method, "systematic", "cell", "mus"),
    calculator: has(method, "random", "stratified", "systematic", "cell"),
    start: has(method, "systematic", "cell"),
    cutoff: method === "mus",
    highValue: method === "highValue",
    allocation: method === "stratified",
    seed: !has(method, "highValue", "stratified"),
  };
}

export const initialSample = (): SampleConfig => ({ method: "random" });

/** A form that opens without a size or interval starts from the matrix's size at high risk. */
export function withMatrixDefault(config: SampleConfig, rowCount: number | undefined): SampleConfig {
  if (config.sampleSize !== undefined || config.interval !== undefined) return config;
  const m = matrixSize(rowCount);
  return m ? { ...config, sampleSize: m.size } : config;
}

/** Choosing a risk level sets the size the matrix gives for it; "not set" counts as high. */
export function withRisk(
  config: SampleConfig,
  risk: RiskLevel | undefined,
  rowCount: number | undefined,
): SampleConfig {
  const { risk: _, ...rest } = config;
  const next: SampleConfig = risk ? { ...rest, risk } : rest;
  const m = matrixSize(rowCount, risk);
  return m ? { ...next, sampleSize: m.size } : next;
}

export const withCalculated = (config: SampleConfig, r: CalculatorResult): SampleConfig => ({
  ...config,
  sampleSize: r.size,
  interval: r.interval,
});

export const SAMPLE_RESULT_TEXT = "Sampling parameters and totals are available in the result.";
