import { describe, expect, it } from "vitest";
import {
  emptyPivot,
  filterCaption,
  filterKeeps,
  moveItem,
  parsePivotText,
  pivotFilterChips,
  pivotIssues,
  pivotLayoutSummary,
  pivotText,
  placeField,
  toggleField,
  toggleFilterValue,
} from "./pivot";
import { expressionLiteral } from "../filters";
import { operationCommand, operationCommandResultFirst } from "./commandText";
import type { InputTable, OperationRecord, PivotConfig, PivotFilter } from "./types";

const loans: InputTable = {
  name: "Loans",
  rowCount: 10,
  columns: [
    { name: "Region", type: "string", label: "Region" },
    { name: "Loan Type", type: "string", label: "Loan Type" },
    { name: "Loan ID", type: "integer", label: "Loan ID" },
    { name: "Amount", type: "decimal", label: "Amount" },
    { name: "Opened", type: "date", label: "Opened" },
    { name: "Year", type: "integer", label: "Year" },
    { name: "Secured", type: "boolean", label: "Secured" },
  ],
};

const pivot = (changes: Partial<PivotConfig>): PivotConfig => ({
  ...emptyPivot(),
  rows: ["Region"],
  values: [{ column: "Amount", aggregate: "sum" }],
  ...changes,
});

describe("pivot text", () => {
  it.each<[string, Partial<PivotConfig>, string]>([
    ["rows and one value", {}, "PIVOT ROWS Region VALUES SUM(Amount)"],
    [
      "names that are not plain identifiers or are keywords are bracketed, labels lose their double quotes",
      {
        rows: ["Region", "Loan Type"],
        columns: ["Year"],
        values: [
          { column: "Amount", aggregate: "average", label: '  the "avg"  ' },
          { column: "Loan ID", aggregate: "count", label: "  " },
        ],
      },
      'PIVOT ROWS Region, [Loan Type] COLUMNS [Year] VALUES AVG(Amount) AS "the avg", COUNT([Loan ID])',
    ],
    [
      "subtotals and grand totals off",
      { subtotals: false, grandTotal: false },
      "PIVOT ROWS Region VALUES SUM(Amount) NOSUBTOTALS NOGRANDTOTAL",
    ],
    [
      "a hiding filter with a blank",
      { filters: [{ column: "Region", values: ["North", null], exclude: true }] },
      'PIVOT ROWS Region VALUES SUM(Amount) IF (NOT ISBLANK(Region) AND Region <> "North")',
    ],
    [
      "a hiding filter without a blank, one value and several",
      {
        filters: [
          { column: "Region", values: ["North"], exclude: true },
          { column: "Loan Type", values: ["Car", 'Say "hi"'], exclude: true },
        ],
      },
      'PIVOT ROWS Region VALUES SUM(Amount) IF (ISBLANK(Region) OR Region <> "North") AND ' +
        '(ISBLANK([Loan Type]) OR ([Loan Type] <> "Car" AND [Loan Type] <> "Say ""hi"""))',
    ],
    [
      "a hiding filter that hides nothing writes no test",
      { filters: [{ column: "Region", values: [], exclude: true }] },
      "PIVOT ROWS Region VALUES SUM(Amount)",
    ],
    [
      "keeping filters of numbers, dates, booleans and a blank",
      {
        filters: [
          { column: "Year", values: [2024, "2025"], exclude: false },
          { column: "Opened", values: ["2025-03-31"], exclude: false },
          { column: "Secured", values: [true, ""] },
        ],
      },
      // Booleans are written by the shared literal writer, whatever its spelling.
      `PIVOT ROWS Region VALUES SUM(Amount) IF ([Year] = 2024 OR [Year] = 2025) AND Opened = \`20250331\` AND (Secured = ${expressionLiteral(true, "boolean")} OR ISBLANK(Secured))`,
    ],
    [
      "a number that would print with an exponent is written in plain decimals",
      { filters: [{ column: "Amount", values: [1e21] }] },
      "PIVOT ROWS Region VALUES SUM(Amount) IF Amount = 1000000000000000000000",
    ],
    [
      "a condition with OR is parenthesised after filter tests",
      {
        filters: [{ column: "Region", values: ["North"] }],
        condition: {
          logic: "or",
          conditions: [
            { column: "Amount", operator: "gt", value: 5 },
            { column: "Year", operator: "eq", value: 2024 },
          ],
        },
      },
      'PIVOT ROWS Region VALUES SUM(Amount) IF Region = "North" AND (Amount > 5 OR [Year] = 2024)',
    ],
    [
      "a condition alone is not parenthesised",
      {
        condition: {
          logic: "or",
          conditions: [
            { column: "Amount", operator: "gt", value: 5 },
            { column: "Year", operator: "eq", value: 2024 },
          ],
        },
      },
      "PIVOT ROWS Region VALUES SUM(Amount) IF Amount > 5 OR [Year] = 2024",
    ],
  ])("%s", (_name, changes, text) => {
    expect(pivotText(pivot(changes), loans)).toBe(text);
  });

  it("is written as a whole command after OPEN, with its target", () => {
    const op: OperationRecord = {
      type: "pivot",
      inputTableIds: ["t"],
      configuration: pivot({ subtotals: false }),
      output: { type: "table", name: "By region" },
    };
    expect(operationCommand(op, [loans])).toBe(
      'OPEN "Loans"\nPIVOT ROWS Region VALUES SUM(Amount) NOSUBTOTALS TO "by_region"',
    );
    expect(operationCommandResultFirst(op, [loans])).toBe(
      'OPEN "Loans"\nPIVOT ROWS Region VALUES SUM(Amount) NOSUBTOTALS',
    );
  });

  it.each<[string, Partial<PivotConfig>]>([
    ["no rows", { rows: [] }],
    ["no values", { values: [] }],
    ["a value without its field", { values: [{ column: "", aggregate: "count" }] }],
    ["a keeping filter with no values", { filters: [{ column: "Region", values: [], exclude: false }] }],
    ["a date filter value that is not text", { filters: [{ column: "Opened", values: [20250331] }] }],
    ["a number filter value that is not a number", { filters: [{ column: "Year", values: ["soon"] }] }],
    ["a number that is not finite", { filters: [{ column: "Amount", values: [Infinity] }] }],
    [
      "a condition that can't be written",
      { condition: { logic: "and", conditions: [{ column: "Region", operator: "endsWith", value: "th" }] } },
    ],
  ])("has no text with %s", (_name, changes) => {
    expect(pivotText(pivot(changes), loans)).toBeUndefined();
  });
});

