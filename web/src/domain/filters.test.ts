import { describe, expect, it } from "vitest";
import type { ColumnModel, ColumnType } from "./columns";
import {
  expressionLiteral,
  type FilterGroup,
  type FilterRule,
  filterExpression,
  filterText,
  ruleIssue,
  sortKeyList,
} from "./filters";

const col = (name: string, type: ColumnType, label = name): ColumnModel => ({
  id: `col_${name}`,
  name,
  label,
  type,
  nullable: true,
  position: 0,
});
const columns = [
  col("Posted", "date"),
  col("Vendor", "string"),
  col("Amount", "currency"),
  col("Paid", "boolean"),
  col("Due", "date"),
];
const and = (...conditions: FilterGroup["conditions"]): FilterGroup => ({ logic: "and", conditions });
const or = (...conditions: FilterGroup["conditions"]): FilterGroup => ({ logic: "or", conditions });

describe("filterExpression", () => {
  it.each<[string, FilterGroup | undefined, string | undefined]>([
    ["no group", undefined, ""],
    ["an empty group", and(), ""],
    [
      "between two dates",
      and({ column: "Posted", operator: "between", values: ["2025-01-01", "2025-03-31"] }),
      "(Posted >= `20250101` AND Posted <= `20250331`)",
    ],
    [
      "in, with a quote in a value",
      and({ column: "Vendor", operator: "in", values: ["Acme", 'Say "hi"'] }),
      '(Vendor = "Acme" OR Vendor = "Say ""hi""")',
    ],
    [
      "not in",
      and({ column: "Amount", operator: "notIn", values: [1, 2.5] }),
      "(Amount <> 1 AND Amount <> 2.5)",
    ],
    ["contains", and({ column: "Vendor", operator: "contains", value: "ac" }), 'AT(1, "ac", Vendor) > 0'],
    [
      "does not contain",
      and({ column: "Vendor", operator: "notContains", value: "ac" }),
      'AT(1, "ac", Vendor) = 0',
    ],
    ["starts with", and({ column: "Vendor", operator: "startsWith", value: "A" }), 'AT(1, "A", Vendor) = 1'],
    ["ends with", and({ column: "Vendor", operator: "endsWith", value: "A" }), undefined],
    [
      "is blank and is not null",
      and({ column: "Vendor", operator: "isBlank" }, { column: "Amount", operator: "isNotNull" }),
      "ISBLANK(Vendor) AND NOT ISBLANK(Amount)",
    ],
    [
      "booleans",
      or({ column: "Paid", operator: "isTrue" }, { column: "Paid", operator: "isFalse" }),
      "Paid OR NOT Paid",
    ],
    ["a boolean literal", and({ column: "Paid", operator: "eq", value: true }), "Paid = TRUE"],
    ["two columns", and({ column: "Posted", operator: "lte", valueColumn: "Due" }), "Posted <= Due"],
    [
      "two columns, not a comparison",
      and({ column: "Vendor", operator: "contains", valueColumn: "Due" }),
      undefined,
    ],
    ["a missing value", and({ column: "Amount", operator: "gt" }), undefined],
    ["a date that is not text", and({ column: "Posted", operator: "eq", value: 20250101 }), undefined],
    ["an empty in list", and({ column: "Vendor", operator: "in", values: [] }), undefined],
    ["a column name no reference can spell", and({ column: "Odd]Name", operator: "isNull" }), undefined],
    [
      "a column name with a blank and one holding a keyword",
      and(
        { column: "Posted", operator: "lt", valueColumn: "Due Date" },
        { column: "Year", operator: "gt", value: 1 },
      ),
      "Posted < [Due Date] AND [Year] > 1",
    ],
    [
      "nested groups: one entry bare, two in parentheses, empty ones skipped",
      and(
        { column: "Amount", operator: "gte", value: 100 },
        or({ column: "Vendor", operator: "eq", value: "A" }),
        or(
          { column: "Vendor", operator: "eq", value: "B" },
          { column: "Vendor", operator: "eq", value: "C" },
        ),
        or(),
      ),
      'Amount >= 100 AND Vendor = "A" AND (Vendor = "B" OR Vendor = "C")',
    ],
    [
      "an inexpressible condition deep inside",
      and(
        { column: "Amount", operator: "gte", value: 1 },
        or({ column: "Vendor", operator: "endsWith", value: "x" }, { column: "Paid", operator: "isTrue" }),
      ),
      undefined,
    ],
  ])("%s", (_name, group, expected) => {
    expect(filterExpression(group, columns)).toBe(expected);
  });

  it.each<[Parameters<typeof expressionLiteral>[0], ColumnType, string | undefined]>([
    ["2025-03-31", "date", "`20250331`"],
    ["2025-03-31T08:30", "datetime", "`20250331 083000`"],
    ["2025-03-31 08:30:15", "datetime", "`20250331 083015`"],
    ["31/03/2025", "datetime", undefined],
    [1e21, "decimal", "1000000000000000000000"],
    [12.5, "decimal", "12.5"],
    [false, "boolean", "FALSE"],
    ["true", "boolean", "TRUE"],
    ["yes", "boolean", undefined],
    ["18:30", "time", 'CTOT("18:30")'],
    ["6:05:09", "time", 'CTOT("6:05:09")'],
    ["evening", "time", undefined],
    ["-12.50", "currency", "-12.5"],
    ["12 500", "integer", undefined],
    ['a"b', "string", '"a""b"'],
    [null, "string", undefined],
    [undefined, "integer", undefined],
  ])("literal of %j on a %s column is %j", (value, type, expected) => {
    expect(expressionLiteral(value, type)).toBe(expected);
  });

  it("writes descending sort keys with D", () => {
    expect(
      sortKeyList([
        { column: "Amount", direction: "desc" },
        { column: "Vendor", direction: "asc" },
      ]),
    ).toBe("Amount D Vendor");
  });
});

