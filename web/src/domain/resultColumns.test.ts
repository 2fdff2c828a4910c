import { describe, expect, it } from "vitest";
import { toColumns } from "./adapters";
import { cellText } from "../components/grid/gridModel";
import { commandResultColumns } from "./resultColumns";

/** Columns as the back end describes a result: name and engine type. */
const described = (...columns: [string, string][]) =>
  toColumns(
    "t",
    columns.map(([name, sql_type]) => ({ name, sql_type })),
  );

const shown = (command: string, columns: [string, string][]) =>
  commandResultColumns(described(...columns), command);

const STRATA: [string, string][] = [
  ["STRATUM", "INTEGER"],
  ["LOWER_BOUND", "DECIMAL(7,4)"],
  ["UPPER_BOUND", "DECIMAL(7,4)"],
  ["COUNT", "BIGINT"],
];

describe("a command's own result columns", () => {
  it.each([
    // [command, columns, labels]
    [
      'OPEN "invoices"\nSTRATIFY ON Amount MINIMUM 100 MAXIMUM 212.75 INTERVALS 4',
      [...STRATA, ["Amount_SUM", "DECIMAL(38,2)"]],
      ["Stratum", "Lower Bound", "Upper Bound", "Count", "Amount Sum"],
    ],
    [
      "STRATIFY ON [Net Amt] MINIMUM 0 MAXIMUM 10 INTERVALS 2 SUBTOTAL Qty STATISTICS",
      [
        ...STRATA,
        ["Qty_SUM", "HUGEINT"],
        ["Qty_MIN", "INTEGER"],
        ["Qty_MAX", "INTEGER"],
        ["Qty_AVG", "DOUBLE"],
      ],
      ["Stratum", "Lower Bound", "Upper Bound", "Count", "Qty Sum", "Qty Min", "Qty Max", "Qty Average"],
    ],
    [
      "SUMMARIZE ON vendor_id SUBTOTAL Amount PRESORT",
      [
        ["vendor_id", "VARCHAR"],
        ["COUNT", "BIGINT"],
        ["Amount_SUM", "DECIMAL(38,2)"],
      ],
      ["Vendor Id", "Count", "Amount Sum"],
    ],
    // CLASSIFY sums under the field's own name; a field of the user's that merely ends in _MAX stays.
    [
      "CLASSIFY ON Region SUBTOTAL LIMIT_MAX",
      [
        ["Region", "VARCHAR"],
        ["COUNT", "BIGINT"],
        ["LIMIT_MAX", "DECIMAL(38,2)"],
      ],
      ["Region", "Count", "LIMIT MAX"],
    ],
    // Columns of other commands keep their names, a user's COUNT column in an extract too.
    [
      "EXTRACT RECORD IF COUNT > 2",
      [
        ["COUNT", "BIGINT"],
        ["Amount_SUM", "DOUBLE"],
      ],
      ["COUNT", "Amount SUM"],
    ],
  ] as [string, [string, string][], string[]][])("%s", (command, columns, labels) => {
    expect(shown(command, columns).map((c) => c.label)).toEqual(labels);
  });

  it.each([
    // [command, columns, bound value, its text]
    // The subject's own sum gives its scale: money at two decimals, whole numbers at none.
    [
      "STRATIFY ON Amount MINIMUM 100 MAXIMUM 212.75 INTERVALS 4",
      [...STRATA, ["Amount_SUM", "DECIMAL(38,2)"]],
      128.1875,
      "128.19",
    ],
    [
      "STRATIFY ON Amount MINIMUM 0.1 MAXIMUM 0.7 INTERVALS 3",
      [...STRATA, ["Amount_SUM", "DOUBLE"]],
      0.30000000000000004,
      "0.30",
    ],
    [
      "STRATIFY ON Qty MINIMUM 0 MAXIMUM 100 INTERVALS 3",
      [...STRATA, ["Qty_SUM", "HUGEINT"]],
      33.333333333333336,
      "33",
    ],
    // Bounds the engine typed as whole numbers still show the money scale.
    [
      "STRATIFY ON Amount MINIMUM 0 MAXIMUM 1000 INTERVALS 4",
      [
        ["STRATUM", "INTEGER"],
        ["LOWER_BOUND", "INTEGER"],
        ["UPPER_BOUND", "INTEGER"],
        ["COUNT", "BIGINT"],
        ["Amount_SUM", "DECIMAL(38,2)"],
      ],
      250,
      "250.00",
    ],
    // Another field subtotalled: the scale MINIMUM and MAXIMUM were written at.
    [
      "STRATIFY ON Amount MINIMUM 100 MAXIMUM 212.75 INTERVALS 4 SUBTOTAL Qty",
      [...STRATA, ["Qty_SUM", "HUGEINT"]],
      156.375,
      "156.38",
    ],
  ] as [string, [string, string][], number, string][])("%s: bound %d", (command, columns, value, text) => {
    const lower = shown(command, columns).find((c) => c.name === "LOWER_BOUND")!;
    expect(cellText(value, lower)).toBe(text);
  });

  it("shows a loan's months and rate as the numbers they are, and its money at two decimals", () => {
    const columns = shown("COMPUTE PRINCIPAL [Amount] RATE 12 TERM 12 UNIT MONTHS METHOD BOTH", [
      ["Principal", "DOUBLE"],
      ["Rate %", "DOUBLE"],
      ["Months", "DOUBLE"],
      ["Straight Installment", "DOUBLE"],
    ]);
    const text = (name: string, value: number) =>
      cellText(
        value,
        columns.find((c) => c.name === name)!,
      );
    expect([text("Months", 12), text("Months", 12.5), text("Rate %", 7.25)]).toEqual(["12", "12.5", "7.25"]);
    expect([text("Principal", 12000), text("Straight Installment", 1120)]).toEqual(["12,000.00", "1,120.00"]);
  });
});
