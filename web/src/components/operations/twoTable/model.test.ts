import { describe, expect, it } from "vitest";
import type { ColumnType } from "../../../domain/columns";
import type { CompareConfig, ConsolidateConfig } from "../../../domain/operations/types";
import {
  chooserTables,
  chooserText,
  columnCompatibility,
  comparePairIssue,
  consolidateIssues,
  dayWindow,
  type FormTable,
  keyTypeNote,
  postActivationDefaults,
  postActivationSameTable,
  removeCompareColumn,
  reseedCompare,
  setRowTolerance,
} from "./model";

const table = (id: string, columns: [string, ColumnType][], rowCount = 1000): FormTable => ({
  id,
  name: id,
  rowCount,
  columns: columns.map(([name, type]) => ({ name, type })),
});

describe("choosing tables", () => {
  it("leaves out the excluded tables but keeps the current choice", () => {
    const tables = [table("a", []), table("b", []), table("c", [], 1234567)];
    expect(chooserTables(tables, ["a", "c"], "c").map((t) => t.id)).toEqual(["b", "c"]);
    expect(chooserText(tables[2])).toBe("c (1,234,567 rows)");
  });

  it("notes a join key pair of two types", () => {
    const l = table("l", [
      ["id", "integer"],
      ["code", "string"],
    ]);
    const r = table("r", [
      ["id", "string"],
      ["code", "string"],
    ]);
    expect(keyTypeNote(l, r, { left: "id", right: "id" })).toBe("Type mismatch: integer vs string.");
    expect(keyTypeNote(l, r, { left: "code", right: "code" })).toBeUndefined();
  });
});

describe("compare pairs", () => {
  const A = table("Ledger", [
    ["Invoice", "string"],
    ["Amount", "decimal"],
    ["Posted", "date"],
  ]);
  const B = table("Bank", [
    ["Ref", "integer"],
    ["Memo", "string"],
    ["Value", "currency"],
    ["When", "datetime"],
  ]);

  it.each([
    ["Invoice", "Memo", undefined],
    ["Amount", "Value", undefined],
    ["Posted", "When", undefined],
    ["Invoice", "Ref", "Invoice (text) can't be compared with Ref (number)"],
    ["Gone", "Memo", "Gone isn't in Ledger"],
    ["", "Memo", "A column isn't in Ledger"],
    ["Invoice", "Lost", "Lost isn't in Bank"],
  ])("%s against %s", (a, b, issue) => {
    expect(comparePairIssue(a, b, A, B)).toBe(issue);
  });

  const base: CompareConfig = {
    keys: [
      { a: "Invoice", b: "Invoice" },
      { a: "Posted", b: "When" },
    ],
    compareColumns: [
      { a: "Amount", b: "Amount", tolerance: 0.5 },
      { a: "Invoice", b: "Memo", tolerance: 1 },
    ],
    include: { matched: true, differing: true, onlyInA: true, onlyInB: true },
    layout: "single",
    options: { caseInsensitive: false, trim: true },
  };

  it("reseeds pairs whose column B lacks with B's first compatible column, and drops tolerances off number pairs", () => {
    expect(reseedCompare(base, A, B)).toEqual({
      ...base,
      keys: [
        { a: "Invoice", b: "Memo" },
        { a: "Posted", b: "When" },
      ],
      compareColumns: [
        { a: "Amount", b: "Ref", tolerance: 0.5 },
        { a: "Invoice", b: "Memo" },
      ],
    });
    const noFit = table("Codes", [["Code", "integer"]]);
    expect(reseedCompare(base, A, noFit).keys).toEqual([
      { a: "Invoice", b: "Code" },
      { a: "Posted", b: "Code" },
    ]);
  });

  it("moves the shared tolerance onto the other number rows when a row gets its own", () => {
    const config: CompareConfig = {
      ...base,
      compareColumns: [
        { a: "Amount", b: "Value" },
        { a: "Amount", b: "Value" },
        { a: "Invoice", b: "Memo" },
      ],
      options: { ...base.options, numericTolerance: 2 },
    };
    const next = setRowTolerance(config, 0, 0.01, A, B);
    expect(next.compareColumns).toEqual([
      { a: "Amount", b: "Value", tolerance: 0.01 },
      { a: "Amount", b: "Value", tolerance: 2 },
      { a: "Invoice", b: "Memo" },
    ]);
    expect(next.options).toEqual({ caseInsensitive: false, trim: true });
  });

  it("unticks the differing set when the last compare column goes", () => {
    const one = { ...base, compareColumns: [{ a: "Amount", b: "Value" }] };
    expect(removeCompareColumn(one, 0).include.differing).toBe(false);
    expect(removeCompareColumn(base, 0).include.differing).toBe(true);
  });
});