describe("filterText", () => {
  it("reads a group the way the user wrote it, also where no expression exists", () => {
    const labelled = [
      col("vendor_name", "string", "Vendor Name"),
      col("amount", "currency", "Amount"),
      col("posted", "date", "Posted"),
    ];
    const group = and(
      { column: "vendor_name", operator: "endsWith", value: "Ltd" },
      or({ column: "amount", operator: "gte", value: 1234.5 }, { column: "amount", operator: "isNull" }),
      { column: "posted", operator: "between", values: ["2025-01-01"] },
      { column: "vendor_name", operator: "notIn", values: ["A", "B"] },
    );
    expect(filterExpression(group, labelled)).toBeUndefined();
    expect(filterText(group, labelled)).toBe(
      "Vendor Name ends with Ltd AND (Amount ≥ 1,234.50 OR Amount is null) AND Posted between 1 Jan 2025 and ? AND Vendor Name not in (A, B)",
    );
  });
});

describe("ruleIssue", () => {
  it.each<[FilterRule, string | undefined, string | undefined]>([
    [
      { column: "a", operator: "contains", valueColumn: "b" },
      "operator",
      "Only =, ≠, >, ≥, < and ≤ can compare two columns",
    ],
    [
      { column: "a", operator: "eq", valueColumn: "a" },
      "valueColumn",
      "Choose a different column to compare against",
    ],
    [{ column: "a", operator: "in", values: [] }, "values", "Provide at least one value"],
    [{ column: "a", operator: "between", values: [1, 2, 3] }, "values", "Between needs exactly two values"],
    [{ column: "a", operator: "gt" }, "value", "A value is required"],
    [{ column: "a", operator: "isBlank" }, undefined, undefined],
    [{ column: "a", operator: "eq", value: null }, undefined, undefined],
  ])("%j", (rule, key, message) => {
    const issue = ruleIssue(rule);
    expect([issue?.key, issue?.message]).toEqual([key, message]);
  });
});
