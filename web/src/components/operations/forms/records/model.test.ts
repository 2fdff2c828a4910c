import { describe, expect, it } from "vitest";
import type { Table } from "../../../../domain/adapters";
import type { ColumnModel, ColumnType } from "../../../../domain/columns";
import type { CleanConfig, MatchedValuesConfig } from "../../../../domain/operations/types";
import {
  addMatchedRow,
  addRemoveText,
  canAddMatchedRow,
  cleanClashes,
  cleanClashIssue,
  cleanClashNote,
  cleanPreviewValue,
  cleanTypeNote,
  computedNameClash,
  computeNote,
  initialCompute,
  initialExtract,
  initialTranspose,
  matchedChoices,
  removeMatchedRow,
  setExtractMode,
  setMatchedColumn,
  switchComputeInput,
  transposeWarning,
} from "./model";

const col = (name: string, type: ColumnType = "string"): ColumnModel => ({
  id: name,
  name,
  label: name,
  type,
  nullable: true,
  position: 0,
});
const table = (columns: ColumnModel[], rowCount = 10): Table =>
  ({ id: "w/f/t", name: "Ledger", rowCount, columns }) as unknown as Table;

describe("extract", () => {
  const amountOver5 = {
    logic: "and" as const,
    conditions: [{ column: "Amount", operator: "gt" as const, value: 5 }],
  };
  it.each([
    ["no prefill", undefined, { mode: "records" }],
    ["a prefill naming columns", { columns: ["A", "B"] }, { mode: "fields", columns: ["A", "B"] }],
    ["a prefill with a condition", { condition: amountOver5 }, { mode: "records", condition: amountOver5 }],
    [
      "a prefill with an empty condition",
      { condition: { logic: "and", conditions: [] } },
      { mode: "records" },
    ],
  ])("starts from %s", (_, prefill, want) => expect(initialExtract(prefill)).toEqual(want));

  it("drops the column list when switching to records", () => {
    expect(setExtractMode({ mode: "fields", columns: ["A"] }, "records")).toEqual({ mode: "records" });
    expect(setExtractMode({ mode: "records" }, "fields")).toEqual({ mode: "fields" });
  });
});

describe("matched values", () => {
  const columns = [
    col("Created by"),
    col("Reviewed by"),
    col("Approved by"),
    col("Amount", "decimal"),
    col("Posted", "date"),
  ];
  const start: MatchedValuesConfig = { columns: ["", ""], match: "allSame", skipBlanks: true };

  it("offers later rows only the comparable columns not chosen elsewhere", () => {
    const c = setMatchedColumn(start, columns, 0, "Created by");
    expect(matchedChoices(c, columns, 1).map((x) => x.name)).toEqual(["Reviewed by", "Approved by"]);
    const two = setMatchedColumn(c, columns, 1, "Reviewed by");
    expect(matchedChoices(addMatchedRow(two), columns, 2).map((x) => x.name)).toEqual(["Approved by"]);
    expect(matchedChoices(start, columns, 1)).toEqual([]);
  });

  it("clears later choices that no longer compare when the first column changes", () => {
    const c: MatchedValuesConfig = { ...start, columns: ["Created by", "Reviewed by", "Approved by"] };
    expect(setMatchedColumn(c, columns, 0, "Amount").columns).toEqual(["Amount", "", ""]);
    expect(setMatchedColumn(c, columns, 0, "Approved by").columns).toEqual([
      "Approved by",
      "Reviewed by",
      "",
    ]);
  });

  it("adds a row only while a comparable column is left", () => {
    expect(canAddMatchedRow(start, columns)).toBe(false);
    const three: MatchedValuesConfig = { ...start, columns: ["Created by", "Reviewed by", "Approved by"] };
    expect(canAddMatchedRow(three, columns)).toBe(false);
    expect(canAddMatchedRow({ ...start, columns: ["Created by", "Reviewed by"] }, columns)).toBe(true);
    expect(canAddMatchedRow({ ...start, columns: ["Amount", ""] }, columns)).toBe(false);
  });

  it("turns any-two into all-the-same when fewer than three columns remain", () => {
    const c: MatchedValuesConfig = {
      columns: ["Created by", "Reviewed by", "Approved by"],
      match: "anySame",
      skipBlanks: false,
    };
    expect(removeMatchedRow(c, 2)).toEqual({
      columns: ["Created by", "Reviewed by"],
      match: "allSame",
      skipBlanks: false,
    });
    expect(removeMatchedRow({ ...c, match: "allDifferent" }, 1).match).toBe("allDifferent");
  });
});