describe("pivot checks and summary", () => {
  it("reports every rule once, the table-aware ones only with the table", () => {
    const config: PivotConfig = {
      ...emptyPivot(),
      columns: ["Region"],
      values: [
        { column: "", aggregate: "sum" },
        { column: "Loan Type", aggregate: "sum" },
        { column: "Loan Type", aggregate: "average" },
        { column: "Gone", aggregate: "count" },
      ],
      filters: [
        { column: "Region", values: [], exclude: false },
        { column: "Year", values: [], exclude: true },
      ],
    };
    const own = [
      "Add at least one field to Rows",
      "Choose a field for each value",
      "Filter Region: tick at least one value",
      "Region can only be in one of Filters, Columns or Rows",
    ];
    expect(pivotIssues(config)).toEqual(own);
    expect(pivotIssues(config, loans)).toEqual([
      ...own,
      "Sum needs a number field; Loan Type isn't one. Use Count, Min or Max.",
      "Average needs a number field; Loan Type isn't one. Use Count, Min or Max.",
      "Gone isn't in the table",
    ]);
    expect(pivotIssues({ ...emptyPivot(), rows: ["Region"] })).toEqual(["Add at least one field to Values"]);
    expect(pivotIssues(pivot({}), loans)).toEqual([]);
  });

  it("summarises the layout with labels and captions", () => {
    expect(pivotLayoutSummary(emptyPivot())).toBe("?: ?");
    expect(
      pivotLayoutSummary(
        pivot({
          rows: ["Region", "Loan Type"],
          columns: ["Year"],
          values: [
            { column: "Amount", aggregate: "sum" },
            { column: "Loan ID", aggregate: "count", label: " Loans " },
          ],
        }),
        loans,
      ),
    ).toBe("Region, Loan Type × Year: Sum of Amount, Loans");
  });

  it("ticks and unticks values, blank and the empty text being one value", () => {
    const all: PivotFilter = { column: "Region", values: [], exclude: true };
    const hidden = toggleFilterValue(toggleFilterValue(all, "North"), null);
    expect(hidden).toEqual({ column: "Region", values: ["North", null], exclude: true });
    expect([filterKeeps(hidden, "North"), filterKeeps(hidden, ""), filterKeeps(hidden, "South")]).toEqual([
      false,
      false,
      true,
    ]);
    expect(toggleFilterValue(hidden, "")).toEqual({ column: "Region", values: ["North"], exclude: true });
    const kept = toggleFilterValue({ column: "Region", values: [], exclude: false }, "South");
    expect([filterKeeps(kept, "South"), filterKeeps(kept, "North")]).toEqual([true, false]);
  });

  it("captions a filter by what it keeps or hides", () => {
    expect(filterCaption({ column: "Region", values: [], exclude: true }, "Region")).toBe("Region (All)");
    expect(filterCaption({ column: "Region", values: ["a", "b"], exclude: true }, "Region")).toBe(
      "Region (2 hidden)",
    );
    expect(filterCaption({ column: "Region", values: [null] }, "Region")).toBe("Region: (blank)");
    expect(filterCaption({ column: "Region", values: ["a", "b", "c"] }, "Region")).toBe("Region (3 kept)");
  });
});

