// Operations and the exact command text each one writes, on two small tables whose column names
// hold a blank ("Invoice No"), a keyword ("Year", "Total") and a letter outside ASCII ("Région"),
// and one table name holds double quotes.
// The unit tests check the texts; the contract test runs every one of them through the back end,
// together with the CASES of every other *.cases.ts file beside it, on the same two tables.
import type { ColumnType } from "../columns";
import type { FilterGroup } from "../filters";
import type { InputTable, OperationOutput, OperationRecord, OperationType } from "./types";

const column = (name: string, type: ColumnType) => ({ name, type, label: name });

export const SALES: InputTable = {
  name: "Sales",
  rowCount: 1005,
  columns: [
    column("Invoice No", "string"),
    column("Year", "integer"),
    column("Région", "string"),
    column("Amount", "decimal"),
    column("Total", "decimal"),
    column("Posted", "date"),
    column("Posted At", "datetime"),
    column("Vendor", "string"),
    column("Trim", "string"),
    column("Account", "string"),
    column("Seq", "integer"),
    column("Activated", "date"),
    column("Paid", "boolean"),
    column("Posted Time", "time"),
  ],
};

export const SALES_B: InputTable = {
  name: 'Sales "B"',
  rowCount: 6,
  columns: [
    column("Invoice No", "string"),
    column("Amount", "decimal"),
    column("Vendor", "string"),
    column("Account", "string"),
    column("Opened On", "date"),
  ],
};

/** Rows of the fixture tables, as the contract test creates them. */
export const FIXTURE_ROWS: Record<string, Record<string, unknown>[]> = {
  Sales: [
    {
      "Invoice No": "INV-001",
      Year: 2024,
      Région: "Nord",
      Amount: 120.5,
      Total: 130,
      Posted: "2024-01-06",
      "Posted At": "2024-01-06 19:30:00",
      Vendor: "Acme",
      Trim: " TSh 1,200 ",
      Account: "A1",
      Seq: 1,
      Activated: "2024-01-01",
      Paid: true,
      "Posted Time": "19:30:00",
    },
    {
      "Invoice No": "INV-002",
      Year: 2024,
      Région: "Sud",
      Amount: 5,
      Total: 5,
      Posted: "2024-01-08",
      "Posted At": "2024-01-08 09:00:00",
      Vendor: "Beta",
      Trim: "TSh 300",
      Account: "A2",
      Seq: 2,
      Activated: "2024-01-02",
      Paid: false,
      "Posted Time": "09:00:00",
    },
    {
      "Invoice No": "INV-004",
      Year: 2024,
      Région: "Nord",
      Amount: 990,
      Total: 1000,
      Posted: "2024-02-10",
      "Posted At": "2024-02-10 22:15:00",
      Vendor: "Acme",
      Trim: "45",
      Account: "A1",
      Seq: 4,
      Activated: "2024-01-01",
      Paid: true,
      "Posted Time": "22:15:00",
    },
    {
      "Invoice No": "INV-003",
      Year: 2025,
      Région: "Est",
      Amount: 77.25,
      Total: 80,
      Posted: "2024-02-03",
      "Posted At": "2024-02-03 11:00:00",
      Vendor: "Gamma",
      Trim: "9",
      Account: "A3",
      Seq: 3,
      Activated: "2024-01-20",
      Paid: true,
      "Posted Time": "11:00:00",
    },
    {
      "Invoice No": "INV-004",
      Year: 2025,
      Région: "Sud",
      Amount: 990,
      Total: 990,
      Posted: "2024-04-15",
      "Posted At": "2024-04-15 03:40:00",
      Vendor: "Beta",
      Trim: "12",
      Account: "A2",
      Seq: 6,
      Activated: "2024-01-02",
      Paid: false,
      "Posted Time": "03:40:00",
    },
    {
      "Invoice No": "INV-008",
      Year: 2025,
      Région: "Ouest",
      Amount: 15000,
      Total: 15000,
      Posted: "2024-05-01",
      "Posted At": "2024-05-01 14:05:00",
      Vendor: "Acme",
      Trim: "7",
      Account: "A4",
      Seq: 8,
      Activated: "2024-03-01",
      Paid: true,
      "Posted Time": "14:05:00",
    },
  ],
  'Sales "B"': [
    { "Invoice No": "INV-001", Amount: 120.5, Vendor: "acme ", Account: "A1", "Opened On": "2023-12-20" },
    { "Invoice No": "INV-002", Amount: 6, Vendor: "Beta", Account: "A2", "Opened On": "2024-01-01" },
    { "Invoice No": "INV-004", Amount: 990, Vendor: "Acme", Account: "A3", "Opened On": "2024-01-15" },
    { "Invoice No": "INV-009", Amount: 1, Vendor: "Delta", Account: "A4", "Opened On": "2024-02-01" },
  ],
};

