import { describe, expect, it } from "vitest";
import { calculateSampleSize, matrixLine, matrixSize, type RiskLevel } from "./sampling";

describe("sampling matrix", () => {
  // [population, risk, size, occurrence], sizes read off the matrix by hand.
  const cases: [number, RiskLevel | undefined, number, string][] = [
    [10_000, undefined, 100, "Multiple times / day"],
    [10_000, "low", 50, "Multiple times / day"],
    [3, undefined, 3, "Quarterly"], // high would be 4, capped at the population
    [3, "low", 2, "Quarterly"],
    [1, "high", 1, "Annual"],
    [12, "medium", 7, "Monthly"],
    [13, "medium", 13, "Weekly"], // 20 capped at 13
    [52, "high", 35, "Weekly"],
    [365, "low", 40, "Daily"],
    [366, "medium", 75, "Multiple times / day"],
  ];
  it.each(cases)("%d records at %s risk → %d", (population, risk, size, occurrence) => {
    const m = matrixSize(population, risk);
    expect(m?.size).toBe(size);
    expect(m?.row.occurrence).toBe(occurrence);
  });

  it("has no size for an empty or unknown population", () => {
    for (const p of [0, -5, Number.NaN, Number.POSITIVE_INFINITY, undefined])
      expect(matrixSize(p)).toBeUndefined();
  });

  it("explains the size it applied", () => {
    expect(matrixLine(10_000, matrixSize(10_000, "low")!)).toBe(
      "Sampling matrix: 10,000 records (multiple times / day), low risk → 50. " +
        "Going above the high-risk threshold needs documented professional judgement.",
    );
  });
});

describe("sample-size calculator", () => {
  // [population, confidence, materiality, expected errors, size, interval], worked by hand:
  // size = max(1, min(N, ceil(N·z/M) + e)), interval = max(1, floor(N / size)).
  const cases: [number, 90 | 95 | 99, number, number, number, number][] = [
    [50_000, 95, 1_000_000, 0, 1, 50_000], // 0.098 → 1
    [5_000_000, 95, 1_000_000, 0, 10, 500_000], // 9.8 → 10
    [1_000_000, 99, 100_000, 2, 28, 35_714], // 25.76 → 26, + 2
    [200, 90, 10, 0, 33, 6], // 32.9 → 33
    [10, 95, 1, 0, 10, 1], // 19.6 → 20, capped at 10
    [10, 95, 2.8, 0, 7, 1], // exactly 7; the binary 1.96 must not push it to 8
    [1_000, 95, 1_000_000, -4, 1, 1_000], // negative expected errors count as none
    [1_000, 95, 1_000_000, 1.5, 3, 333], // 1 + a part of an error counted whole
  ];
  it.each(cases)(
    "N=%d at %d percent, materiality %s, %s errors → %d / %d",
    (population, confidence, materiality, expectedErrors, size, interval) => {
      expect(calculateSampleSize({ population, confidence, materiality, expectedErrors })).toEqual({
        size,
        interval,
      });
    },
  );

  it("gives nothing without a positive population and materiality", () => {
    for (const [population, materiality] of [
      [0, 1_000_000],
      [1_000, 0],
      [1_000, -1],
      [1_000, Number.NaN],
    ]) {
      expect(calculateSampleSize({ population, confidence: 95, materiality, expectedErrors: 0 })).toEqual({
        size: 0,
        interval: 0,
      });
    }
  });
});