describe("consolidate column check", () => {
  const jan = table("jan", [
    ["Amount", "integer"],
    ["Vendor", "string"],
    ["Posted", "date"],
  ]);
  const feb = table("feb", [
    ["amount", "string"],
    ["vendor", "string"],
    ["Posted", "datetime"],
    ["Note", "string"],
  ]);
  const mar = table("mar", [["Ref", "integer"]]);
  const policy = (
    columnPolicy: ConsolidateConfig["columnPolicy"],
    convertMixedToText = false,
  ): ConsolidateConfig => ({
    columnPolicy,
    matchBy: "name",
    addSourceColumn: true,
    convertMixedToText,
  });

  it("matches columns by name ignoring case, and marks mixed classes only", () => {
    expect(columnCompatibility([jan, feb])).toEqual([
      { name: "Amount", types: ["integer", "string"], mixed: true },
      { name: "Vendor", types: ["string", "string"], mixed: false },
      { name: "Posted", types: ["date", "datetime"], mixed: false },
      { name: "Note", types: [undefined, "string"], mixed: false },
    ]);
  });

  const mixedAmount =
    'Amount has different types in the tables. Turn on "Append mixed-type columns as text", or change the column types first.';
  it.each<[string, ConsolidateConfig, FormTable[], string[]]>([
    ["one table", policy("union"), [jan], ["Choose at least two tables."]],
    [
      "exact with a missing column and a mixed one",
      policy("exact"),
      [jan, feb],
      [
        "The columns don't match: Note is not in every table. Choose Union or Intersection, or other tables.",
        mixedAmount,
      ],
    ],
    [
      "exact with several missing",
      policy("exact", true),
      [jan, mar],
      [
        "The columns don't match: Amount, Vendor, Posted, Ref are not in every table. Choose Union or Intersection, or other tables.",
      ],
    ],
    ["union refuses the mixed column until text is allowed", policy("union"), [jan, feb], [mixedAmount]],
    ["union with text allowed", policy("union", true), [jan, feb], []],
    [
      "intersection without shared columns",
      policy("intersection"),
      [jan, mar],
      ["The tables have no columns in common."],
    ],
    [
      "intersection names several mixed shared columns",
      policy("intersection"),
      [
        jan,
        table("apr", [
          ["Amount", "date"],
          ["Vendor", "boolean"],
        ]),
      ],
      [
        'Amount, Vendor have different types in the tables. Turn on "Append mixed-type columns as text", or change the column types first.',
      ],
    ],
  ])("%s", (_name, config, tables, issues) => {
    expect(consolidateIssues(config, tables)).toEqual(issues);
  });
});

describe("post-activation defaults", () => {
  const txns = table("txns", [
    ["Txn_Date", "datetime"],
    ["Amount", "decimal"],
    ["card_no", "string"],
  ]);
  const cards = table("cards", [
    ["Card_No", "string"],
    ["Activated_On", "date"],
  ]);

  it("takes the first dates and the first shared non-date column", () => {
    expect(postActivationDefaults(txns, cards, { minDays: 0, maxDays: 4 })).toEqual({
      transactionDate: "Txn_Date",
      activationDate: "Activated_On",
      keys: [{ left: "card_no", right: "Card_No" }],
      minDays: 0,
      maxDays: 4,
    });
    expect(postActivationDefaults(txns, undefined)).toEqual({
      transactionDate: "Txn_Date",
      activationDate: "",
      keys: [],
    });
  });

  it("uses an id column on both sides and the other date for this table", () => {
    const one = table("cards", [
      ["Card_ID", "integer"],
      ["Txn_Date", "date"],
      ["Activated_On", "date"],
    ]);
    const start = postActivationDefaults(one, undefined, { condition: { logic: "and", conditions: [] } });
    expect(postActivationSameTable(one, { ...start, minDays: 3 })).toEqual({
      transactionDate: "Txn_Date",
      sameTable: true,
      activationDate: "Activated_On",
      keys: [{ left: "Card_ID", right: "Card_ID" }],
      minDays: 3,
      condition: { logic: "and", conditions: [] },
    });
    const noId = table("t", [
      ["Txn_Date", "date"],
      ["Card", "string"],
    ]);
    expect(postActivationSameTable(noId, postActivationDefaults(noId, undefined)).keys).toEqual([
      { left: "Card", right: "Card" },
    ]);
  });

  it.each([
    [0, 4, "0 to 4 days"],
    [undefined, 1, "at most 1 day"],
    [30, undefined, "at least 30 days"],
    [undefined, undefined, undefined],
  ])("writes the window %s to %s", (min, max, text) => {
    expect(dayWindow(min, max)).toBe(text);
  });
});