export interface CommandCase {
  name: string;
  operation: OperationRecord;
  tables: InputTable[];
  text: string;
  /** Rows of the run's last output on the fixture tables, counted by hand, where that shows the text means what it should. */
  rows?: number;
}

const AMOUNT_OVER_5: FilterGroup = {
  logic: "and",
  conditions: [{ column: "Amount", operator: "gt", value: 5 }],
};
const NORD: FilterGroup = { logic: "and", conditions: [{ column: "Région", operator: "eq", value: "Nord" }] };
const YEAR_2024: FilterGroup = {
  logic: "and",
  conditions: [{ column: "Year", operator: "eq", value: 2024 }],
};
const POSTED_2024: FilterGroup = {
  logic: "and",
  conditions: [{ column: "Posted", operator: "between", values: ["2024-01-01", "2024-12-31"] }],
};
const INVOICE_SET: FilterGroup = {
  logic: "and",
  conditions: [{ column: "Invoice No", operator: "isNotNull" }],
};

const RESULT: OperationOutput = { type: "result" };
const TABLE: OperationOutput = { type: "table", name: "Big Sales 2025" };

function op<T extends OperationType>(
  type: T,
  configuration: Extract<OperationRecord, { type: T }>["configuration"],
  output: OperationOutput = RESULT,
  inputs = 1,
): OperationRecord {
  return {
    type,
    inputTableIds: ["w/f/sales", "w/f/sales_b"].slice(0, inputs),
    configuration,
    output,
  } as OperationRecord;
}

const one = (name: string, operation: OperationRecord, text: string, rows?: number): CommandCase => ({
  name,
  operation,
  tables: [SALES],
  text,
  rows,
});
const two = (name: string, operation: OperationRecord, text: string, rows?: number): CommandCase => ({
  name,
  operation,
  tables: [SALES, SALES_B],
  text,
  rows,
});

