import { describe, expect, it } from "vitest";
import type { ColumnModel } from "../../domain/columns";
import type { FilterRule } from "../../domain/filters";
import {
  addSortKey,
  canCompare,
  changeColumn,
  changeOperator,
  moveSortKey,
  newCondition,
  newGroup,
  replaceEntry,
  splitList,
} from "./editors";

const col = (name: string, type: ColumnModel["type"]): ColumnModel => ({
  id: name,
  name,
  label: name,
  type,
  nullable: true,
  position: 0,
});
const COLUMNS = [
  col("vendor", "string"),
  col("amount", "decimal"),
  col("net", "integer"),
  col("paid", "boolean"),
  col("posted", "date"),
];

describe("condition editor rules", () => {
  it("starts a condition on the first column with its type's first operator, eq without columns", () => {
    expect(newCondition(COLUMNS)).toEqual({ column: "vendor", operator: "eq" });
    expect(newCondition([col("paid", "boolean")])).toEqual({ column: "paid", operator: "isTrue" });
    expect(newCondition([])).toEqual({ column: "", operator: "eq" });
    expect(newGroup({ logic: "and", conditions: [] }, COLUMNS)).toEqual({
      logic: "or",
      conditions: [{ column: "vendor", operator: "eq" }],
    });
  });

  const columnCases: [string, FilterRule, string, FilterRule][] = [
    [
      "keeps an operator the new type allows, clears values",
      { column: "amount", operator: "gt", value: 5 },
      "net",
      { column: "net", operator: "gt" },
    ],
    [
      "falls back to the type's first operator",
      { column: "vendor", operator: "contains", value: "a" },
      "paid",
      { column: "paid", operator: "isTrue" },
    ],
    [
      "drops a compared column",
      { column: "amount", operator: "eq", valueColumn: "net" },
      "posted",
      { column: "posted", operator: "eq" },
    ],
  ];
  it.each(columnCases)("changing the column %s", (_n, rule, to, expected) => {
    expect(
      changeColumn(
        rule,
        COLUMNS.find((c) => c.name === to)!,
      ),
    ).toEqual(expected);
  });

  const operatorCases: [string, FilterRule, FilterRule["operator"], FilterRule][] = [
    [
      "keeps the value",
      { column: "amount", operator: "gt", value: 5 },
      "lte",
      { column: "amount", operator: "lte", value: 5 },
    ],
    [
      "drops it for a value-less operator",
      { column: "amount", operator: "gt", value: 5 },
      "isNull",
      { column: "amount", operator: "isNull" },
    ],
    [
      "starts a list from the old list",
      { column: "amount", operator: "in", values: [1, 2] },
      "notIn",
      { column: "amount", operator: "notIn", values: [1, 2] },
    ],
    [
      "starts a list empty",
      { column: "amount", operator: "gt", value: 5 },
      "between",
      { column: "amount", operator: "between", values: [] },
    ],
    [
      "keeps a compared column among comparisons",
      { column: "amount", operator: "eq", valueColumn: "net" },
      "gt",
      { column: "amount", operator: "gt", valueColumn: "net" },
    ],
  ];
  it.each(operatorCases)("changing the operator %s", (_n, rule, op, expected) => {
    expect(changeOperator(rule, op)).toEqual(expected);
  });

  it("offers column comparison only for comparisons with another column of the kind", () => {
    expect(canCompare({ column: "amount", operator: "eq" }, COLUMNS)).toBe(true);
    expect(canCompare({ column: "amount", operator: "between" }, COLUMNS)).toBe(false);
    expect(canCompare({ column: "posted", operator: "eq" }, COLUMNS)).toBe(false);
  });

  it("splits a typed list and drops a nested group left empty", () => {
    expect(splitList(" a, b ,, c ,")).toEqual(["a", "b", "c"]);
    const g = {
      logic: "and" as const,
      conditions: [
        { column: "vendor", operator: "eq" as const, value: "x" },
        { logic: "or" as const, conditions: [] },
      ],
    };
    expect(replaceEntry(g, 1, { logic: "or", conditions: [] }).conditions).toHaveLength(1);
  });
});

describe("sort-key editor rules", () => {
  it("adds the first unused column ascending and nothing once all are used", () => {
    const two = [col("a", "string"), col("b", "string")];
    expect(addSortKey([{ column: "a", direction: "desc" }], two)).toEqual([
      { column: "a", direction: "desc" },
      { column: "b", direction: "asc" },
    ]);
    const full = [
      { column: "a", direction: "asc" as const },
      { column: "b", direction: "asc" as const },
    ];
    expect(addSortKey(full, two)).toBe(full);
  });

  it("moves a key and leaves the ends alone", () => {
    const keys = [
      { column: "a", direction: "asc" as const },
      { column: "b", direction: "desc" as const },
    ];
    expect(moveSortKey(keys, 1, -1).map((k) => k.column)).toEqual(["b", "a"]);
    expect(moveSortKey(keys, 0, -1)).toBe(keys);
  });
});
