import { describe, expect, it } from "vitest";
import { SALES, SALES_B } from "./commandText.cases";
import type { InputTable, OperationType } from "./types";
import { configurationIssues, distinctMessages, inputCountIssue, operationIssues } from "./validate";

const issues = (type: OperationType, configuration: unknown, tables?: (InputTable | undefined)[]) =>
  configurationIssues(type, configuration, tables).map((i) => [i.path.join("."), i.message]);

const COMPUTE = {
  principal: { kind: "field", column: "Amount" },
  rate: { kind: "value", value: 18 },
  term: { kind: "value", value: 12 },
  unit: "months",
  method: "both",
};
const ALL_VALUES = { ...COMPUTE, principal: { kind: "value", value: 1000 } };
const COMPARE = {
  keys: [{ a: "Invoice No", b: "Invoice No" }],
  include: { matched: true, differing: false, onlyInA: true, onlyInB: true },
  layout: "single",
  options: { caseInsensitive: false, trim: true },
};

describe("configuration rules", () => {
  it.each<[string, OperationType, unknown, [string, string][]]>([
    ["sort without keys", "sort", { keys: [] }, [["keys", "Add at least one sort key"]]],
    [
      "extract fields without columns",
      "extract",
      { mode: "fields", columns: [] },
      [["columns", "Choose at least one field"]],
    ],
    ["extract records", "extract", { mode: "records" }, []],
    [
      "random sample without size",
      "sample",
      { method: "random" },
      [["sampleSize", "Sample size is required"]],
    ],
    [
      "systematic without interval or size",
      "sample",
      { method: "systematic" },
      [["interval", "Interval or sample size is required"]],
    ],
    ["systematic with a size", "sample", { method: "systematic", sampleSize: 10 }, []],
    ["cell without interval", "sample", { method: "cell" }, [["interval", "Interval is required"]]],
    [
      "mus without anything",
      "sample",
      { method: "mus" },
      [
        ["basisColumn", "Basis column is required"],
        ["interval", "Interval or sample size is required"],
      ],
    ],
    [
      "high value without top N or threshold",
      "sample",
      { method: "highValue", basisColumn: "Amount" },
      [["topN", "Top N or threshold is required"]],
    ],
    [
      "stratified without strata or size",
      "sample",
      { method: "stratified" },
      [
        ["strata", "Strata are required"],
        ["sampleSize", "Sample size is required"],
      ],
    ],
    [
      "join without keys",
      "join",
      { joinType: "inner", manyToMany: false, keys: [], collision: { leftSuffix: "_l", rightSuffix: "_r" } },
      [["keys", "Add at least one key pair"]],
    ],
    [
      "statistics without columns or metrics",
      "statistics",
      { columns: [], metrics: [] },
      [
        ["columns", "Choose at least one column"],
        ["metrics", "Choose at least one metric"],
      ],
    ],
    [
      "summarize without groups or subtotals",
      "summarize",
      { groupBy: [], subtotal: [], presort: true },
      [
        ["groupBy", "Group by at least one column"],
        ["subtotal", "Subtotal at least one numeric column"],
      ],
    ],
    [
      "classify without a column",
      "classify",
      { groupBy: "", subtotal: [] },
      [
        ["groupBy", "Choose a column to classify on"],
        ["subtotal", "Subtotal at least one numeric column"],
      ],
    ],
    [
      "duplicates without keys",
      "duplicates",
      { keys: [], listAll: true },
      [["keys", "Choose at least one key column"]],
    ],
    [
      "sequence without a reference",
      "sequence",
      { referenceColumn: "" },
      [["referenceColumn", "Choose a reference column"]],
    ],
    [
      "suspicious date order without columns",
      "suspiciousDateOrder",
      { referenceColumn: "", dateColumn: "" },
      [
        ["referenceColumn", "Choose a reference column"],
        ["dateColumn", "Choose a date column"],
      ],
    ],
    [
      "matched values, one column",
      "matchedValues",
      { columns: ["Vendor"], match: "allSame", skipBlanks: true },
      [["columns", "Choose at least two columns"]],
    ],
    [
      "matched values, empty entries",
      "matchedValues",
      { columns: ["", ""], match: "allSame", skipBlanks: true },
      [
        ["columns.0", "Choose a column"],
        ["columns.1", "Choose the column to compare with"],
      ],
    ],
    [
      "matched values, a repeated column",
      "matchedValues",
      { columns: ["Vendor", "Account", "Vendor"], match: "anySame", skipBlanks: false },
      [["columns.2", "Each column can only be chosen once"]],
    ],
    [
      "matched values in the older form",
      "matchedValues",
      { column: "Vendor", compareTo: "", match: "different" },
      [["columns.1", "Choose the column to compare with"]],
    ],
    [
      "gaps without a column",
      "gaps",
      { column: "", missingAs: "ranges" },
      [["column", "Choose a column to check"]],
    ],
    [
      "age without anything",
      "age",
      { dateColumn: "", cutoffDate: "", intervals: [] },
      [
        ["dateColumn", "Choose a date column"],
        ["cutoffDate", "Choose a cutoff date"],
        ["intervals", "Add at least one interval boundary (in days)"],
      ],
    ],
    [
      "age intervals not increasing",
      "age",
      { dateColumn: "Posted", cutoffDate: "2025-03-31", intervals: [30, 30, 90] },
      [["intervals", "Interval boundaries must be strictly increasing"]],
    ],
    [
      "stratify with one band",
      "stratify",
      { column: "Amount", intervals: 1 },
      [["intervals", "Use at least 2 bands"]],
    ],
    [
      "stratify with 51 bands",
      "stratify",
      { column: "", intervals: 51 },
      [
        ["column", "Choose a numeric column"],
        ["intervals", "Use at most 50 bands"],
      ],
    ],
    [
      "stratify with min not below max",
      "stratify",
      { column: "Amount", intervals: 10, min: 5, max: 5 },
      [["max", "Max must be greater than min"]],
    ],
    [
      "benford with a fraction",
      "benford",
      { column: "Amount", leading: 1.5, bounds: true },
      [["leading", "Leading digits must be a whole number"]],
    ],
    [
      "benford with 7 digits",
      "benford",
      { column: "Amount", leading: 7, bounds: true },
      [["leading", "Use 1 to 6 leading digits"]],
    ],
    [
      "clean, bad remove texts",
      "clean",
      { remove: ["", 'a"b'], trim: false, numeric: false, augment: true },
      [
        ["remove.0", "A text to remove can't be empty"],
        ["remove.1", `A text to remove can't contain a double quote (")`],
      ],
    ],
    [
      "clean, no columns and nothing to do",
      "clean",
      { columns: [], remove: [], trim: false, numeric: false, augment: true },
      [
        ["columns", "Choose at least one column to clean"],
        ["remove", "Choose something to do: text to remove, trim spaces, or convert to a number"],
      ],
    ],
    ["transpose, a fraction", "transpose", { first: 2.5 }, [["first", "Rows must be a whole number"]]],
    ["transpose, zero rows", "transpose", { first: 0 }, [["first", "Transpose at least 1 row"]]],
    [
      "computed without a name or expression",
      "computed",
      { name: " ", expression: "" },
      [
        ["name", "Name the new column"],
        ["expression", "Enter an expression, e.g. Sale_price - Unit_cost"],
      ],
    ],
    [
      "computed with incomplete conditions",
      "computed",
      {
        name: "x".repeat(129),
        expression: "",
        conditions: [
          { value: "", test: "Amount > 1" },
          { value: '"Low"', test: " " },
        ],
      },
      [
        ["name", "Keep the name under 128 characters"],
        ["conditions.0.value", 'Enter the value for condition 1, e.g. "High"'],
        ["conditions.1.test", "Enter the test for condition 2, e.g. Amount > 100000"],
      ],
    ],
    [
      "frequency check, not a number",
      "frequencyCheck",
      { dateColumn: "", every: Number.NaN, unit: "month" },
      [
        ["dateColumn", "Choose the date column"],
        ["every", "Enter how many periods, e.g. 1"],
      ],
    ],
    [
      "frequency check, a fraction",
      "frequencyCheck",
      { dateColumn: "Posted", every: 1.5, unit: "month" },
      [["every", "Enter a whole number of periods"]],
    ],
    [
      "frequency check, zero",
      "frequencyCheck",
      { dateColumn: "Posted", every: 0, unit: "month" },
      [["every", "Enter at least 1 period"]],
    ],
    [
      "frequency check, too many",
      "frequencyCheck",
      { dateColumn: "Posted", every: 10001, unit: "month" },
      [["every", "Enter at most 10000 periods"]],
    ],
    [
      "post-activation without anything",
      "postActivation",
      { transactionDate: "", activationDate: "", keys: [], minDays: "x", maxDays: -1 },
      [
        ["transactionDate", "Choose the transaction date column"],
        ["activationDate", "Choose the activation date column"],
        ["keys", "Match at least one account column"],
        ["minDays", "Enter a number of days"],
        ["maxDays", "Enter 0 days or more"],
      ],
    ],
    [
      "post-activation with a reversed window",
      "postActivation",
      {
        transactionDate: "Posted",
        activationDate: "Activated",
        keys: [{ left: "Account", right: "Account" }],
        minDays: 10,
        maxDays: 2.5,
      },
      [["maxDays", "Enter a whole number of days"]],
    ],
    [
      "post-activation, most below least",
      "postActivation",
      {
        transactionDate: "Posted",
        activationDate: "Activated",
        keys: [{ left: "Account", right: "Account" }],
        minDays: 10,
        maxDays: 2,
      },
      [["maxDays", "The most days can't be fewer than the least"]],
    ],
    [
      "compute, missing inputs",
      "compute",
      { ...COMPUTE, principal: { kind: "field", column: "" }, rate: { kind: "value" } },
      [
        ["principal", "Choose a column for Principal"],
        ["rate", "Enter a value for Rate"],
      ],
    ],
    [
      "compute, values out of range",
      "compute",
      {
        ...ALL_VALUES,
        principal: { kind: "value", value: 0 },
        rate: { kind: "value", value: 1001 },
        term: { kind: "value", value: 51 },
        unit: "years",
      },
      [
        ["principal", "Principal must be greater than 0"],
        ["rate", "Rate must be between 0 and 1000 (% per year)"],
        ["term", "Term must be between 1 and 600 months"],
      ],
    ],
    [
      "schedule of values, part months",
      "schedule",
      { ...ALL_VALUES, term: { kind: "value", value: 1.5 }, unit: "years" },
      [],
    ],
    [
      "schedule of values, a fraction of a month",
      "schedule",
      { ...ALL_VALUES, term: { kind: "value", value: 12.5 } },
      [["term", "A schedule needs a whole number of months"]],
    ],
    [
      "compute of values with a key and a condition",
      "compute",
      { ...ALL_VALUES, key: "Invoice No", scope: { first: 3 } },
      [
        ["key", "Key needs a column for Principal, Rate or Term"],
        ["condition", "Conditions and scope need a column for Principal, Rate or Term"],
      ],
    ],
    [
      "schedule from a column without a key",
      "compute",
      { ...COMPUTE, schedule: true },
      [["key", "Choose a key column so each schedule row shows its loan"]],
    ],
    ["compute from a column without a key", "compute", COMPUTE, []],
  ])("%s", (_name, type, configuration, expected) => {
    expect(issues(type, configuration)).toEqual(expected);
  });
});

