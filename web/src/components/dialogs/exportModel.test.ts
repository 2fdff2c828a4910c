import { describe, expect, it } from "vitest";
import type { ColumnModel } from "../../domain/columns";
import {
  estimatedRows,
  exportColumns,
  exportFileName,
  exportQuery,
  recordNumbers,
  sheetsFor,
  viewIsActive,
} from "./exportModel";

describe("export rules", () => {
  it.each([
    ["Q1: sales/returns", "csv", "Q1_sales_returns.csv"],
    ["  a  *?b  ", "xlsx", "a_b.xlsx"],
    ["   ", "json", "export.json"],
    ["ledger", "txt", "ledger.txt"],
  ] as const)("proposes a file name for %j", (name, format, expected) => {
    expect(exportFileName(name, format)).toBe(expected);
  });

  it("splits Excel files into sheets of 1,048,575 rows", () => {
    expect([0, 1_048_575, 1_048_576, 2_100_000].map(sheetsFor)).toEqual([1, 1, 2, 3]);
  });

  it("counts a view as active only for filters, sort or a search that is not blank", () => {
    expect(viewIsActive({ search: "   " })).toBe(false);
    expect(viewIsActive({ search: " x " })).toBe(true);
    expect(viewIsActive({ sort: [{ column: "a", direction: "asc" }] })).toBe(true);
    expect(
      viewIsActive({ headerFilters: { logic: "and", conditions: [{ column: "a", operator: "isNull" }] } }),
    ).toBe(true);
    expect(viewIsActive({ filters: { logic: "and", conditions: [] } })).toBe(false);
  });

  it("estimates the rows of each scope", () => {
    expect(estimatedRows("selected", 100, 40, 1)).toBe(1);
    expect(estimatedRows("filtered", 100, 40, 0)).toBe(40);
    expect(estimatedRows("filtered", 100, null, 0)).toBe(100);
    expect(estimatedRows("all", 100, 40, 3)).toBe(100);
  });

  it("sends the view's filters, sort and trimmed search except for the whole table", () => {
    const view = {
      filters: { logic: "and" as const, conditions: [{ column: "a", operator: "gt" as const, value: 1 }] },
      headerFilters: { logic: "and" as const, conditions: [{ column: "b", operator: "isNull" as const }] },
      sort: [{ column: "a", direction: "desc" as const }],
      search: " acme ",
    };
    expect(exportQuery("all", view, ["a"])).toEqual({ columns: ["a"] });
    expect(exportQuery("filtered", view, ["a", "b"])).toEqual({
      columns: ["a", "b"],
      filters: { logic: "and", conditions: [view.filters, view.headerFilters] },
      sort: view.sort,
      search: "acme",
    });
  });

  it("keeps the chosen columns in table order and the positive whole record numbers", () => {
    const cols = ["a", "b", "c"].map((name, position): ColumnModel => ({
      id: name,
      name,
      label: name,
      type: "string",
      nullable: true,
      position,
    }));
    expect(exportColumns(cols, ["c", "a"]).map((c) => c.name)).toEqual(["a", "c"]);
    expect(exportColumns(cols, []).map((c) => c.name)).toEqual(["a", "b", "c"]);
    expect(recordNumbers([{ _row: 3 }, { _row: 0 }, { _row: 2.5 }, { _row: "4" }, {}])).toEqual([3]);
  });
});