export const CASES: CommandCase[] = [
  one(
    "extract records with a condition",
    op("extract", { mode: "records", condition: AMOUNT_OVER_5 }),
    'OPEN "Sales"\nEXTRACT RECORD IF Amount > 5',
    5,
  ),
  one(
    "extract fields with a keyword, a blank and a non-ASCII letter, to a table",
    op(
      "extract",
      { mode: "fields", columns: ["Invoice No", "Year", "Région", "Amount"], condition: NORD },
      TABLE,
    ),
    'OPEN "Sales"\nEXTRACT FIELDS [Invoice No] [Year] [Région] Amount IF [Région] = "Nord" TO "big_sales_2025"',
  ),
  one(
    "extract with scope: WHILE before FIRST",
    op("extract", { mode: "records", scope: { first: 10, while: YEAR_2024 } }),
    'OPEN "Sales"\nEXTRACT RECORD WHILE [Year] = 2024 FIRST 10',
    3,
  ),
  one(
    "extract of dates between two days",
    op("extract", { mode: "records", condition: POSTED_2024 }),
    'OPEN "Sales"\nEXTRACT RECORD IF (Posted >= `20240101` AND Posted <= `20241231`)',
  ),
  one(
    "filter on a true/false and a time column",
    op("filter", {
      condition: {
        logic: "and",
        conditions: [
          { column: "Paid", operator: "eq", value: true },
          { column: "Posted Time", operator: "between", values: ["08:00", "20:00"] },
        ],
      },
    }),
    'OPEN "Sales"\nEXTRACT RECORD IF Paid = TRUE AND ([Posted Time] >= CTOT("08:00") AND [Posted Time] <= CTOT("20:00"))',
    3,
  ),
  one(
    "filter",
    op("filter", { condition: INVOICE_SET }),
    'OPEN "Sales"\nEXTRACT RECORD IF NOT ISBLANK([Invoice No])',
    6,
  ),
  one(
    "sort, descending second key",
    op("sort", {
      keys: [
        { column: "Year", direction: "asc" },
        { column: "Amount", direction: "desc" },
      ],
    }),
    'OPEN "Sales"\nSORT ON [Year] Amount D',
  ),
  one(
    "sort to a table",
    op("sort", { keys: [{ column: "Invoice No", direction: "asc" }] }, TABLE),
    'OPEN "Sales"\nSORT ON [Invoice No] TO "big_sales_2025"',
  ),
  one(
    "summarize with presort",
    op("summarize", { groupBy: ["Région", "Year"], subtotal: ["Amount", "Total"], presort: true }),
    'OPEN "Sales"\nSUMMARIZE ON [Région] [Year] SUBTOTAL Amount [Total] PRESORT',
  ),
  one(
    "summarize to a table without presort",
    op("summarize", { groupBy: ["Vendor"], subtotal: ["Amount"], presort: false }, TABLE),
    'OPEN "Sales"\nSUMMARIZE ON Vendor SUBTOTAL Amount TO "big_sales_2025"',
  ),
  one(
    "classify with a condition",
    op("classify", { groupBy: "Région", subtotal: ["Amount"], condition: AMOUNT_OVER_5 }),
    'OPEN "Sales"\nCLASSIFY ON [Région] SUBTOTAL Amount IF Amount > 5',
  ),
  one(
    "duplicates",
    op("duplicates", { keys: ["Invoice No", "Year"], listAll: true }),
    'OPEN "Sales"\nDUPLICATES ON [Invoice No] [Year] OTHER ALL ADDGROUP',
  ),
  one("sequence on a number", op("sequence", { referenceColumn: "Seq" }), 'OPEN "Sales"\nSEQUENCE ON Seq'),
  one(
    "sequence with a text reference and a date",
    op("sequence", { referenceColumn: "Invoice No", dateColumn: "Posted" }),
    'OPEN "Sales"\nSEQUENCE ON [Invoice No]\nSEQUENCE ON Posted ORDER VALUE(INCLUDE([Invoice No], "0123456789"), 0)',
  ),
  one(
    "sequence to files",
    op("sequence", { referenceColumn: "Seq", dateColumn: "Posted" }, TABLE),
    'OPEN "Sales"\nSEQUENCE ON Seq TO "big_sales_2025_outoforder.txt"\nSEQUENCE ON Posted ORDER Seq TO "big_sales_2025_datedisorder.txt"',
  ),
  one(
    "suspicious date order",
    op("suspiciousDateOrder", { referenceColumn: "Seq", dateColumn: "Posted" }),
    'OPEN "Sales"\nSEQUENCE ON Posted ORDER Seq',
  ),
  one(
    "sequence with an error limit on both checks",
    op("sequence", { referenceColumn: "Invoice No", dateColumn: "Posted", errorLimit: 50 }, TABLE),
    'OPEN "Sales"\nSEQUENCE ON [Invoice No] ERRORLIMIT 50 TO "big_sales_2025_outoforder.txt"\nSEQUENCE ON Posted ORDER VALUE(INCLUDE([Invoice No], "0123456789"), 0) ERRORLIMIT 50 TO "big_sales_2025_datedisorder.txt"',
  ),
  one(
    "suspicious date order with an error limit",
    op("suspiciousDateOrder", { referenceColumn: "Seq", dateColumn: "Posted", errorLimit: 3 }),
    'OPEN "Sales"\nSEQUENCE ON Posted ORDER Seq ERRORLIMIT 3',
  ),
  one(
    "matched values, two columns the same",
    op("matchedValues", { columns: ["Amount", "Total"], match: "allSame", skipBlanks: false }),
    'OPEN "Sales"\nEXTRACT RECORD IF Amount = [Total]',
    3,
  ),
  one(
    "matched values, all different, skipping blanks, with scope",
    op("matchedValues", {
      columns: ["Vendor", "Région"],
      match: "allDifferent",
      skipBlanks: true,
      scope: { first: 5 },
    }),
    'OPEN "Sales"\nEXTRACT RECORD IF Vendor <> [Région] AND NOT ISBLANK(Vendor) AND NOT ISBLANK([Région]) FIRST 5',
    5,
  ),
  one(
    "matched values, any two of three the same",
    op("matchedValues", { columns: ["Vendor", "Région", "Account"], match: "anySame", skipBlanks: true }),
    'OPEN "Sales"\nEXTRACT RECORD IF (Vendor = [Région] AND NOT ISBLANK(Vendor) AND NOT ISBLANK([Région])) OR (Vendor = Account AND NOT ISBLANK(Vendor) AND NOT ISBLANK(Account)) OR ([Région] = Account AND NOT ISBLANK([Région]) AND NOT ISBLANK(Account))',
  ),
  one(
    "gaps on a number column as ranges",
    op("gaps", { column: "Seq", missingAs: "ranges" }),
    'OPEN "Sales"\nGAPS ON [Seq] PRESORT',
  ),
  one(
    "gaps on a text column",
    op("gaps", { column: "Invoice No", missingAs: "ranges", presort: true }),
    'OPEN "Sales"\nGAPS ON VALUE(INCLUDE([Invoice No], "0123456789"), 0) PRESORT',
  ),
  one(
    "gaps as items, descending, unsorted, with scope, to a table",
    op(
      "gaps",
      {
        column: "Seq",
        missingAs: "items",
        presort: false,
        descending: true,
        maxItems: 20,
        scope: { first: 100 },
      },
      TABLE,
    ),
    'OPEN "Sales"\nGAPS ON [Seq] D MISSING 20 FIRST 100 TO "big_sales_2025"',
  ),
  one(
    "gaps on dates, items with the default maximum",
    op("gaps", { column: "Posted", missingAs: "items" }),
    'OPEN "Sales"\nGAPS ON [Posted] PRESORT MISSING 5',
  ),
  one(
    "age with cutoff 2025-03-31 and intervals 30,60,90",
    op("age", { dateColumn: "Posted", cutoffDate: "2025-03-31", intervals: [30, 60, 90] }),
    'OPEN "Sales"\nAGE ON Posted CUTOFF 20250331 INTERVAL 30,60,90',
  ),
  one(
    "age with a subtotal, to a table",
    op(
      "age",
      { dateColumn: "Posted", cutoffDate: "2024-12-31", intervals: [30, 180], subtotal: ["Amount", "Total"] },
      TABLE,
    ),
    'OPEN "Sales"\nAGE ON Posted CUTOFF 20241231 INTERVAL 30,180 SUBTOTAL Amount [Total] OPEN\nEXTRACT RECORD TO "big_sales_2025"',
  ),
  one(
    "stratify with min and max",
    op("stratify", { column: "Amount", min: 0, max: 16000, intervals: 4, subtotal: ["Total"] }),
    'OPEN "Sales"\nSTRATIFY ON Amount MINIMUM 0 MAXIMUM 16000 INTERVALS 4 SUBTOTAL [Total]',
  ),
  one(
    "stratify over a negative range with fractions",
    op("stratify", { column: "Total", min: -100.5, max: 16000.25, intervals: 3 }),
    'OPEN "Sales"\nSTRATIFY ON [Total] MINIMUM -100.5 MAXIMUM 16000.25 INTERVALS 3',
  ),
  one(
    "extract by a date and time",
    op("extract", {
      mode: "records",
      condition: {
        logic: "or",
        conditions: [
          { column: "Posted At", operator: "gte", value: "2024-02-01T08:00" },
          { column: "Amount", operator: "lt", value: -0.5 },
        ],
      },
    }),
    'OPEN "Sales"\nEXTRACT RECORD IF [Posted At] >= `20240201 080000` OR Amount < -0.5',
  ),
  one(
    "benford with bounds and a condition",
    op("benford", { column: "Amount", leading: 1, bounds: true, condition: AMOUNT_OVER_5 }),
    'OPEN "Sales"\nBENFORD ON Amount LEADING 1 BOUNDS IF Amount > 5',
  ),
  one(
    "benford on a keyword column, two digits",
    op("benford", { column: "Total", leading: 2, bounds: false }),
    'OPEN "Sales"\nBENFORD ON [Total] LEADING 2',
  ),
  one(
    "statistics with every option",
    op("statistics", {
      columns: ["Amount", "Total"],
      metrics: ["count", "stdDev", "variance", "median", "nullCount", "distinctCount"],
      extremes: 3,
      condition: YEAR_2024,
    }),
    'OPEN "Sales"\nSTATISTICS ON Amount [Total] STD VARIANCE MODMEDQ NULLCOUNT DISTINCTCOUNT NUMBER 3 IF [Year] = 2024',
  ),
  one(
    "statistics, the basic metrics",
    op("statistics", { columns: ["Amount"], metrics: ["count", "sum", "mean", "min", "max"] }),
    'OPEN "Sales"\nSTATISTICS ON Amount',
  ),
  one(
    "clean of a column named Trim",
    op("clean", { columns: ["Trim"], remove: ["TSh", ","], trim: true, numeric: true, augment: true }),
    'OPEN "Sales"\nCLEAN ON [Trim] REMOVE "TSh", "," TRIM NUMERIC AUGMENT',
  ),
  one(
    "clean of every column with a condition and scope",
    op("clean", {
      remove: [],
      trim: true,
      numeric: false,
      augment: false,
      condition: NORD,
      scope: { first: 3 },
    }),
    'OPEN "Sales"\nCLEAN ON ALL TRIM IF [Région] = "Nord" FIRST 3',
  ),
  one("transpose the first rows", op("transpose", { first: 3 }), 'OPEN "Sales"\nTRANSPOSE FIRST 3'),
  one(
    "transpose all rows, to a table",
    op("transpose", {}, TABLE),
    'OPEN "Sales"\nTRANSPOSE TO "big_sales_2025"',
  ),
  one(
    "computed column",
    op("computed", { name: "Net Amount", expression: "Amount - [Total]" }),
    'OPEN "Sales"\nDEFINE FIELD [Net Amount] COMPUTED Amount - [Total]',
  ),
  one(
    "computed column with conditions",
    op("computed", {
      name: "Band",
      expression: '"Low"',
      conditions: [
        { value: '"High"', test: "Amount > 1000" },
        { value: '"Mid"', test: "Amount >\n 100" },
      ],
    }),
    'OPEN "Sales"\nDEFINE FIELD Band COMPUTED\n"High" IF Amount > 1000\n"Mid" IF Amount > 100\n"Low"',
  ),
  one(
    "compute interest from columns, with key and condition",
    op("compute", {
      principal: { kind: "field", column: "Amount" },
      rate: { kind: "value", value: 18 },
      term: { kind: "value", value: 12 },
      unit: "months",
      method: "both",
      key: "Invoice No",
      condition: AMOUNT_OVER_5,
    }),
    'OPEN "Sales"\nCOMPUTE PRINCIPAL [Amount] RATE 18 TERM 12 UNIT MONTHS METHOD BOTH KEY [Invoice No] IF Amount > 5',
  ),
  one(
    "compute of one loan from values",
    op("compute", {
      principal: { kind: "value", value: 1000000 },
      rate: { kind: "value", value: 12.5 },
      term: { kind: "value", value: 2 },
      unit: "years",
      method: "straight",
    }),
    'OPEN "Sales"\nCOMPUTE PRINCIPAL 1000000 RATE 12.5 TERM 2 UNIT YEARS METHOD STRAIGHT',
  ),
  one(
    "loan schedule",
    op("schedule", {
      principal: { kind: "field", column: "Total" },
      rate: { kind: "value", value: 10 },
      term: { kind: "field", column: "Year" },
      unit: "months",
      method: "reducing",
      key: "Invoice No",
      scope: { first: 2 },
    }),
    'OPEN "Sales"\nCOMPUTE PRINCIPAL [Total] RATE 10 TERM [Year] UNIT MONTHS METHOD REDUCING KEY [Invoice No] SCHEDULE FIRST 2',
  ),
  one(
    "frequency check, runs by group",
    op("frequencyCheck", { dateColumn: "Posted", groupBy: ["Account"], every: 1, unit: "month" }),
    'OPEN "Sales"\nGAPS ON Posted EVERY 1 MONTH BY Account',
  ),
  one(
    "frequency check, first miss per type with a condition",
    op("frequencyCheck", {
      dateColumn: "Posted",
      groupBy: ["Account"],
      every: 2,
      unit: "week",
      show: "firstMiss",
      typeColumn: "Région",
      condition: AMOUNT_OVER_5,
    }),
    'OPEN "Sales"\nGAPS ON Posted EVERY 2 WEEK BY Account [Région] IF Amount > 5 FIRST MISS PER [Région]',
  ),
  one(
    "frequency check, each missed period",
    op("frequencyCheck", {
      dateColumn: "Posted At",
      groupBy: [],
      every: 1,
      unit: "quarter",
      show: "periods",
    }),
    'OPEN "Sales"\nGAPS ON [Posted At] EVERY 1 QUARTER EACH PERIOD',
  ),
  one(
    "frequency check, summary per group",
    op("frequencyCheck", {
      dateColumn: "Posted",
      groupBy: ["Vendor"],
      every: 1,
      unit: "day",
      show: "summary",
    }),
    'OPEN "Sales"\nGAPS ON Posted EVERY 1 DAY BY Vendor SUMMARY',
  ),
  one(
    "frequency check, first miss only without PER",
    op("frequencyCheck", {
      dateColumn: "Posted",
      groupBy: ["Vendor"],
      every: 1,
      unit: "year",
      firstMissOnly: true,
      typeColumn: "Account",
      firstPerType: false,
    }),
    'OPEN "Sales"\nGAPS ON Posted EVERY 1 YEAR BY Vendor Account FIRST MISS',
  ),
  one(
    "random sample",
    op("sample", { method: "random", sampleSize: 25, seed: 7 }),
    'OPEN "Sales"\nSAMPLE ON RECORD NUMBER 25 RANDOM 7 RECORD',
  ),
  one(
    "systematic sample of 10 from 1,005 rows",
    op("sample", { method: "systematic", sampleSize: 10 }),
    'OPEN "Sales"\nSAMPLE ON RECORD INTERVAL 100 RECORD',
  ),
  one(
    "systematic sample with a start and a condition, to a table",
    op("sample", { method: "systematic", interval: 2, start: 1, condition: AMOUNT_OVER_5 }, TABLE),
    'OPEN "Sales"\nEXTRACT RECORD IF Amount > 5 OPEN\nSAMPLE ON RECORD INTERVAL 2 FIXED 1 RECORD TO "big_sales_2025"',
  ),
  one(
    "cell sample",
    op("sample", { method: "cell", interval: 2, seed: 3 }),
    'OPEN "Sales"\nSAMPLE ON RECORD CELL INTERVAL 2 RANDOM 3 RECORD',
  ),
  one(
    "monetary unit sample by interval",
    op("sample", { method: "mus", basisColumn: "Amount", interval: 5000, start: 100, cutoff: 10000 }),
    'OPEN "Sales"\nSAMPLE ON Amount INTERVAL 5000 FIXED 100 CUTOFF 10000 RECORD',
  ),
  one(
    "monetary unit sample by size, on a keyword column",
    op("sample", { method: "mus", basisColumn: "Total", sampleSize: 3, seed: 11 }),
    'OPEN "Sales"\nSAMPLE ON [Total] NUMBER 3 RANDOM 11 RECORD',
  ),
  one(
    "high value sample over a threshold",
    op("sample", { method: "highValue", basisColumn: "Amount", threshold: 900, condition: NORD }),
    'OPEN "Sales"\nEXTRACT RECORD IF ([Région] = "Nord") AND Amount >= 900',
    1,
  ),
  one(
    "high value sample, top 2",
    op("sample", { method: "highValue", basisColumn: "Total", topN: 2 }, TABLE),
    'OPEN "Sales"\nSORT ON [Total] D FIELDS ALL OPEN\nEXTRACT RECORD FIRST 2 TO "big_sales_2025"',
  ),
  one(
    "high value sample, top 2 over a threshold with a condition",
    op("sample", {
      method: "highValue",
      basisColumn: "Amount",
      topN: 2,
      threshold: 100,
      condition: YEAR_2024,
    }),
    'OPEN "Sales"\nSORT ON Amount D FIELDS ALL IF ([Year] = 2024) AND Amount >= 100 OPEN\nEXTRACT RECORD FIRST 2',
  ),
  one(
    "monetary unit sample with a condition, to a table",
    op("sample", { method: "mus", basisColumn: "Amount", sampleSize: 2, condition: NORD }, TABLE),
    'OPEN "Sales"\nEXTRACT RECORD IF [Région] = "Nord" OPEN\nSAMPLE ON Amount NUMBER 2 RECORD TO "big_sales_2025"',
  ),
  one(
    "computed column to a table",
    op("computed", { name: "Région 2", expression: "UPPER([Région])" }, TABLE),
    'OPEN "Sales"\nDEFINE FIELD [Région 2] COMPUTED UPPER([Région]) TO "big_sales_2025"',
  ),
  one("query of every field", op("query", {}), 'OPEN "Sales"\nLIST FIELDS ALL'),
  one(
    "query with fields, condition and limit",
    op("query", { columns: ["Invoice No", "Amount"], condition: AMOUNT_OVER_5, limit: 3 }),
    'OPEN "Sales"\nLIST FIELDS [Invoice No] Amount IF Amount > 5 FIRST 3',
  ),
  one(
    "query sorted, to a table",
    op("query", { columns: ["Vendor", "Amount"], sort: [{ column: "Amount", direction: "desc" }] }, TABLE),
    'OPEN "Sales"\nSORT ON Amount D FIELDS Vendor Amount TO "big_sales_2025"',
  ),
  one(
    "query sorted with a limit",
    op("query", { sort: [{ column: "Year", direction: "asc" }], limit: 2 }),
    'OPEN "Sales"\nSORT ON [Year] FIELDS ALL OPEN\nLIST FIRST 2',
    2,
  ),
  one(
    "query sorted with a limit, to a table",
    op("query", { sort: [{ column: "Year", direction: "asc" }], limit: 2, condition: AMOUNT_OVER_5 }, TABLE),
    'OPEN "Sales"\nSORT ON [Year] FIELDS ALL IF Amount > 5 OPEN\nEXTRACT FIRST 2 TO "big_sales_2025"',
  ),
  two(
    "join, inner",
    op(
      "join",
      {
        joinType: "inner",
        manyToMany: false,
        keys: [{ left: "Invoice No", right: "Invoice No" }],
        collision: { leftSuffix: "_left", rightSuffix: "_right" },
      },
      RESULT,
      2,
    ),
    'OPEN "Sales" PRIMARY\nOPEN "Sales ""B""" SECONDARY\nJOIN PKEY [Invoice No] FIELDS ALL SKEY [Invoice No] WITH ALL',
    4,
  ),
  two(
    "join, full, many, chosen columns and a condition, to a table",
    op(
      "join",
      {
        joinType: "full",
        manyToMany: true,
        keys: [{ left: "Account", right: "Account" }],
        leftColumns: ["Account", "Amount", "Région"],
        rightColumns: ["Opened On"],
        collision: { leftSuffix: "_left", rightSuffix: "_right" },
        condition: AMOUNT_OVER_5,
      },
      TABLE,
      2,
    ),
    'OPEN "Sales" PRIMARY\nOPEN "Sales ""B""" SECONDARY\nJOIN PKEY Account FIELDS Account Amount [Région] SKEY Account WITH [Opened On] PRIMARY SECONDARY MANY IF Amount > 5 TO "big_sales_2025"',
  ),
  ...(["left", "right"] as const).map((joinType) =>
    two(
      `join, ${joinType}`,
      op(
        "join",
        {
          joinType,
          manyToMany: false,
          keys: [{ left: "Invoice No", right: "Invoice No" }],
          collision: { leftSuffix: "_l", rightSuffix: "_r" },
        },
        RESULT,
        2,
      ),
      `OPEN "Sales" PRIMARY\nOPEN "Sales ""B""" SECONDARY\nJOIN PKEY [Invoice No] FIELDS ALL SKEY [Invoice No] WITH ALL ${{ left: "PRIMARY", right: "SECONDARY" }[joinType]}`,
    ),
  ),
  two(
    "join, unmatched primary: no WITH",
    op(
      "join",
      {
        joinType: "anti",
        manyToMany: false,
        keys: [{ left: "Account", right: "Account" }],
        rightColumns: ["Vendor"],
        collision: { leftSuffix: "_l", rightSuffix: "_r" },
      },
      RESULT,
      2,
    ),
    'OPEN "Sales" PRIMARY\nOPEN "Sales ""B""" SECONDARY\nJOIN PKEY Account FIELDS ALL SKEY Account UNMATCHED',
    0,
  ),
  two(
    "consolidate with intersection and source",
    op("consolidate", { columnPolicy: "intersection", matchBy: "name", addSourceColumn: true }, RESULT, 2),
    'APPEND "Sales", "Sales ""B""" COMMONFIELDS SOURCETABLE',
    10,
  ),
  two(
    "consolidate, union as text, to a table",
    op(
      "consolidate",
      { columnPolicy: "union", matchBy: "name", addSourceColumn: false, convertMixedToText: true },
      TABLE,
      2,
    ),
    'APPEND "Sales", "Sales ""B""" TO "big_sales_2025" ASCHAR',
  ),
  two(
    "compare with all four sets, as session results",
    op(
      "compare",
      {
        keys: [{ a: "Invoice No", b: "Invoice No" }],
        compareColumns: [
          { a: "Amount", b: "Amount", tolerance: 0.5 },
          { a: "Vendor", b: "Vendor" },
        ],
        include: { matched: true, differing: true, onlyInA: true, onlyInB: true },
        layout: "single",
        options: { caseInsensitive: true, trim: true },
      },
      RESULT,
      2,
    ),
    [
      'OPEN "Sales" PRIMARY',
      'OPEN "Sales ""B""" SECONDARY',
      "JOIN PKEY [Invoice No] FIELDS ALL SKEY [Invoice No] WITH ALL MANY IF NOT ((ABS(Amount - Amount) > 0.5) OR (UPPER(ALLTRIM(Vendor)) <> UPPER(ALLTRIM(Vendor)))) PRESORT SECSORT",
      'OPEN "Sales" PRIMARY',
      'OPEN "Sales ""B""" SECONDARY',
      "JOIN PKEY [Invoice No] FIELDS ALL SKEY [Invoice No] WITH ALL MANY IF (ABS(Amount - Amount) > 0.5) OR (UPPER(ALLTRIM(Vendor)) <> UPPER(ALLTRIM(Vendor))) PRESORT SECSORT",
      'OPEN "Sales" PRIMARY',
      'OPEN "Sales ""B""" SECONDARY',
      "JOIN PKEY [Invoice No] FIELDS ALL SKEY [Invoice No] UNMATCHED PRESORT SECSORT",
      'OPEN "Sales ""B""" PRIMARY',
      'OPEN "Sales" SECONDARY',
      "JOIN PKEY [Invoice No] FIELDS ALL SKEY [Invoice No] UNMATCHED PRESORT SECSORT",
    ].join("\n"),
  ),
  two(
    "compare, single layout to a table",
    op(
      "compare",
      {
        keys: [{ a: "Account", b: "Account" }],
        include: { matched: true, differing: false, onlyInA: true, onlyInB: false },
        layout: "single",
        options: { caseInsensitive: false, trim: true },
      },
      { type: "table", name: "Recon" },
      2,
    ),
    [
      'OPEN "Sales" PRIMARY',
      'OPEN "Sales ""B""" SECONDARY',
      'JOIN PKEY Account FIELDS ALL SKEY Account WITH ALL TO "recon_matched" PRESORT SECSORT',
      'OPEN "Sales" PRIMARY',
      'OPEN "Sales ""B""" SECONDARY',
      'JOIN PKEY Account FIELDS ALL SKEY Account UNMATCHED TO "recon_onlyA" PRESORT SECSORT',
      'APPEND "recon_matched", "recon_onlyA" TO "recon" ASCHAR',
    ].join("\n"),
  ),
  two(
    "compare, differing only, separate tables",
    op(
      "compare",
      {
        keys: [{ a: "Invoice No", b: "Invoice No" }],
        compareColumns: [{ a: "Amount", b: "Amount" }],
        include: { matched: false, differing: true, onlyInA: false, onlyInB: false },
        layout: "separate",
        options: { caseInsensitive: false, trim: false, numericTolerance: 1 },
      },
      TABLE,
      2,
    ),
    [
      'OPEN "Sales" PRIMARY',
      'OPEN "Sales ""B""" SECONDARY',
      'JOIN PKEY [Invoice No] FIELDS ALL SKEY [Invoice No] WITH ALL MANY IF ABS(Amount - Amount) > 1 TO "big_sales_2025_differing" PRESORT SECSORT',
    ].join("\n"),
  ),
  // INV-002 is the one invoice whose amounts differ (5 against 6): a test that compared A's Amount
  // with itself would find none.
  ...[
    ["compare, differing amounts only", {}, "Amount <> Amount"],
    ["compare, differing amounts beyond a tolerance", { tolerance: 0.5 }, "ABS(Amount - Amount) > 0.5"],
  ].map(([name, tolerance, test]) =>
    two(
      name as string,
      op(
        "compare",
        {
          keys: [{ a: "Invoice No", b: "Invoice No" }],
          compareColumns: [{ a: "Amount", b: "Amount", ...(tolerance as object) }],
          include: { matched: false, differing: true, onlyInA: false, onlyInB: false },
          layout: "separate",
          options: { caseInsensitive: false, trim: false },
        },
        RESULT,
        2,
      ),
      [
        'OPEN "Sales" PRIMARY',
        'OPEN "Sales ""B""" SECONDARY',
        `JOIN PKEY [Invoice No] FIELDS ALL SKEY [Invoice No] WITH ALL MANY IF ${test as string} PRESORT SECSORT`,
      ].join("\n"),
      1,
    ),
  ),
  two(
    "post-activation against an accounts table",
    op(
      "postActivation",
      {
        transactionDate: "Posted",
        activationDate: "Opened On",
        keys: [{ left: "Account", right: "Account" }],
        minDays: 0,
        maxDays: 30,
        condition: AMOUNT_OVER_5,
      },
      RESULT,
      2,
    ),
    'OPEN "Sales" PRIMARY\nOPEN "Sales ""B""" SECONDARY\nFIRSTUSE ON Posted PKEY Account SKEY Account ACTIVATED [Opened On] MINDAYS 0 MAXDAYS 30 IF Amount > 5',
  ),
  one(
    "post-activation in the same table, to a table",
    op(
      "postActivation",
      {
        transactionDate: "Posted At",
        sameTable: true,
        activationDate: "Activated",
        keys: [{ left: "Account", right: "Account" }],
      },
      TABLE,
    ),
    'OPEN "Sales"\nFIRSTUSE ON [Posted At] PKEY Account ACTIVATED Activated TO "big_sales_2025"',
  ),
];

export const COMMAND_CASES = CASES;