describe("compare with both tables", () => {
  const B_WITH_TEXT_AMOUNT: InputTable = {
    name: "Ledger",
    columns: [
      { name: "Ref", type: "string" },
      { name: "Amount", type: "string" },
    ],
  };
  it.each<[string, unknown, (InputTable | undefined)[] | undefined, [string, string][]]>([
    [
      "no keys and nothing included",
      { ...COMPARE, keys: [], include: { matched: false, differing: false, onlyInA: false, onlyInB: false } },
      undefined,
      [
        ["keys", "Add at least one matching column pair"],
        ["include", "Select at least one result set"],
      ],
    ],
    ["without Dataset B", COMPARE, [SALES, undefined], [["keys", "Choose Dataset B"]]],
    [
      "differing without compare columns",
      { ...COMPARE, include: { ...COMPARE.include, differing: true } },
      [SALES, SALES_B],
      [["include.differing", "Non-matching needs at least one compare column to check for differences"]],
    ],
    [
      "missing columns and different classes",
      {
        ...COMPARE,
        keys: [
          { a: "", b: "Ref" },
          { a: "Invoice No", b: "Nope" },
        ],
        compareColumns: [
          { a: "Amount", b: "Amount", tolerance: 1 },
          { a: "Amount", b: "Ref" },
        ],
      },
      [SALES, B_WITH_TEXT_AMOUNT],
      [
        ["keys.0", "Matching columns: A column isn't in Sales"],
        ["keys.1", "Matching columns: Nope isn't in Ledger"],
        ["compareColumns.0", "Compare columns: Amount (number) can't be compared with Amount (text)"],
        ["compareColumns.1", "Compare columns: Amount (number) can't be compared with Ref (text)"],
      ],
    ],
    [
      "a tolerance on text columns",
      { ...COMPARE, compareColumns: [{ a: "Vendor", b: "Vendor", tolerance: 1 }] },
      [SALES, SALES_B],
      [["compareColumns.0.tolerance", "Compare columns: a tolerance only applies to number columns"]],
    ],
  ])("%s", (_name, configuration, tables, expected) => {
    expect(issues("compare", configuration, tables)).toEqual(expected);
  });
});