describe("placing fields", () => {
  const columns = loans.columns;

  it("ticks a measure into Values as Sum and anything else, identifiers too, into Rows", () => {
    let c = toggleField(emptyPivot(), "Amount", columns);
    c = toggleField(c, "Region", columns);
    c = toggleField(c, "Loan ID", columns);
    expect(c.values).toEqual([{ column: "Amount", aggregate: "sum" }]);
    expect(c.rows).toEqual(["Region", "Loan ID"]);
    c = placeField(c, "Region", "values", columns);
    c = toggleField(c, "Region", columns);
    expect(c.rows).toEqual(["Loan ID"]);
    expect(c.values).toEqual([{ column: "Amount", aggregate: "sum" }]);
  });

  it("keeps one place among Filters, Columns and Rows, and a filter's settings when it comes back", () => {
    let c = placeField(emptyPivot(), "Region", "rows", columns);
    c = placeField(c, "Region", "filters", columns);
    expect(c.rows).toEqual([]);
    expect(c.filters).toEqual([{ column: "Region", values: [], exclude: true }]);
    c = { ...c, filters: [{ column: "Region", values: ["North"], exclude: false }] };
    c = placeField(c, "Region", "filters", columns, 0);
    expect(c.filters).toEqual([{ column: "Region", values: ["North"], exclude: false }]);
    c = moveItem(c, { area: "filters", index: 0 }, { area: "rows" }, columns);
    expect([c.rows, c.filters]).toEqual([["Region"], []]);
    c = placeField(c, "Region", "values", columns);
    expect(c.rows).toEqual(["Region"]);
    expect(c.values).toEqual([{ column: "Region", aggregate: "count" }]);
  });

  it("reorders within an area and inserts at a position, the end when it is out of range", () => {
    let c = placeField(emptyPivot(), "Region", "rows", columns);
    c = placeField(c, "Year", "rows", columns, 99);
    c = placeField(c, "Loan Type", "rows", columns, 0);
    expect(c.rows).toEqual(["Loan Type", "Region", "Year"]);
    c = moveItem(c, { area: "rows", index: 0 }, { area: "rows", index: 2 }, columns);
    expect(c.rows).toEqual(["Region", "Year", "Loan Type"]);
    c = moveItem(c, { area: "rows", index: 1 }, { area: "columns", index: 0 }, columns);
    expect([c.rows, c.columns]).toEqual([["Region", "Loan Type"], ["Year"]]);
  });
});

