import { describe, expect, it } from "vitest";
import type { Table } from "../../../../domain/adapters";
import type { ColumnModel, ColumnType } from "../../../../domain/columns";
import {
  ageBuckets,
  stratifyRows,
  benfordHint,
  frequencyShow,
  gapsColumns,
  initialAge,
  initialClassify,
  initialDuplicates,
  initialFrequencyCheck,
  initialSequence,
  initialStatistics,
  initialSummarize,
  initialSuspiciousDateOrder,
  parseIntervals,
  prepareStratify,
  profileRange,
  setFrequencyShow,
  statisticsReady,
  unitText,
} from "./model";

const col = (name: string, type: ColumnType): ColumnModel => ({
  id: `col_t_${name}`,
  name,
  label: name,
  type,
  nullable: true,
  position: 0,
});
const table = (...columns: ColumnModel[]): Table =>
  ({ id: "w/f/t", name: "Loans", rowCount: 10, columns }) as unknown as Table;

const LOANS = table(
  col("Client", "string"),
  col("Loan No", "integer"),
  col("Paid", "date"),
  col("Amount", "currency"),
  col("Booked", "datetime"),
);

describe("starting configurations from the table's columns", () => {
  it.each([
    [
      "statistics",
      initialStatistics(LOANS),
      { columns: ["Amount"], metrics: ["count", "sum", "mean", "min", "max", "stdDev", "nullCount"] },
    ],
    ["summarize", initialSummarize(LOANS), { groupBy: ["Client"], subtotal: ["Loan No"], presort: true }],
    ["classify", initialClassify(LOANS), { groupBy: "Client", subtotal: ["Loan No"] }],
    ["duplicates", initialDuplicates(LOANS), { keys: ["Client"], listAll: true }],
    ["sequence", initialSequence(LOANS), { referenceColumn: "Loan No" }],
    [
      "suspicious date order",
      initialSuspiciousDateOrder(LOANS),
      { referenceColumn: "Loan No", dateColumn: "Paid" },
    ],
    [
      "frequency check",
      initialFrequencyCheck(LOANS),
      { dateColumn: "Paid", groupBy: [], every: 1, unit: "month", show: "runs" },
    ],
    [
      "age",
      initialAge(LOANS, new Date("2025-03-31T23:30:00Z")),
      { dateColumn: "Paid", cutoffDate: "2025-03-31", intervals: [30, 60, 90] },
    ],
    ["classify without columns", initialClassify(table()), { groupBy: "", subtotal: [] }],
  ])("%s", (_, got, want) => expect(got).toEqual(want));

  it("leaves an identifier-like only numeric column out of statistics", () => {
    expect(initialStatistics(table(col("Invoice No", "integer"), col("Vendor", "string"))).columns).toEqual(
      [],
    );
  });
});

describe("gaps columns", () => {
  const columns = [
    col("Ref", "string"),
    col("Name", "string"),
    col("Seq", "integer"),
    col("On", "date"),
    col("Ok", "boolean"),
  ];
  it("offers numbers, dates and text columns holding a digit in the sample", () => {
    const rows = [
      { Ref: "RCPT-001", Name: "Ann" },
      { Ref: null, Name: "Bob" },
    ];
    expect(gapsColumns(columns, rows).map((c) => c.name)).toEqual(["Ref", "Seq", "On"]);
    expect(gapsColumns(columns, []).map((c) => c.name)).toEqual(["Seq", "On"]);
  });
});

describe("age boundaries and buckets", () => {
  it.each([
    ["30, x, -5, 90", [30, 90]],
    ["30,60,90", [30, 60, 90]],
    [" , 0, 12.5", [12.5]],
    ["", []],
  ])("reads %j", (text, want) => expect(parseIntervals(text)).toEqual(want));

  it("names the buckets", () => {
    expect(ageBuckets([30, 60, 90])).toBe(
      "Buckets: FUTURE_DATED · 0-29 days · 30-59 days · 60-89 days · 90+ days",
    );
    expect(ageBuckets([2])).toBe("Buckets: FUTURE_DATED · 0-1 day · 2+ days");
    expect(ageBuckets([1])).toBe("Buckets: FUTURE_DATED · 0-0 days · 1+ days");
    expect(ageBuckets([])).toBe("Buckets: FUTURE_DATED · 0+ days");
  });
});