describe("operation records", () => {
  it.each<[OperationType, number, string | undefined]>([
    ["sort", 0, "Sort takes exactly 1 input table"],
    ["compare", 1, "Compare takes exactly 2 input tables"],
    ["consolidate", 1, "Consolidate takes 2–64 input tables"],
    ["consolidate", 64, undefined],
    ["postActivation", 2, undefined],
    ["import", 1, "Import takes exactly 0 input tables"],
  ])("%s with %i inputs", (type, n, expected) => {
    expect(inputCountIssue(type, n)).toBe(expected);
  });

  it("names the configuration's keys under configuration, and lists each message once", () => {
    const found = operationIssues({
      type: "matchedValues",
      inputTableIds: [],
      configuration: { columns: ["Vendor", "Vendor", "Vendor"], match: "allSame", skipBlanks: true },
    });
    expect(found).toEqual([
      { path: ["inputTableIds"], message: "Matched Values takes exactly 1 input table" },
      { path: ["configuration", "columns", 1], message: "Each column can only be chosen once" },
      { path: ["configuration", "columns", 2], message: "Each column can only be chosen once" },
    ]);
    expect(distinctMessages(found)).toEqual([
      "Matched Values takes exactly 1 input table",
      "Each column can only be chosen once",
    ]);
  });

  it("refuses an unknown type and an over-long label", () => {
    const found = operationIssues({
      type: "fuzzy",
      inputTableIds: [],
      configuration: {},
      label: "x".repeat(301),
    });
    expect(found.map((i) => i.path.join("."))).toEqual(["type", "label"]);
  });

  it("accepts every operation of the command table", async () => {
    const { COMMAND_CASES } = await import("./commandText.cases");
    for (const c of COMMAND_CASES)
      expect([c.name, operationIssues(c.operation, c.tables)]).toEqual([c.name, []]);
  });
});

