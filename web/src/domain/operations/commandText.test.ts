import { describe, expect, it } from "vitest";
import { COMMAND_CASES, SALES } from "./commandText.cases";
import {
  compareOutputLabels,
  operationCommand,
  operationCommandResultFirst,
  operationPreview,
} from "./commandText";
import { defineFieldText, fieldRef, numberText, tableNameSlug } from "./naming";
import type { InputTable, OperationRecord } from "./types";

describe("operationCommand", () => {
  it.each(COMMAND_CASES.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(operationCommand(c.operation, c.tables)).toBe(c.text);
  });
});

describe("operations without command text", () => {
  const byName = new Map(COMMAND_CASES.map((c) => [c.name, c]));
  const withConfig = (name: string, change: Record<string, unknown>): [OperationRecord, InputTable[]] => {
    const c = byName.get(name)!;
    return [
      { ...c.operation, configuration: { ...c.operation.configuration, ...change } } as OperationRecord,
      c.tables,
    ];
  };
  it.each<[string, OperationRecord, (InputTable | undefined)[]]>([
    [
      "stratify without min or max",
      ...withConfig("stratify with min and max", { min: undefined, max: undefined }),
    ],
    [
      "extract fields without columns",
      ...withConfig("extract records with a condition", { mode: "fields", columns: [] }),
    ],
    [
      "a condition the language can't express",
      ...withConfig("extract records with a condition", {
        condition: { logic: "and", conditions: [{ column: "Vendor", operator: "endsWith", value: "x" }] },
      }),
    ],
    ["a column name holding ]", ...withConfig("duplicates", { keys: ["Odd]Name"] })],
    [
      "a column name with a line break",
      ...withConfig("sort, descending second key", { keys: [{ column: "A\nB", direction: "asc" }] }),
    ],
    ["a column name with blanks around it", ...withConfig("duplicates", { keys: [" Vendor"] })],
    ["a stratified sample", ...withConfig("random sample", { method: "stratified", sampleSize: 10 })],
    [
      "a systematic sample without a row count or interval",
      { ...byName.get("systematic sample of 10 from 1,005 rows")!.operation },
      [{ ...SALES, rowCount: undefined }],
    ],
    [
      "a number that is not finite",
      ...withConfig("stratify with min and max", { max: Number.POSITIVE_INFINITY }),
    ],
    [
      "a clean with a quote in a remove text",
      ...withConfig("clean of a column named Trim", { remove: ['"'] }),
    ],
    [
      "a clean with nothing to do",
      ...withConfig("clean of a column named Trim", { remove: [], trim: false, numeric: false }),
    ],
    [
      "a compare of differing sets without compare columns",
      ...withConfig("compare, single layout to a table", {
        include: { matched: false, differing: true, onlyInA: false, onlyInB: false },
      }),
    ],
    [
      "a compare without its second table",
      byName.get("compare, single layout to a table")!.operation,
      [SALES, undefined],
    ],
    [
      "a consolidate by position",
      ...withConfig("consolidate with intersection and source", { matchBy: "position" }),
    ],
    [
      "a post-activation key without its right column",
      ...withConfig("post-activation against an accounts table", { keys: [{ left: "Account", right: "" }] }),
    ],
    [
      "a computed column with an empty test",
      ...withConfig("computed column with conditions", { conditions: [{ value: '"High"', test: " " }] }),
    ],
    ["a frequency check every 0 periods", ...withConfig("frequency check, runs by group", { every: 0 })],
    [
      "a compute input without its number",
      ...withConfig("compute of one loan from values", { rate: { kind: "value" } }),
    ],
    ["an import step", { type: "import", inputTableIds: [], configuration: {} }, []],
  ])("%s", (_name, operation, tables) => {
    expect(operationCommand(operation, tables)).toBeUndefined();
  });

  it("raises an unknown type or sample method", () => {
    expect(() =>
      operationCommand(
        { type: "fuzzy", inputTableIds: [], configuration: {} } as unknown as OperationRecord,
        [SALES],
      ),
    ).toThrow('Unhandled variant: "fuzzy"');
    const sample = {
      type: "sample",
      inputTableIds: ["t"],
      configuration: { method: "dice" },
    } as unknown as OperationRecord;
    expect(() => operationCommand(sample, [SALES])).toThrow('Unhandled variant: "dice"');
    expect(() => operationPreview(sample, [SALES])).toThrow('Unhandled variant: "dice"');
  });
});