describe("stratify range", () => {
  const profile = { columns: [{ columnId: "col_t_Amount", kind: "numeric", min: -5, max: 250.5 }] };
  const amount = col("Amount", "currency");
  it("fills Min or Max from the profile and keeps what was typed", () => {
    const range = profileRange(profile, amount);
    expect(range).toEqual({ min: -5, max: 250.5, decimals: 2 });
    expect(prepareStratify({ column: "Amount", intervals: 10, min: 0 }, range, false)).toEqual({
      configuration: { column: "Amount", intervals: 10, min: 0, max: 250.5 },
    });
    expect(prepareStratify({ column: "Amount", intervals: 10, min: 1, max: 2 }, undefined, true)).toEqual({
      configuration: { column: "Amount", intervals: 10, min: 1, max: 2 },
    });
  });
  it.each<[string, ColumnType, number, number, { min: number; max: number; decimals: number }]>([
    [
      "money read back with float noise",
      "currency",
      0.49999999999999994,
      34856.174999999996,
      { min: 0.5, max: 34856.18, decimals: 2 },
    ],
    ["money already at its scale", "currency", 100.1, 34856.17, { min: 100.1, max: 34856.17, decimals: 2 }],
    ["whole numbers", "integer", -3, 1200, { min: -3, max: 1200, decimals: 0 }],
  ])("widens %s to the column's scale", (_name, type, min, max, want) =>
    expect(profileRange({ columns: [{ columnId: "col_t_Amount", min, max }] }, col("Amount", type))).toEqual(
      want,
    ),
  );
  it("stops the run with a notice when there is no range", () => {
    expect(prepareStratify({ column: "Amount", intervals: 10, min: 1 }, undefined, true)).toEqual({
      notice: "Reading the column's range. Run again in a moment, or enter Min and Max.",
    });
    expect(prepareStratify({ column: "Amount", intervals: 10 }, undefined, false)).toEqual({
      notice: "Enter Min and Max: the column's range isn't available.",
    });
    expect(
      profileRange({ columns: [{ columnId: "col_t_Amount", min: null, max: null }] }, amount),
    ).toBeUndefined();
  });
});

describe("texts", () => {
  it.each([
    [1, undefined],
    [3, undefined],
    [
      4,
      "4 digits gives 9,000 rows and needs a very large table to mean anything. 1 or 2 digits suits most tests.",
    ],
    [
      6,
      "6 digits gives 900,000 rows and needs a very large table to mean anything. 1 or 2 digits suits most tests.",
    ],
  ])("benford hint for %i digits", (n, want) => expect(benfordHint(n)).toBe(want));

  it.each([
    [
      4,
      "One row per band from Stratum 0 to Stratum 3, with its Lower Bound and Upper Bound, the Count of rows and the Sum of each subtotal column (of the column itself without a subtotal); an empty band shows 0. A band holds the values from its Lower Bound up to its Upper Bound; the last band also holds Max. Stratum -1 counts the values below Min and Stratum 4 those above Max.",
    ],
    [
      1,
      "One row per band from Stratum 0 to the last band, with its Lower Bound and Upper Bound, the Count of rows and the Sum of each subtotal column (of the column itself without a subtotal); an empty band shows 0. A band holds the values from its Lower Bound up to its Upper Bound; the last band also holds Max. Stratum -1 counts the values below Min and the stratum after the last band those above Max.",
    ],
  ])("describes STRATIFY's rows for %i bands", (n, want) => expect(stratifyRows(n)).toBe(want));

  it("counts statistics columns and plural units", () => {
    expect(statisticsReady(1)).toBe("Statistics on 1 column are ready.");
    expect(statisticsReady(3)).toBe("Statistics on 3 columns are ready.");
    expect(unitText("month", 3)).toBe("months");
    expect(unitText("month", 1)).toBe("month");
  });

  it("reads and sets what a frequency check shows", () => {
    const older = { ...initialFrequencyCheck(LOANS), show: undefined, firstMissOnly: true };
    expect(frequencyShow(older)).toBe("firstMiss");
    const next = setFrequencyShow(older, "summary");
    expect(next.show).toBe("summary");
    expect("firstMissOnly" in next).toBe(false);
  });
});
