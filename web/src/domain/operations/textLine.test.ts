import { describe, expect, it } from "vitest";
import { operationPreview } from "./commandText";
import { parseStepLine } from "./textLine";
import type { InputTable, OperationRecord } from "./types";

const col = (name: string, label: string, type: InputTable["columns"][number]["type"]) => ({
  name,
  label,
  type,
});

const LEDGER: InputTable = {
  name: "ledger",
  rowCount: 8,
  columns: [
    col("invoice_no", "Invoice No", "string"),
    col("vendor", "Vendor", "string"),
    col("amount", "Amount", "decimal"),
    col("qty", "Qty", "integer"),
    col("posted", "Posted", "date"),
    col("region", "Region", "string"),
    col("account", "Account", "string"),
    col("Trim", "Trim", "string"),
  ],
};

const ok = (line: string, step?: OperationRecord) => {
  const parsed = parseStepLine(line, LEDGER, step);
  if ("error" in parsed) throw new Error(`${line}: ${parsed.error}`);
  return parsed.operation;
};
const error = (line: string, ...table: [InputTable | undefined] | []) => {
  const parsed = parseStepLine(line, table.length === 0 ? LEDGER : table[0]);
  return "error" in parsed ? parsed.error : `parsed as ${JSON.stringify(parsed.operation)}`;
};