describe("parsePivotText", () => {
  it("reads rows, columns, values with labels and the switches, matching names ignoring case", () => {
    expect(
      parsePivotText(' rows region, [loan type] VALUES SUM(Amount) AS "Total", count([Loan ID])', loans),
    ).toEqual({
      config: {
        ...emptyPivot(),
        rows: ["Region", "Loan Type"],
        values: [
          { column: "Amount", aggregate: "sum", label: "Total" },
          { column: "Loan ID", aggregate: "count" },
        ],
      },
    });
    expect(
      parsePivotText(
        'ROWS Region COLUMNS "Year" VALUES avg ( Amount ),average(Amount) NOSUBTOTALS NOGRANDTOTALS',
        loans,
      ),
    ).toEqual({
      config: {
        ...emptyPivot(),
        rows: ["Region"],
        columns: ["Year"],
        values: [
          { column: "Amount", aggregate: "average" },
          { column: "Amount", aggregate: "average" },
        ],
        subtotals: false,
        grandTotal: false,
      },
    });
  });

  it("reads back the text it writes", () => {
    const config = pivot({
      rows: ["Region", "Loan Type"],
      columns: ["Year"],
      values: [{ column: "Loan ID", aggregate: "max", label: "Top" }],
      subtotals: false,
    });
    const text = pivotText(config, loans)!;
    expect(parsePivotText(text.replace(/^PIVOT /, ""), loans)).toEqual({ config });
  });

  const expected = 'Expected "PIVOT ROWS <fields> [COLUMNS <fields>] VALUES SUM(<field>), …"';
  const valuesError =
    "VALUES takes SUM, COUNT, AVG, MIN or MAX of a field, e.g. SUM(Amount), COUNT([Loan ID])";
  it.each([
    [
      "ROWS Region VALUES SUM(Amount) IF Amount > 5",
      "A pivot with filters or a condition isn't editable as text yet. Use the visual builder for this step.",
    ],
    ["", expected],
    ["SUM(Amount)", expected],
    ["Region ROWS Region VALUES SUM(Amount)", expected],
    ["ROWS Region ROWS Year VALUES SUM(Amount)", expected],
    ["COLUMNS Year VALUES SUM(Amount)", "PIVOT needs ROWS and at least one field"],
    ["ROWS VALUES SUM(Amount)", "PIVOT needs ROWS and at least one field"],
    ["ROWS Region", "PIVOT needs VALUES, e.g. VALUES SUM(Amount)"],
    ["ROWS Branch VALUES SUM(Amount)", 'Unknown column "Branch"'],
    ["ROWS Region VALUES SUM([Net Amount])", 'Unknown column "Net Amount"'],
    ["ROWS Region VALUES TOTAL(Amount)", valuesError],
    ["ROWS Region VALUES", valuesError],
    ["ROWS Region VALUES SUM(Amount),", valuesError],
    ["ROWS Region VALUES SUM(Amount) extra", valuesError],
  ])("%j gives %j", (text, error) => {
    expect(parsePivotText(text, loans)).toEqual({ error });
  });

  it("does not take a bracketed IF or section word for a keyword", () => {
    const table: InputTable = {
      name: "t",
      columns: [
        { name: "IF flag", type: "string" },
        { name: "ROWS", type: "integer" },
      ],
    };
    expect(parsePivotText("ROWS [IF flag] VALUES SUM([ROWS])", table)).toEqual({
      config: { ...emptyPivot(), rows: ["IF flag"], values: [{ column: "ROWS", aggregate: "sum" }] },
    });
  });
});

describe("pivotFilterChips", () => {
  it.each<[string, { field?: string; text: string }[] | undefined]>([
    ['OPEN "Loans"\nEXTRACT RECORD IF Amount > 5', undefined],
    ["PIVOT ROWS Region VALUES SUM(Amount) NOSUBTOTALS", []],
    [
      'PIVOT ROWS Region VALUES SUM(Amount) IF (ISBLANK(Region) OR Region = "North")',
      [{ field: "Region", text: "(blank), North" }],
    ],
    [
      'OPEN "Loans"\n\nPIVOT ROWS Region VALUES SUM(Amount) IF (NOT ISBLANK(Region) AND Region <> "North") AND ' +
        '(ISBLANK([Loan Type]) OR ([Loan Type] <> "Car" AND [Loan Type] <> "Say ""hi""")) AND (ISBLANK(Region) OR Region <> "South") TO "x"',
      [
        { field: "Region", text: "all except North, (blank)" },
        { field: "Loan Type", text: 'all except Car, Say "hi"' },
        { field: "Region", text: "all except South" },
      ],
    ],
    [
      'PIVOT ROWS Region VALUES SUM(Amount) IF ([Year] = 2024 OR [Year] = 2025) AND Opened = `20250331` AND Secured = T AND NOT ISBLANK(Region) AND Region <> "IF x"',
      [
        { field: "Year", text: "2024, 2025" },
        { field: "Opened", text: "2025-03-31" },
        { field: "Secured", text: "True" },
        { field: "Region", text: "all except (blank)" },
        { field: "Region", text: "all except IF x" },
      ],
    ],
    [
      "PIVOT ROWS Region VALUES SUM(Amount) IF (Amount > 5 OR [Net Amount] < 0) WHILE [Posted Date] < `20250101` FIRST 100",
      [
        { text: "Amount > 5 OR Net Amount < 0" },
        { text: "While Posted Date < `20250101`" },
        { text: "First 100 records" },
      ],
    ],
  ])("%j", (command, chips) => {
    expect(pivotFilterChips(command)).toEqual(chips);
  });
});
