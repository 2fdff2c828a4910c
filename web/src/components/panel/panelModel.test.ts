import { describe, expect, it } from "vitest";
import type { ColumnModel } from "../../domain/columns";
import { searchCatalogue } from "../../domain/catalogue";
import type { FilterGroup } from "../../domain/filters";
import {
  activeCount,
  headerChips,
  preferredOrder,
  resultTableName,
  swapped,
  withoutCondition,
} from "./panelModel";

const col = (name: string): ColumnModel => ({
  id: name,
  name,
  label: name,
  type: "string",
  nullable: true,
  position: 0,
});

describe("right panel rules", () => {
  it("orders columns by the stored order, unknown names dropped and new columns after", () => {
    const cols = ["a", "b", "c", "d"].map(col);
    expect(preferredOrder(cols, ["c", "gone", "a"]).map((c) => c.name)).toEqual(["c", "a", "b", "d"]);
    expect(swapped(["a", "b", "c"], 2, 1)).toEqual(["a", "b", "c"]);
    expect(swapped(["a", "b", "c"], 1, -1)).toEqual(["b", "a", "c"]);
  });

  it("counts nested conditions, header filters, a search that is not blank and sort keys", () => {
    const filters: FilterGroup = {
      logic: "and",
      conditions: [
        { column: "a", operator: "isNull" },
        {
          logic: "or",
          conditions: [
            { column: "b", operator: "isNull" },
            { column: "c", operator: "isNull" },
          ],
        },
      ],
    };
    expect(activeCount({ filters, search: " ", sort: [{ column: "a", direction: "asc" }] })).toBe(4);
    expect(activeCount({ headerFilters: filters, search: "x" })).toBe(4);
  });

  it("removes a condition, drops a group left empty and ends with no filter", () => {
    const only = { column: "a", operator: "isNull" as const };
    expect(withoutCondition({ logic: "and", conditions: [only] }, only)).toBeUndefined();
    const b = { column: "b", operator: "isNull" as const };
    const c = { column: "c", operator: "isNull" as const };
    expect(withoutCondition({ logic: "or", conditions: [c, { logic: "and", conditions: [b] }] }, b)).toEqual({
      logic: "or",
      conditions: [c],
    });
    expect(
      headerChips({
        logic: "and",
        conditions: [b, { logic: "or", conditions: [c, { ...b, operator: "isNotNull" }] }],
      }).map(([k, r]) => [k, r.length]),
    ).toEqual([
      ["b", 2],
      ["c", 1],
    ]);
  });

  it("proposes a table name for a saved result", () => {
    expect(resultTableName("Ledger 2025", "EXTRACT IF amount > 1000")).toBe(
      "ledger_2025_extract_if_amount_1000",
    );
    expect(resultTableName(null, "!!")).toBe("result");
  });

  it("finds an operation only when every word of the search occurs in it", () => {
    expect(searchCatalogue("monetary unit").map((e) => e.type)).toEqual(["sample"]);
    expect(searchCatalogue("pivot excel").map((e) => e.type)).toEqual(["pivot"]);
    expect(searchCatalogue("excel loan")).toEqual([]);
  });
});