describe("clean", () => {
  it.each([
    [["TSh"], "TSh", ["TSh"]],
    [[], "", []],
    [[], 'a"b', []],
    [["$"], " ", ["$", " "]],
  ])("adding to %j the text %j gives %j", (list, text, want) =>
    expect(addRemoveText(list, text)).toEqual(want),
  );

  const columns = [col("Amount"), col("amount_CLEAN"), col("Ref"), col("Ref_clean"), col("Posted", "date")];
  const base: CleanConfig = { columns: ["Amount"], remove: [], trim: true, numeric: false, augment: true };

  it("finds the _clean columns a clean keeping the originals would collide with", () => {
    expect(cleanClashes(base, columns)).toEqual(["amount_CLEAN"]);
    expect(cleanClashIssue(cleanClashes(base, columns))).toBe(
      "amount_CLEAN already exists: replace the original columns instead, or rename it",
    );
    const all = cleanClashes({ ...base, columns: undefined }, columns);
    expect(all).toEqual(["amount_CLEAN", "Ref_clean"]);
    expect(cleanClashNote(all)).toBe(
      "amount_CLEAN, Ref_clean already exist. Rename them, or replace the original columns instead.",
    );
    expect(cleanClashes({ ...base, augment: false }, columns)).toEqual([]);
  });

  it("says what happens to columns that are not text", () => {
    expect(cleanTypeNote({ ...base, columns: ["Posted"] }, columns)).toBe(
      "Posted isn't a text column. Cleaning turns them into text.",
    );
    expect(
      cleanTypeNote({ ...base, columns: undefined, numeric: true }, [...columns, col("N", "integer")]),
    ).toBe(
      "2 of these aren't text columns. Converting to a number leaves any value that doesn't read as a number blank, such as dates or names.",
    );
    expect(cleanTypeNote(base, columns)).toBeUndefined();
  });

  it.each([
    [null, { remove: ["TSh"], trim: true, numeric: true }, null],
    [" TSh 1,200 ", { remove: ["TSh", ","], trim: true, numeric: false }, "1200"],
    ["tsh 5", { remove: ["TSh"], trim: true, numeric: false }, "tsh 5"],
    [" 12.5e3 ", { remove: [], trim: false, numeric: true }, "12.5e3"],
    ["-.5", { remove: [], trim: true, numeric: true }, "-.5"],
    ["12 kg", { remove: [], trim: true, numeric: true }, null],
    ["\t7 ", { remove: [], trim: true, numeric: false }, "\t7"],
  ])("previews %j with %j as %j", (value, settings, want) =>
    expect(cleanPreviewValue(value, settings)).toBe(want),
  );
});

describe("transpose", () => {
  it("starts with the first 100 rows only on a table of more than 100", () => {
    expect(initialTranspose(table([col("a"), col("b")], 1000))).toEqual({ first: 100 });
    expect(initialTranspose(table([col("a"), col("b")], 100))).toEqual({});
  });
  it("warns when the result is wider than 500 columns", () => {
    expect(transposeWarning({}, 1000)).toBe(
      "This makes 1,000 columns, one per row. Tables that wide are slow and hard to read. Transposing the first rows only, or summarizing the table first, usually works better.",
    );
    expect(transposeWarning({ first: 100 }, 1000)).toBeUndefined();
    expect(transposeWarning({ first: 5000 }, 501)).toMatch(/^This makes 501 columns/);
  });
});

describe("computed column and compute", () => {
  const ledger = table([col("Amount", "decimal"), col("Vendor")]);
  it("notes a name that an existing column already has", () => {
    expect(computedNameClash(" amount ", ledger)).toBe(
      "Ledger already has a column called Amount; choose another name.",
    );
    expect(computedNameClash("Margin", ledger)).toBeUndefined();
  });

  it("starts with the first numeric column as principal and switches inputs", () => {
    const c = initialCompute(ledger);
    expect(c).toEqual({
      principal: { kind: "field", column: "Amount" },
      rate: { kind: "value" },
      term: { kind: "value" },
      unit: "months",
      method: "both",
    });
    expect(switchComputeInput("value", ledger)).toEqual({ kind: "value" });
    expect(switchComputeInput("field", ledger)).toEqual({ kind: "field", column: "Amount" });
    expect(initialCompute(table([col("Vendor")])).principal).toEqual({ kind: "field", column: "" });
  });

  it.each([
    [
      { method: "straight" },
      false,
      "Outputs Principal, Rate % and Months, then straight installment, interest and total. Rows with a principal or term of 0 or less, or a negative rate, get empty results.",
    ],
    [
      { method: "both", schedule: true },
      false,
      "One row per month: Month, Opening Balance, Interest, Principal Paid, Installment and Closing Balance. Both plans are listed one after the other, with a Method column.",
    ],
    [
      { method: "reducing" },
      true,
      "One row per month: Month, Opening Balance, Interest, Principal Paid, Installment and Closing Balance. Loans with a principal or term of 0 or less, or a negative rate, get no schedule rows.",
    ],
  ] as const)("notes %j (schedule form %s)", (patch, scheduleForm, want) =>
    expect(computeNote({ ...initialCompute(ledger), ...patch }, scheduleForm)).toBe(want),
  );
});