describe("naming in command text", () => {
  it.each([
    ["Amount", "Amount"],
    ["Invoice No", "[Invoice No]"],
    ["Year", "[Year]"],
    ["total", "[total]"],
    ["Région", "[Région]"],
    ["2024", "[2024]"],
    ["_id", "_id"],
    ["d", "[d]"],
  ])("fieldRef(%j) is %s", (name, ref) => {
    expect(fieldRef(name)).toBe(ref);
  });

  it.each([
    ["  Big Sales 2025 ", "big_sales_2025"],
    ["2025 Sales", "_2025_sales"],
    ["***", "table"],
    ["Ünïcode Name", "n_code_name"],
  ])("tableNameSlug(%j) is %s", (name, slug) => {
    expect(tableNameSlug(name)).toBe(slug);
  });

  it("writes table names in double quotes with inner ones doubled", () => {
    const text = operationCommand(
      { type: "duplicates", inputTableIds: ["t"], configuration: { keys: ["Vendor"], listAll: true } },
      [{ ...SALES, name: 'The "Big" One' }],
    );
    expect(text).toBe('OPEN "The ""Big"" One"\nDUPLICATES ON Vendor OTHER ALL ADDGROUP');
  });

  it.each<[number, string | undefined]>([
    [1e21, "1000000000000000000000"],
    [1.5e-7, "0.00000015"],
    [-2.5e22, "-25000000000000000000000"],
    [-0, "0"],
    [0.1, "0.1"],
    [Number.NaN, undefined],
  ])("numberText(%d) is %s", (n, text) => {
    expect(numberText(n)).toBe(text);
  });

  it("writes a DEFINE FIELD name in brackets unless it is a plain word, and joins broken lines", () => {
    expect(defineFieldText({ name: "Net\n  Amount", expression: "Amount -\n  [Total]" })).toBe(
      "DEFINE FIELD [Net Amount] COMPUTED Amount - [Total]",
    );
    expect(defineFieldText({ name: "Year", expression: "1" })).toBe("DEFINE FIELD Year COMPUTED 1");
    expect(defineFieldText({ name: "", expression: "1" })).toBeUndefined();
    expect(
      defineFieldText({ name: "x", expression: "", conditions: [{ value: "1", test: "Amount > 0" }] }),
    ).toBe("DEFINE FIELD x COMPUTED\n1 IF Amount > 0");
  });
});

describe("result-first text and compare labels", () => {
  const compare = COMMAND_CASES.find((c) => c.name === "compare, single layout to a table")!;
  it("writes a table output as a session result first", () => {
    expect(operationCommandResultFirst(compare.operation, compare.tables)).toBe(
      [
        'OPEN "Sales" PRIMARY',
        'OPEN "Sales ""B""" SECONDARY',
        "JOIN PKEY Account FIELDS ALL SKEY Account WITH ALL PRESORT SECSORT",
        'OPEN "Sales" PRIMARY',
        'OPEN "Sales ""B""" SECONDARY',
        "JOIN PKEY Account FIELDS ALL SKEY Account UNMATCHED PRESORT SECSORT",
      ].join("\n"),
    );
  });

  it("labels the included sets in the order they are written", () => {
    const all = COMMAND_CASES.find((c) => c.name === "compare with all four sets, as session results")!;
    expect(compareOutputLabels(all.operation, all.tables)).toEqual([
      "Matched",
      "Differing",
      "Only in Sales",
      'Only in Sales "B"',
    ]);
    expect(compareOutputLabels(compare.operation, [undefined, undefined])).toEqual(["Matched", "Only in A"]);
  });
});