describe("text-line parser: each line form", () => {
  it.each<[string, string, Record<string, unknown>]>([
    ["SORT ON Amount ↓", "sort", { keys: [{ column: "amount", direction: "desc" }] }],
    [
      "sort on amount ↓, Posted ↑",
      "sort",
      {
        keys: [
          { column: "amount", direction: "desc" },
          { column: "posted", direction: "asc" },
        ],
      },
    ],
    [
      "STATISTICS ON Amount, Posted",
      "statistics",
      { columns: ["amount", "posted"], metrics: ["count", "sum", "mean", "min", "max"] },
    ],
    ["STATISTICS ON qty (median, stdDev)", "statistics", { columns: ["qty"], metrics: ["median", "stdDev"] }],
    [
      "SUMMARIZE ON Vendor, Region SUBTOTAL Amount, Qty",
      "summarize",
      { groupBy: ["vendor", "region"], subtotal: ["amount", "qty"], presort: true },
    ],
    ["DUPLICATES ON Invoice No, Vendor", "duplicates", { keys: ["invoice_no", "vendor"], listAll: false }],
    ["DUPLICATES ON Invoice No LIST ALL", "duplicates", { keys: ["invoice_no"], listAll: true }],
    ["DUPLICATES ON invoice_no OTHER ALL ADDGROUP", "duplicates", { keys: ["invoice_no"], listAll: true }],
    ["SEQUENCE ON Invoice No", "sequence", { referenceColumn: "invoice_no" }],
    [
      "SEQUENCE ON Invoice No WITH DATE Posted",
      "sequence",
      { referenceColumn: "invoice_no", dateColumn: "posted" },
    ],
    [
      "SEQUENCE ON Posted ORDER Invoice No",
      "suspiciousDateOrder",
      { dateColumn: "posted", referenceColumn: "invoice_no" },
    ],
    [
      'SEQUENCE ON posted ORDER VALUE(INCLUDE([invoice_no], "0123456789"), 0)',
      "suspiciousDateOrder",
      { dateColumn: "posted", referenceColumn: "invoice_no" },
    ],
    ["GAPS ON Qty", "gaps", { column: "qty", missingAs: "ranges" }],
    [
      'GAPS ON VALUE(INCLUDE([Invoice No], "0123456789"), 0) D PRESORT MISSING 7',
      "gaps",
      { column: "invoice_no", descending: true, presort: true, missingAs: "items", maxItems: 7 },
    ],
    [
      "AGE ON Posted CUTOFF 2025-03-31 INTERVALS 30,60,90",
      "age",
      { dateColumn: "posted", cutoffDate: "2025-03-31", intervals: [30, 60, 90] },
    ],
    ["STRATIFY ON Amount INTERVALS 5", "stratify", { column: "amount", intervals: 5 }],
    [
      "STRATIFY ON Amount MIN 0 MAX 500 INTERVALS 4",
      "stratify",
      { column: "amount", min: 0, max: 500, intervals: 4 },
    ],
    [
      "STRATIFY ON Amount MIN auto MAX 500 INTERVALS 4",
      "stratify",
      { column: "amount", max: 500, intervals: 4 },
    ],
    ["BENFORD ON Amount", "benford", { column: "amount", leading: 1, bounds: false }],
    ["BENFORD ON Amount LEADING 2 BOUNDS", "benford", { column: "amount", leading: 2, bounds: true }],
    [
      'CLEAN ON [Trim], Vendor REMOVE "TSh", "," TRIM NUMERIC',
      "clean",
      { columns: ["Trim", "vendor"], remove: ["TSh", ","], trim: true, numeric: true, augment: false },
    ],
    [
      "CLEAN ON ALL TRIM AUGMENT FIRST 10",
      "clean",
      { remove: [], trim: true, numeric: false, augment: true, scope: { first: 10 } },
    ],
    ["TRANSPOSE", "transpose", {}],
    ["TRANSPOSE FIRST 3", "transpose", { first: 3 }],
    [
      "PIVOT ROWS Region COLUMNS Vendor VALUES SUM(amount), COUNT(qty)",
      "pivot",
      {
        rows: ["region"],
        columns: ["vendor"],
        values: [
          { column: "amount", aggregate: "sum" },
          { column: "qty", aggregate: "count" },
        ],
      },
    ],
    [
      "COMPUTE PRINCIPAL 1,500 RATE 18% TERM qty UNIT YEARS METHOD REDUCING KEY Invoice No",
      "compute",
      {
        principal: { kind: "value", value: 1500 },
        rate: { kind: "value", value: 18 },
        term: { kind: "field", column: "qty" },
        unit: "years",
        method: "reducing",
        key: "invoice_no",
      },
    ],
    [
      "COMPUTE PRINCIPAL [amount] RATE 10 TERM qty METHOD BOTH KEY [invoice_no] SCHEDULE",
      "compute",
      {
        principal: { kind: "field", column: "amount" },
        term: { kind: "field", column: "qty" },
        schedule: true,
      },
    ],
    ["DEFINE FIELD Net COMPUTED amount - qty", "computed", { name: "Net", expression: "amount - qty" }],
    [
      'DEFINE FIELD [Band Name] COMPUTED\n"High" IF amount > 1000\n"Mid IF low" IF amount > 100\n"Low"',
      "computed",
      {
        name: "Band Name",
        expression: '"Low"',
        conditions: [
          { value: '"High"', test: "amount > 1000" },
          { value: '"Mid IF low"', test: "amount > 100" },
        ],
      },
    ],
    [
      "GAPS ON Posted EVERY 1 MONTHS BY Account",
      "frequencyCheck",
      { dateColumn: "posted", every: 1, unit: "month", groupBy: ["account"], show: "runs" },
    ],
    [
      "GAPS ON posted EVERY 2 WEEK BY Account [region] FIRST MISS PER [region]",
      "frequencyCheck",
      {
        groupBy: ["account"],
        unit: "week",
        every: 2,
        show: "firstMiss",
        typeColumn: "region",
        firstPerType: true,
      },
    ],
    [
      "GAPS ON posted EVERY 1 DAY BY vendor SUMMARY",
      "frequencyCheck",
      { show: "summary", groupBy: ["vendor"] },
    ],
    ["EXTRACT FIELDS Vendor, Amount", "extract", { mode: "fields", columns: ["vendor", "amount"] }],
    ["EXTRACT RECORD", "extract", { mode: "records" }],
  ])("%s", (line, type, configuration) => {
    const op = ok(line);
    expect(op.type).toBe(type);
    expect(op.configuration).toMatchObject(configuration);
  });

  it("cuts a trailing TO clause off as the output table", () => {
    const op = ok('SORT ON Amount ↓ to "Big first"  ');
    expect(op.output).toEqual({ type: "table", name: "Big first" });
    const kept = ok('SORT ON Amount ↓ TO "sort_output"', {
      type: "sort",
      inputTableIds: ["w/f/t"],
      configuration: { keys: [] },
      output: { type: "table", name: "Sort output", openAfterRun: false },
    });
    expect(kept.output).toEqual({ type: "table", name: "Sort output", openAfterRun: false });
    expect(kept.inputTableIds).toEqual(["w/f/t"]);
  });

  it("keeps what a line of the same type does not say, and starts a new type from its defaults", () => {
    const step: OperationRecord = {
      type: "summarize",
      inputTableIds: ["w/f/t"],
      configuration: { groupBy: ["vendor"], subtotal: ["amount"], presort: false },
    };
    expect(ok("SUMMARIZE ON Region SUBTOTAL Qty", step).configuration).toEqual({
      groupBy: ["region"],
      subtotal: ["qty"],
      presort: false,
    });
    expect(ok("STATISTICS ON Amount", step).configuration).toEqual({
      columns: ["amount"],
      metrics: ["count", "sum", "mean", "min", "max"],
    });
    const schedule: OperationRecord = {
      type: "schedule",
      inputTableIds: [],
      configuration: {
        principal: { kind: "field", column: "amount" },
        rate: { kind: "value", value: 10 },
        term: { kind: "value", value: 12 },
        unit: "months",
        method: "both",
        key: "invoice_no",
      },
    };
    const again = ok("COMPUTE PRINCIPAL Amount RATE 10 TERM 12 KEY Invoice No SCHEDULE", schedule);
    expect([again.type, "schedule" in again.configuration]).toEqual(["schedule", false]);
  });
});

