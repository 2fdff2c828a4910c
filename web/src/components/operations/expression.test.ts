import { describe, expect, it } from "vitest";
import { applySuggestion, expressionSuggestions, insertAtCursor, wordBeforeCursor } from "./expression";

const columns = [
  { name: "Sale_price", label: "Sale price", type: "decimal" as const },
  { name: "Unit_cost", label: "Unit cost", type: "decimal" as const },
  { name: "Txn Date", label: "Txn Date", type: "date" as const },
  { name: "Year", label: "Year", type: "integer" as const },
  { name: "Resale", label: "Resale", type: "string" as const },
];
const at = (text: string) => expressionSuggestions(text, text.length, columns);

describe("expression suggestions", () => {
  it.each([
    ["Sale_price - ", undefined],
    ["x + [Txn", { word: "[Txn", start: 4, bracket: true }],
    ['"Sal', undefined],
    ['"a" + Sal', { word: "Sal", start: 6, bracket: false }],
    ["12ab", undefined],
  ])("finds the word before the cursor in %j", (text, want) =>
    expect(wordBeforeCursor(text, text.length)).toEqual(want),
  );

  it("lists columns that start with the word before those that contain it, then functions", () => {
    expect(at("sal").suggestions.map((s) => s.insert)).toEqual(["Sale_price", "Resale"]);
    expect(at("ye").suggestions.map((s) => s.insert)).toEqual(["[Year]", "YEAR("]);
    expect(at("[t").suggestions.map((s) => s.insert)).toEqual(["[Txn Date]", "Unit_cost"]);
  });

  it("offers no functions inside brackets, at most eight, and nothing for a word already complete", () => {
    expect(at("[m").suggestions).toEqual([]);
    expect(at("m").suggestions.length).toBeLessThanOrEqual(8);
    expect(at("Unit_cost").suggestions).toEqual([]);
    expect(expressionSuggestions("Sale", 4, columns, true).suggestions).toEqual([]);
  });

  it("replaces the word with the suggestion, and inserts with a space unless after white space or (", () => {
    const s = at("x + [Tx");
    expect(applySuggestion("x + [Tx", 7, s.start, "[Txn Date]")).toEqual({
      text: "x + [Txn Date]",
      cursor: 14,
    });
    expect(insertAtCursor("Amount", 6, "* ")).toEqual({ text: "Amount * ", cursor: 9 });
    expect(insertAtCursor("ROUND(", 6, "Amount")).toEqual({ text: "ROUND(Amount", cursor: 12 });
    expect(insertAtCursor("", 0, "Amount")).toEqual({ text: "Amount", cursor: 6 });
  });
});
