import { describe, expect, it } from "vitest";
import { engineTypeToColumnType, isIdLike, titleCase, uniqueColumnNames } from "./columns";
import { detectDateFormat, fromStrftime, isoDay, parseDateWithFormat, toStrftime } from "./dates";

describe("strftime", () => {
  it.each([
    ["DD-MMM-YYYY", "%d-%b-%Y"],
    ["YYYY-MM-DD", "%Y-%m-%d"],
    ["DD/MM/YY", "%d/%m/%y"],
    ["YYMMDD", "%y%m%d"],
    ["DD% MM", "%d%% %m"],
  ])("toStrftime(%s) = %s", (format, text) => {
    expect(toStrftime(format)).toBe(text);
  });

  it.each([
    ["%d/%m/%Y %H:%M:%S", "DD/MM/YYYY"],
    ["%d-%b-%Y", "DD-MMM-YYYY"],
    ["%y%m%d", "YYMMDD"],
  ])("fromStrftime(%s) = %s", (text, format) => {
    expect(fromStrftime(text)).toBe(format);
  });
});

describe("dates", () => {
  it.each<[string, string, string | undefined]>([
    ["31/12/2025", "DD/MM/YYYY", "2025-12-31"],
    [" 31-dec-2025 ", "DD-MMM-YYYY", "2025-12-31"],
    ["311225", "DDMMYY", "2025-12-31"],
    ["31/02/2025", "DD/MM/YYYY", undefined],
    ["2025-02-29", "YYYY-MM-DD", undefined],
    ["2024-02-29", "YYYY-MM-DD", "2024-02-29"],
    ["13/13/2025", "DD/MM/YYYY", undefined],
    ["31-Foo-2025", "DD-MMM-YYYY", undefined],
    ["", "YYYY-MM-DD", undefined],
    ["2025-1-5", "YYYY-M-D", "2025-01-05"],
  ])("parseDateWithFormat(%j, %s)", (text, format, iso) => {
    const d = parseDateWithFormat(text, format);
    expect(d && isoDay(d)).toBe(iso);
  });

  it.each<[string[], string | undefined]>([
    [["01/02/2025", "13/02/2025"], "DD/MM/YYYY"],
    [["02/13/2025"], "MM/DD/YYYY"],
    [["2025-02-30"], undefined],
    [[" ", ""], undefined],
    [["20251231", " 20250101 "], "YYYYMMDD"],
    [["31-Dec-2025"], "DD-MMM-YYYY"],
  ])("detectDateFormat(%j) = %s", (samples, format) => {
    expect(detectDateFormat(samples)).toBe(format);
  });
});

describe("columns", () => {
  it.each([
    ["decimal(18, 2)", { type: "decimal", format: { decimals: 2 } }],
    ["TIMESTAMP WITH TIME ZONE", { type: "datetime" }],
    ["VARCHAR", { type: "string" }],
    [" ubigint ", { type: "integer" }],
    ["DOUBLE", { type: "decimal" }],
    ["TIME", { type: "time" }],
    ["INTERVAL", { type: "string" }],
  ])("engine type %j", (engine, expected) => {
    expect(engineTypeToColumnType(engine)).toEqual(expected);
  });

  it.each([
    ["Invoice No", true],
    ["InvoiceNo", true],
    ["ref_code", true],
    ["id", true],
    ["Customer ID", true],
    ["vendorKey", true],
    ["Notes", false],
    ["Paid", false],
    ["Amount", false],
  ])("%j is identifier-like: %s", (name, expected) => {
    expect(isIdLike({ name, label: name })).toBe(expected);
  });

  it("titleCase", () => {
    expect(titleCase("vendor__name-total")).toBe("Vendor Name Total");
  });
});

describe("uniqueColumnNames", () => {
  it("cleans names and numbers the ones taken, ignoring case", () => {
    expect(
      uniqueColumnNames([
        " Invoice No. ",
        "invoice_no",
        "",
        "2024 total",
        "__a__b__",
        "Amount",
        "AMOUNT",
        "amount_2",
        "Größe",
      ]),
    ).toEqual([
      "Invoice_No",
      "invoice_no_2",
      "column",
      "_2024_total",
      "a_b",
      "Amount",
      "AMOUNT_2",
      "amount_2_2",
      "Größe",
    ]);
  });
});