describe("text-line parser: round trip through the text view", () => {
  const step = (type: string, configuration: Record<string, unknown>, output?: object) =>
    ({ type, inputTableIds: ["w/f/t"], configuration, ...(output ? { output } : {}) }) as OperationRecord;
  it.each<[string, OperationRecord]>([
    [
      "sort",
      step("sort", {
        keys: [
          { column: "amount", direction: "desc" },
          { column: "invoice_no", direction: "asc" },
        ],
      }),
    ],
    ["sample", step("sample", { method: "systematic", interval: 10 })],
    ["statistics", step("statistics", { columns: ["amount", "posted"], metrics: ["count", "q1", "q3"] })],
    [
      "summarize",
      step(
        "summarize",
        { groupBy: ["invoice_no", "vendor"], subtotal: ["amount"], presort: true },
        { type: "table", name: "By vendor" },
      ),
    ],
    ["duplicates", step("duplicates", { keys: ["invoice_no", "vendor"], listAll: true })],
    ["duplicates without list all", step("duplicates", { keys: ["vendor"], listAll: false })],
    ["sequence", step("sequence", { referenceColumn: "invoice_no", dateColumn: "posted" })],
    [
      "suspicious date order",
      step("suspiciousDateOrder", { referenceColumn: "invoice_no", dateColumn: "posted" }),
    ],
    [
      "gaps",
      step("gaps", { column: "qty", missingAs: "items", maxItems: 9, presort: true, descending: true }),
    ],
    ["age", step("age", { dateColumn: "posted", cutoffDate: "2025-03-31", intervals: [30, 60, 90] })],
    ["stratify", step("stratify", { column: "amount", min: 0, max: 1000, intervals: 4 })],
    ["benford", step("benford", { column: "amount", leading: 2, bounds: true })],
    [
      "clean",
      step("clean", {
        columns: ["Trim", "vendor"],
        remove: ["TSh"],
        trim: true,
        numeric: false,
        augment: true,
      }),
    ],
    ["transpose", step("transpose", { first: 25 })],
    [
      "pivot",
      step("pivot", {
        rows: ["region"],
        columns: [],
        values: [{ column: "amount", aggregate: "sum" }],
        filters: [],
        subtotals: false,
        grandTotal: true,
      }),
    ],
    [
      "compute",
      step("compute", {
        principal: { kind: "field", column: "amount" },
        rate: { kind: "value", value: 18 },
        term: { kind: "value", value: 12 },
        unit: "months",
        method: "both",
        key: "invoice_no",
      }),
    ],
    [
      "computed",
      step("computed", {
        name: "Band",
        expression: '"Low"',
        conditions: [{ value: '"High"', test: "amount > 100" }],
      }),
    ],
    [
      "frequency check",
      step("frequencyCheck", {
        dateColumn: "posted",
        groupBy: ["account"],
        every: 3,
        unit: "month",
        show: "periods",
      }),
    ],
    ["extract of fields", step("extract", { mode: "fields", columns: ["vendor", "amount"] })],
  ])("%s", (_name, op) => {
    const text = operationPreview(op, [LEDGER]).tessra;
    const again = ok(text, op);
    expect(again.configuration).toEqual(op.configuration);
    expect(again.output).toEqual(op.output);
    // Typed afresh, the line gives a step that shows the same line (a sample's line names only its
    // method, which a new step can't run on).
    if (op.type === "sample") return;
    const fresh = ok(text);
    expect(operationPreview({ ...fresh, inputTableIds: ["w/f/t"] }, [LEDGER]).tessra).toBe(
      operationPreview({ ...op, output: fresh.output }, [LEDGER]).tessra,
    );
  });
});