describe("numbers the forms take", () => {
  // Each value as a person can type it into the form; the message is the form's own.
  it.each<[string, OperationType, unknown, [string, string][]]>([
    [
      "frequency every 0",
      "frequencyCheck",
      { dateColumn: "D", every: 0, unit: "month" },
      [["every", "Enter at least 1 period"]],
    ],
    [
      "stratify 1 band",
      "stratify",
      { column: "Amount", intervals: 1 },
      [["intervals", "Use at least 2 bands"]],
    ],
    ["stratify bands left blank", "stratify", { column: "Amount" }, [["intervals", "Use at least 2 bands"]]],
    [
      "stratify 2.5 bands",
      "stratify",
      { column: "Amount", intervals: 2.5 },
      [["intervals", "Use a whole number of bands"]],
    ],
    ["transpose 0 rows", "transpose", { first: 0 }, [["first", "Transpose at least 1 row"]]],
    ["query LIMIT 0", "query", { limit: 0 }, [["limit", "LIMIT must be a whole number from 1 to 100000"]]],
    [
      "query LIMIT 100001",
      "query",
      { limit: 100001 },
      [["limit", "LIMIT must be a whole number from 1 to 100000"]],
    ],
    ["query LIMIT 100000", "query", { limit: 100000 }, []],
    [
      "gaps 6,000 items",
      "gaps",
      { column: "Ref", missingAs: "items", maxItems: 6000 },
      [["maxItems", "Maximum individual items per gap must be a whole number from 1 to 5000"]],
    ],
    [
      "gaps 6,000 items left behind in ranges",
      "gaps",
      { column: "Ref", missingAs: "ranges", maxItems: 6000 },
      [],
    ],
    [
      "statistics 101 extremes",
      "statistics",
      { columns: ["Amount"], metrics: ["count"], extremes: 101 },
      [["extremes", "Highest / lowest N must be a whole number from 1 to 100"]],
    ],
    [
      "random sample of 0",
      "sample",
      { method: "random", sampleSize: 0 },
      [["sampleSize", "Sample size must be a whole number of 1 or more"]],
    ],
    [
      "random sample with a fraction seed",
      "sample",
      { method: "random", sampleSize: 5, seed: 1.5 },
      [["seed", "Seed must be a whole number"]],
    ],
    [
      "cell interval 0",
      "sample",
      { method: "cell", interval: 0 },
      [["interval", "Interval must be greater than 0"]],
    ],
    [
      "systematic start -1",
      "sample",
      { method: "systematic", interval: 10, start: -1 },
      [["start", "Start must be 0 or more"]],
    ],
    [
      "high value top 0",
      "sample",
      { method: "highValue", basisColumn: "Amount", topN: 0 },
      [["topN", "Top N must be a whole number of 1 or more"]],
    ],
    // Fields of another method stay behind when the method changes; they are not on screen.
    [
      "random with a hidden top 0 and interval 0",
      "sample",
      { method: "random", sampleSize: 5, topN: 0, interval: 0 },
      [],
    ],
    [
      "age boundary of half a day",
      "age",
      { dateColumn: "D", cutoffDate: "2025-03-31", intervals: [30, 45.5] },
      [["intervals", "Interval boundaries must be whole numbers of days above 0"]],
    ],
  ])("%s", (_name, type, configuration, want) => expect(issues(type, configuration)).toEqual(want));

  const SAMPLE_METHODS = ["random", "systematic", "cell", "mus", "highValue", "stratified"];
  const NUMBER_KEYS: [OperationType, Record<string, unknown>, string[]][] = [
    ["query", {}, ["limit"]],
    ["gaps", { column: "Ref", missingAs: "items" }, ["maxItems"]],
    ["statistics", { columns: ["Amount"], metrics: ["count"] }, ["extremes"]],
    ["stratify", { column: "Amount", intervals: 10 }, ["intervals", "min", "max"]],
    ["transpose", {}, ["first"]],
    ["frequencyCheck", { dateColumn: "D", every: 1, unit: "month" }, ["every"]],
    [
      "postActivation",
      { transactionDate: "T", activationDate: "A", keys: [{ left: "k", right: "k" }] },
      ["minDays", "maxDays"],
    ],
    ...SAMPLE_METHODS.map((method): [OperationType, Record<string, unknown>, string[]] => [
      "sample",
      { method, basisColumn: "Amount", strata: { column: "Region" } },
      ["sampleSize", "interval", "start", "seed", "cutoff", "topN", "threshold"],
    ]),
  ];
  it("never answers a typed number with the schema's own words", () => {
    for (const [type, base, keys] of NUMBER_KEYS)
      for (const key of keys)
        for (const value of [-1, 0, 2.5, 1e9, Number.NaN]) {
          for (const [, message] of issues(type, { ...base, [key]: value }))
            expect(message, `${type} ${key} ${value}`).not.toMatch(
              /expected|too (big|small)|invalid input|isn't valid/i,
            );
        }
  });
});