describe("operationPreview", () => {
  const previewOf = (name: string) => {
    const c = COMMAND_CASES.find((x) => x.name === name)!;
    return operationPreview(c.operation, c.tables);
  };
  it.each<[string, string, string]>([
    ["extract records with a condition", "Amount > 5.00", "EXTRACT RECORD IF Amount > 5.00"],
    [
      "extract fields with a keyword, a blank and a non-ASCII letter, to a table",
      "Fields: Invoice No, Year, Région, Amount",
      'EXTRACT FIELDS Invoice No, Year, Région, Amount IF Région = Nord TO "big_sales_2025"',
    ],
    ["sort, descending second key", "Year ↑, Amount ↓", "SORT ON Year ↑, Amount ↓"],
    ["random sample", "random sample", "SAMPLE RANDOM"],
    [
      "query with fields, condition and limit",
      "Amount > 5.00",
      "QUERY SELECT Invoice No, Amount WHERE Amount > 5.00 LIMIT 3",
    ],
    [
      "join, inner",
      'Sales ⋈ Sales "B"',
      'JOIN PRIMARY "Sales" SECONDARY "Sales "B"" ON Invoice No = Invoice No',
    ],
    [
      "compare, single layout to a table",
      'Sales vs Sales "B"',
      'COMPARE "Sales" WITH "Sales "B"" TO "recon"',
    ],
    ["consolidate with intersection and source", 'Sales + Sales "B"', 'CONSOLIDATE "Sales", "Sales "B""'],
    ["statistics, the basic metrics", "Amount", "STATISTICS ON Amount (count, sum, mean, min, max)"],
    ["summarize with presort", "Group by Région, Year", "SUMMARIZE ON Région, Year SUBTOTAL Amount, Total"],
    [
      "classify with a condition",
      "Classify on Région",
      "CLASSIFY ON Région SUBTOTAL Amount IF Amount > 5.00",
    ],
    ["duplicates", "Duplicate on Invoice No, Year", "DUPLICATES ON Invoice No, Year LIST ALL"],
    [
      "sequence with a text reference and a date",
      "Sequence check on Invoice No + Posted",
      "SEQUENCE ON Invoice No WITH DATE Posted",
    ],
    ["suspicious date order", "Suspicious date order on Posted by Seq", "SEQUENCE ON Posted ORDER Seq"],
    ["matched values, two columns the same", "Amount = Total", "EXTRACT RECORD IF Amount = Total"],
    [
      "matched values, any two of three the same",
      "Any two the same: Vendor, Région, Account",
      "EXTRACT RECORD IF (Vendor = Région AND Vendor is not null AND Région is not null) OR (Vendor = Account AND Vendor is not null AND Account is not null) OR (Région = Account AND Région is not null AND Account is not null)",
    ],
    [
      "gaps on a text column",
      "Gaps in Invoice No",
      'GAPS ON VALUE(INCLUDE([Invoice No], "0123456789"), 0) PRESORT',
    ],
    [
      "age with cutoff 2025-03-31 and intervals 30,60,90",
      "Age Posted vs 2025-03-31",
      "AGE ON Posted CUTOFF 2025-03-31 INTERVALS 30,60,90",
    ],
    [
      "stratify with min and max",
      "Stratify Amount into 4 bands",
      "STRATIFY ON Amount MIN 0 MAX 16000 INTERVALS 4",
    ],
    [
      "benford on a keyword column, two digits",
      "Benford on Total, 2 leading digits",
      "BENFORD ON Total LEADING 2",
    ],
    [
      "clean of a column named Trim",
      'Clean Trim: remove "TSh", ",", trim, to number',
      'CLEAN ON [Trim] REMOVE "TSh", "," TRIM NUMERIC AUGMENT',
    ],
    ["transpose the first rows", "Transpose the first 3 rows", "TRANSPOSE FIRST 3"],
    ["transpose all rows, to a table", "Transpose all rows", 'TRANSPOSE TO "big_sales_2025"'],
    [
      "compute interest from columns, with key and condition",
      "Interest on Amount at 18%",
      "COMPUTE PRINCIPAL Amount RATE 18 TERM 12 UNIT MONTHS METHOD BOTH KEY Invoice No",
    ],
    [
      "loan schedule",
      "Schedule on Total at 10%",
      "COMPUTE PRINCIPAL Total RATE 10 TERM Year UNIT MONTHS METHOD REDUCING KEY Invoice No SCHEDULE",
    ],
    [
      "computed column",
      "Net Amount = Amount - [Total]",
      "DEFINE FIELD [Net Amount] COMPUTED Amount - [Total]",
    ],
    [
      "computed column with conditions",
      'Band: "High" if Amount > 1000, "Mid" if Amount >\n 100, else "Low"',
      'DEFINE FIELD Band COMPUTED\n"High" IF Amount > 1000\n"Mid" IF Amount > 100\n"Low"',
    ],
    [
      "frequency check, runs by group",
      "Every 1 month on Posted by Account",
      "GAPS ON Posted EVERY 1 MONTH BY Account",
    ],
    [
      "frequency check, first miss per type with a condition",
      "Every 2 weeks on Posted by Account, first missed per Région",
      "GAPS ON Posted EVERY 2 WEEK BY Account [Région] IF Amount > 5 FIRST MISS PER [Région]",
    ],
    [
      "frequency check, first miss only without PER",
      "Every 1 year on Posted by Vendor, each Account apart, first miss only",
      "GAPS ON Posted EVERY 1 YEAR BY Vendor Account FIRST MISS",
    ],
    [
      "frequency check, summary per group",
      "Every 1 day on Posted by Vendor, summary per group",
      "GAPS ON Posted EVERY 1 DAY BY Vendor SUMMARY",
    ],
    [
      "post-activation against an accounts table",
      "First transaction on Posted after Opened On, by Account, 0 to 30 days",
      "FIRSTUSE ON Posted PKEY Account SKEY Account ACTIVATED [Opened On] MINDAYS 0 MAXDAYS 30 IF Amount > 5",
    ],
    [
      "post-activation in the same table, to a table",
      "First transaction on Posted At after Activated, by Account",
      'FIRSTUSE ON [Posted At] PKEY Account ACTIVATED Activated TO "big_sales_2025"',
    ],
  ])("%s", (name, summary, tessra) => {
    expect(previewOf(name)).toEqual({ summary, tessra });
  });

  it("shows ? for what is missing and names the unsupported steps", () => {
    const empty = (type: string, configuration: object, n = 1) =>
      operationPreview(
        { type, inputTableIds: [], configuration } as unknown as OperationRecord,
        n === 2 ? [SALES, undefined] : [SALES],
      );
    expect(empty("join", { keys: [] }, 2)).toEqual({
      summary: "Choose a secondary table",
      tessra: 'JOIN PRIMARY "Sales" SECONDARY "?"',
    });
    expect(empty("duplicates", { keys: [] })).toEqual({
      summary: "Duplicate on ?",
      tessra: "DUPLICATES ON ?",
    });
    expect(empty("sort", { keys: [] })).toEqual({ summary: "No sort keys", tessra: "SORT ON ?" });
    expect(
      empty("postActivation", { transactionDate: "Posted", activationDate: "", keys: [] }, 2).summary,
    ).toBe("Choose the accounts table");
    expect(empty("computed", { name: "", expression: "" }).tessra).toBe("DEFINE FIELD ? COMPUTED ?");
    expect(empty("export", {})).toEqual({ summary: "Unsupported step type", tessra: "—" });
  });
});