describe("text-line parser: messages", () => {
  it.each<[string, string]>([
    ["   ", "Empty line"],
    ["FROBNICATE ON x", 'Unknown command "FROBNICATE"'],
    [
      "QUERY SELECT *",
      "\"QUERY\" isn't editable as text yet — it has a filter condition and/or multiple tables, which the text editor doesn't parse yet. Use the visual builder for this step.",
    ],
    [
      "EXTRACT RECORD IF amount > 5",
      "\"EXTRACT\" isn't editable as text yet — it has a filter condition and/or multiple tables, which the text editor doesn't parse yet. Use the visual builder for this step.",
    ],
    ["SORT Amount ↓", 'Expected "SORT ON <column> ↑|↓[, ...]"'],
    ["SORT ON Amount", 'Expected "<column> ↑" or "<column> ↓", got "Amount"'],
    ["SORT ON ↓", 'Expected "<column> ↑" or "<column> ↓", got "↓"'],
    ["SORT ON Amout ↓", 'Unknown column "Amout"'],
    ["SORT ON , ", "Add at least one sort key"],
    [
      "SAMPLE often",
      'Unknown sample method "often" (expected one of RANDOM, SYSTEMATIC, CELL, MUS, HIGHVALUE, STRATIFIED)',
    ],
    ["STATISTICS ON Vendor", '"Vendor" isn\'t numeric or date'],
    ["STATISTICS ON (count)", "Choose at least one column"],
    [
      "STATISTICS ON Amount (count, avg)",
      'Unknown metric "avg" (expected one of count, sum, mean, median, mode, min, max, stdDev, variance, nullCount, distinctCount, q1, q3)',
    ],
    ["STATISTICS ON Amount ()", "Choose at least one metric"],
    ["STATISTICS Amount", 'Expected "STATISTICS ON <column>[, ...] [(<metric>, ...)]"'],
    ["SUMMARIZE ON Vendor", 'Expected "SUMMARIZE ON <column>[, ...] SUBTOTAL <column>[, ...]"'],
    ["SUMMARIZE ON SUBTOTAL Amount", "Group by at least one column"],
    ["SUMMARIZE ON Vendor SUBTOTAL Region", '"Region" isn\'t numeric'],
    ["SUMMARIZE ON Vendor SUBTOTAL no columns", "Subtotal at least one numeric column"],
    ["DUPLICATES ON", "Choose at least one key column"],
    ["DUPLICATES Vendor", 'Expected "DUPLICATES ON <column>[, ...] [LIST ALL]"'],
    ["SEQUENCE ON Vendor", '"Vendor" isn\'t an id, numeric, date or text column'],
    ["SEQUENCE ON Invoice No WITH DATE Vendor", '"Vendor" isn\'t a date column'],
    ["SEQUENCE ON Amount ORDER Invoice No", '"Amount" isn\'t a date column'],
    ["SEQUENCE Invoice No", 'Expected "SEQUENCE ON <column> [WITH DATE <column>]"'],
    ["GAPS ON Amount", '"Amount" isn\'t an integer, text or date column'],
    ["GAPS Amount", 'Expected "GAPS ON <column>"'],
    ["GAPS ON Qty WHILE qty > 1", 'Expected "GAPS ON <column>"'],
    ["AGE ON Amount CUTOFF 2025-03-31 INTERVALS 30", '"Amount" isn\'t a date column'],
    [
      "AGE ON Posted CUTOFF 2025-02-30 INTERVALS 30",
      '"2025-02-30" isn\'t a valid date (expected YYYY-MM-DD)',
    ],
    [
      "AGE ON Posted CUTOFF 2025-03-31 INTERVALS 30,x",
      'Interval boundaries must be positive numbers: "30,x"',
    ],
    ["AGE ON Posted CUTOFF 2025-03-31 INTERVALS 60,30", "Interval boundaries must be strictly increasing"],
    ["AGE ON Posted", 'Expected "AGE ON <column> CUTOFF <date> INTERVALS <n>[,<n>...]"'],
    ["STRATIFY ON Vendor INTERVALS 4", '"Vendor" isn\'t a numeric column'],
    ["STRATIFY ON Amount INTERVALS 51", "Number of bands must be an integer between 2 and 50"],
    ["STRATIFY ON Amount MIN x MAX 5 INTERVALS 4", '"x" isn\'t a valid number'],
    ["STRATIFY ON Amount MIN 5 MAX 5 INTERVALS 4", "Max must be greater than min"],
    ["STRATIFY ON Amount", 'Expected "STRATIFY ON <column> [MIN <n> MAX <n>] INTERVALS <n>"'],
    ["BENFORD ON Amount LEADING 7", "LEADING must be a whole number from 1 to 6"],
    ["BENFORD ON Amount IF amount > 5", "Edit Benford's condition in the builder"],
    ["BENFORD ON Vendor", '"Vendor" isn\'t a numeric column'],
    ["BENFORD Amount", 'Expected "BENFORD ON <column> [LEADING <n>] [BOUNDS]"'],
    ["CLEAN ON Vendor TRIM IF vendor = 'x'", "Edit Clean's condition in the builder"],
    [
      'CLEAN ON "Vendor" TRIM',
      'Expected "CLEAN ON <columns | ALL> [REMOVE "text", …] [TRIM] [NUMERIC] [AUGMENT]"',
    ],
    [
      "CLEAN ON Vendor TRIM SOMETIMES",
      'Expected "CLEAN ON <columns | ALL> [REMOVE "text", …] [TRIM] [NUMERIC] [AUGMENT]"',
    ],
    ["CLEAN ON TRIM", "Name the columns to clean, or ALL"],
    ["CLEAN ON Vendor REMOVE TSh", 'REMOVE takes quoted texts: REMOVE "TSh", ","'],
    ["CLEAN ON Vendor TRIM FIRST 0", "FIRST must be a whole number of 1 or more"],
    [
      "CLEAN ON Vendor AUGMENT",
      "Choose something to do: text to remove, trim spaces, or convert to a number",
    ],
    ["TRANSPOSE FIRST 0", "FIRST must be a whole number of 1 or more"],
    ["TRANSPOSE ALL", 'Expected "TRANSPOSE [FIRST <n>]"'],
    ["PIVOT ROWS Region", "PIVOT needs VALUES, e.g. VALUES SUM(Amount)"],
    ["PIVOT ROWS Nowhere VALUES SUM(amount)", 'Unknown column "Nowhere"'],
    [
      "COMPUTE PRINCIPAL 100",
      'Expected "COMPUTE PRINCIPAL <column|n> RATE <column|n> TERM <column|n> [UNIT MONTHS|YEARS] [METHOD STRAIGHT|REDUCING|BOTH] [KEY <column>] [SCHEDULE]"',
    ],
    ["COMPUTE PRINCIPAL Vendor RATE 5 TERM 12", '"Vendor" isn\'t a numeric column'],
    ["COMPUTE PRINCIPAL 0 RATE 5 TERM 12", "Principal must be greater than 0"],
    ["DEFINE FIELD Net", 'Expected "DEFINE FIELD <name> COMPUTED <expression>"'],
    ["DEFINE FIELD Net COMPUTED", 'Expected "DEFINE FIELD <name> COMPUTED <expression>"'],
    [
      'DEFINE FIELD Band COMPUTED\n"Low"\n"High" IF amount > 5',
      "Only the last line of conditional values can be the default (no IF)",
    ],
    [
      'DEFINE FIELD Band COMPUTED\n"High" IF amount > 5 IF qty > 1',
      'Write each conditional value on its own line: "High" IF Amount > 100000',
    ],
    [
      "DEFINE FIELD Band COMPUTED\n IF amount > 5",
      'Write each conditional value on its own line: "High" IF Amount > 100000',
    ],
    ["GAPS ON Posted EVERY 0 MONTH", "EVERY needs at least 1 period"],
    ["GAPS ON Vendor EVERY 1 MONTH", '"Vendor" isn\'t a date or date-time column'],
    [
      "GAPS ON Posted EVERY 1 FORTNIGHT",
      'Expected "GAPS ON <date> EVERY <n> <DAY|WEEK|MONTH|QUARTER|YEAR> [BY <fields>] [EACH PERIOD | FIRST MISS | SUMMARY]"',
    ],
    [
      "GAPS ON Posted EVERY 1 MONTH BY Account IF amount > 5",
      "A frequency check with a condition isn't editable as text yet. Use the visual builder for this step.",
    ],
    ["GAPS ON Posted EVERY 1 MONTH BY Account PER Account", "PER needs FIRST MISS"],
    [
      "GAPS ON Posted EVERY 1 MONTH BY Account Region FIRST MISS PER Account Region",
      "The builder takes one type column after PER",
    ],
    [
      "GAPS ON Posted EVERY 1 MONTH BY Account FIRST MISS PER Region",
      "PER fields must also be BY fields; add Region to BY",
    ],
    ["GAPS ON Posted EVERY 1 MONTH BY Nowhere", 'Unknown column "Nowhere"'],
  ])("%s", (line, message) => {
    expect(error(line)).toBe(message);
  });

  it("asks for an input table before reading a line that needs one, except SAMPLE", () => {
    expect(error("SORT ON Amount ↓", undefined)).toBe(
      "Bind an input table to this step before editing it as text.",
    );
    const sample: OperationRecord = {
      type: "sample",
      inputTableIds: [],
      configuration: { method: "mus", sampleSize: 25 },
    };
    expect(parseStepLine("SAMPLE RANDOM", undefined, sample)).toEqual({
      operation: { ...sample, configuration: { method: "random", sampleSize: 25 } },
    });
    // A new step's sample has no size yet, which its own checks refuse.
    expect(parseStepLine("SAMPLE RANDOM", undefined)).toEqual({ error: "Sample size is required" });
  });
});
