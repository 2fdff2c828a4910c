import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import type { ColumnModel } from "../../domain/columns";
import {
  blocksInView,
  cellText,
  csvLines,
  type HeaderFilter,
  headerFilterGroup,
  isKept,
  KEEP_ALL,
  NOTHING_TICKED,
  pageQuery,
  pageShape,
  pivotRowTypeColumn,
  pruneCachedPages,
  publishedSetModel,
  selectAllSet,
  selectAllState,
  type SetFilterModel,
  setValueText,
  sortSetValues,
  toggleSetValue,
  rowStyle,
  statusItems,
} from "./gridModel";

const col = (name: string, type: ColumnModel["type"]): ColumnModel => ({
  id: `c_${name}`,
  name,
  label: name,
  type,
  nullable: true,
  position: 0,
});
const COLUMNS = [
  col("vendor", "string"),
  col("paid", "boolean"),
  col("amount", "decimal"),
  col("posted", "date"),
];

describe("header filter model to filter group", () => {
  const cases: [string, Record<string, HeaderFilter>, unknown][] = [
    [
      "text set filter with blanks and two values unticked",
      { vendor: { filterType: "set", mode: "notIn", values: ["Acme", "Bolt"], blanks: false } },
      {
        logic: "and",
        conditions: [
          {
            logic: "and",
            conditions: [
              { column: "vendor", operator: "notIn", values: ["Acme", "Bolt"] },
              { column: "vendor", operator: "isNotNull" },
            ],
          },
        ],
      },
    ],
    [
      "nothing ticked filters nothing",
      { vendor: { filterType: "set", mode: "in", values: [], blanks: false } },
      undefined,
    ],
    [
      "everything kept filters nothing",
      { vendor: { filterType: "set", mode: "notIn", values: [], blanks: true } },
      undefined,
    ],
    [
      "ticked values and blanks",
      { vendor: { filterType: "set", mode: "in", values: ["Acme"], blanks: true } },
      {
        logic: "and",
        conditions: [
          {
            logic: "or",
            conditions: [
              { column: "vendor", operator: "in", values: ["Acme"] },
              { column: "vendor", operator: "isNull" },
            ],
          },
        ],
      },
    ],
    [
      "boolean True and Blanks",
      { paid: { filterType: "set", mode: "in", values: [true], blanks: true } },
      {
        logic: "and",
        conditions: [
          {
            logic: "or",
            conditions: [
              { column: "paid", operator: "isTrue" },
              { column: "paid", operator: "isNull" },
            ],
          },
        ],
      },
    ],
    [
      "boolean both values and blanks",
      { paid: { filterType: "set", mode: "in", values: [true, false], blanks: true } },
      undefined,
    ],
    [
      "number range with one bound",
      { amount: { filterType: "number", type: "inRange", filter: 10, filterTo: null } },
      undefined,
    ],
    [
      "number range with both bounds, and a date after",
      {
        amount: { filterType: "number", type: "inRange", filter: 10, filterTo: 20 },
        posted: { filterType: "date", type: "greaterThan", dateFrom: "2025-03-01 00:00:00" },
      },
      {
        logic: "and",
        conditions: [
          { column: "amount", operator: "between", values: [10, 20] },
          { column: "posted", operator: "gt", value: "2025-03-01" },
        ],
      },
    ],
    [
      "two conditions joined with OR, one incomplete dropped",
      {
        amount: {
          filterType: "number",
          operator: "OR",
          conditions: [
            { type: "lessThan", filter: 0 },
            { type: "greaterThan", filter: "" },
          ],
        },
      },
      { logic: "and", conditions: [{ column: "amount", operator: "lt", value: 0 }] },
    ],
    [
      "set filter with a text part",
      {
        vendor: {
          filterType: "set",
          mode: "notIn",
          values: [],
          blanks: true,
          text: { type: "startsWith", filter: "Ac" },
        },
      },
      { logic: "and", conditions: [{ column: "vendor", operator: "startsWith", value: "Ac" }] },
    ],
  ];
  it.each(cases)("%s", (_name, model, expected) => {
    expect(headerFilterGroup(model, COLUMNS)).toEqual(expected);
  });
});

describe("status line", () => {
  const base = { filterCount: 0, sort: [], labels: { amount: "Amount" }, selected: 0 };
  it.each([
    [{ ...base, total: undefined }, ["Loading…"]],
    [{ ...base, total: 0 }, ["No rows"]],
    [{ ...base, total: 1_000_000 }, ["1,000,000 rows"]],
    [{ ...base, total: 1_000_000, viewport: { first: 0, last: 39 } }, ["Showing 1–40 of 1,000,000"]],
    [{ ...base, total: 30, viewport: { first: 0, last: 39 } }, ["Showing 1–30 of 30"]],
    [
      {
        ...base,
        total: 5,
        filterCount: 1,
        sort: [
          { column: "amount", direction: "desc" as const },
          { column: "x", direction: "asc" as const },
        ],
        selected: 2,
        durationMs: 1530,
      },
      ["5 rows", "1 filter", "sorted by Amount ↓, x ↑", "2 selected", "1.5 s"],
    ],
    [{ ...base, total: 5, filterCount: 3, durationMs: 125_000 }, ["5 rows", "3 filters", "2m 5s"]],
  ])("%o", (input, expected) => {
    expect(statusItems(input)).toEqual(expected);
  });
});

describe("cell texts", () => {
  it.each([
    [1234567, col("n", "integer"), "1,234,567"],
    [1234.5, col("d", "decimal"), "1,234.50"],
    [1234.5, { ...col("m", "currency"), format: { currency: "GBP" } }, "£1,234.50"],
    // Each currency and precision keeps its own formatter; an unknown code falls back to plain digits.
    [1234.5, { ...col("m", "currency"), format: { currency: "EUR", decimals: 0 } }, "€1,235"],
    [1234.5, { ...col("m", "currency"), format: { currency: "GBP", decimals: 3 } }, "£1,234.500"],
    [1234.5, { ...col("m", "currency"), format: { currency: "NOT A CODE" } }, "1,234.50"],
    [1234.5, { ...col("m", "currency"), format: { currency: "NOT A CODE" } }, "1,234.50"],
    [-2, { ...col("m", "currency"), format: { currency: "GBP" } }, "-£2.00"],
    // A count kept as a float (a loan's months) drops zeros it does not need, down to its least.
    [12, { ...col("d", "decimal"), format: { decimals: 2, minDecimals: 0 } }, "12"],
    [12.5, { ...col("d", "decimal"), format: { decimals: 2, minDecimals: 0 } }, "12.5"],
    [15.996, { ...col("d", "decimal"), format: { decimals: 2, minDecimals: 0 } }, "16"],
    [1234.567, { ...col("d", "decimal"), format: { decimals: 2, minDecimals: 0 } }, "1,234.57"],
    [128.1875, { ...col("d", "decimal"), format: { decimals: 2 } }, "128.19"],
    ["2025-09-03", col("p", "date"), "3 Sep 2025"],
    [null, col("s", "string"), "∅"],
    [undefined, col("n", "integer"), "∅"],
  ])("%o as %s", (value, column, expected) => {
    expect(cellText(value, column)).toBe(expected);
  });
});

describe("copied CSV", () => {
  it("quotes commas, quotes, line feeds and carriage returns; null is empty", () => {
    expect(
      csvLines(
        ["a", "b,c"],
        [
          ["x\ry", 'say "hi"'],
          [null, "line\nbreak"],
          [1.5, true],
        ],
      ),
    ).toBe('a,"b,c"\n"x\ry","say ""hi"""\n,"line\nbreak"\n1.5,true');
  });
});

describe("pivot totals and duplicate groups", () => {
  it("finds the row-type column only for PIVOT, after an optional OPEN line", () => {
    const cols = ["Region", "Row Type", "Total", "Row Type (2)"];
    expect(pivotRowTypeColumn("OPEN sales\npivot ON region", cols)).toBe("Row Type (2)");
    expect(pivotRowTypeColumn("EXTRACT IF x > 1", cols)).toBeUndefined();
  });
  it("styles totals and tints groups by (n − 1) mod 6", () => {
    expect(rowStyle({ "Row Type": "Grand Total" }, { pivotColumn: "Row Type" })).toEqual({
      kind: "grand-total",
    });
    expect(rowStyle({ "Row Type": "Subtotal" }, { pivotColumn: "Row Type" })).toEqual({ kind: "subtotal" });
    expect(rowStyle({ g: 7 }, { groupColumn: "g" })).toEqual({ kind: "group", colour: "#3b82f6" });
    expect(rowStyle({ g: 0 }, { groupColumn: "g" })).toBeUndefined();
    expect(rowStyle({ g: null }, { groupColumn: "g" })).toBeUndefined();
  });
});

describe("set filter", () => {
  const set = (
    mode: "in" | "notIn",
    values: (string | number | boolean)[],
    blanks: boolean,
  ): SetFilterModel => ({
    filterType: "set",
    mode,
    values,
    blanks,
  });

  it("sorts numbers numerically and texts with numbers inside in numeric order", () => {
    expect(sortSetValues([10, 9, 100])).toEqual([9, 10, 100]);
    // The empty text sorts by its display text "(Empty)".
    expect(sortSetValues(["V10", "V9", "", "a"])).toEqual(["", "a", "V9", "V10"]);
    expect([true, false, "", "x"].map(setValueText)).toEqual(["True", "False", "(Empty)", "x"]);
  });

  it("compares values by type as well as text", () => {
    const m = set("in", [1], false);
    expect(isKept(m, 1)).toBe(true);
    expect(isKept(m, "1")).toBe(false);
  });

  it("unticking values from everything kept lists them as excluded", () => {
    let m = KEEP_ALL();
    m = toggleSetValue(m, "Acme");
    m = toggleSetValue(m, "Bolt");
    m = { ...m, blanks: false };
    expect(m).toMatchObject({ mode: "notIn", values: ["Acme", "Bolt"], blanks: false });
    expect(headerFilterGroup({ vendor: m }, COLUMNS)).toEqual({
      logic: "and",
      conditions: [
        {
          logic: "and",
          conditions: [
            { column: "vendor", operator: "notIn", values: ["Acme", "Bolt"] },
            { column: "vendor", operator: "isNotNull" },
          ],
        },
      ],
    });
    // Ticking one back removes it from the excluded list.
    expect(toggleSetValue(m, "Acme").values).toEqual(["Bolt"]);
  });

  const listed = ["Acme", "Bolt", "Core"];
  const cases: [string, SetFilterModel, boolean, SetFilterModel | Partial<SetFilterModel>][] = [
    ["everything kept, no search: nothing ticked", KEEP_ALL(), false, NOTHING_TICKED()],
    ["some unticked, no search: everything kept", set("notIn", ["Bolt"], true), false, KEEP_ALL()],
    ["blanks unticked, no search: everything kept", set("notIn", [], false), false, KEEP_ALL()],
    ["nothing ticked, no search: everything kept", NOTHING_TICKED(), false, KEEP_ALL()],
    [
      "searching, some listed kept: all listed kept (mode in)",
      set("in", ["Acme"], false),
      true,
      { values: ["Acme", "Bolt", "Core"] },
    ],
    [
      "searching, all listed kept: all listed dropped (mode in)",
      set("in", ["Acme", "Bolt", "Core", "Zed"], false),
      true,
      { values: ["Zed"] },
    ],
    [
      "searching, all listed kept: all listed dropped (mode notIn)",
      set("notIn", ["Zed"], true),
      true,
      { values: ["Zed", "Acme", "Bolt", "Core"] },
    ],
  ];
  it.each(cases)("select-all: %s", (_name, model, searching, expected) => {
    expect(selectAllSet(model, listed, searching)).toMatchObject(expected);
  });

  it("shows select-all as checked, mixed or unchecked", () => {
    expect(selectAllState(KEEP_ALL(), listed, false)).toBe("checked");
    expect(selectAllState(set("notIn", [], false), listed, false)).toBe("mixed");
    expect(selectAllState(NOTHING_TICKED(), listed, false)).toBe("unchecked");
    // While searching the blanks entry is not shown, so it does not count.
    expect(selectAllState(set("notIn", [], false), listed, true)).toBe("checked");
  });

  it("publishes nothing for the two neutral states, and the text part on its own", () => {
    expect(publishedSetModel(KEEP_ALL())).toBeNull();
    expect(publishedSetModel(NOTHING_TICKED())).toBeNull();
    const text = { ...KEEP_ALL(), text: { type: "contains", filter: "cme" } };
    expect(publishedSetModel(text)).toBe(text);
    expect(headerFilterGroup({ vendor: text }, COLUMNS)).toEqual({
      logic: "and",
      conditions: [{ column: "vendor", operator: "contains", value: "cme" }],
    });
  });
});

describe("pruneCachedPages", () => {
  it("keeps the newest grid pages and whatever else the cache holds", async () => {
    const client = new QueryClient({ defaultOptions: { queries: { gcTime: 300_000 } } });
    let now = 1_000;
    for (let offset = 0; offset < 60; offset++) {
      now += 10;
      vi.setSystemTime(now);
      await client.fetchQuery({
        queryKey: ["tables", "query", `w/f/t${offset % 2}`, `h${offset}`],
        queryFn: () => ({ offset }),
      });
    }
    await client.fetchQuery({ queryKey: ["tables", "detail", "w/f/t0"], queryFn: () => "table" });
    // A page still on its way is never dropped, however old its key.
    let answer!: (v: unknown) => void;
    const pending = client.fetchQuery({
      queryKey: ["tables", "query", "w/f/t0", "slow"],
      queryFn: () => new Promise((r) => (answer = r)),
    });

    pruneCachedPages(client, 10);
    const pages = client.getQueryCache().findAll({ queryKey: ["tables", "query"] });
    const kept = pages.map((q) => q.queryKey[3]).sort();
    expect(kept).toEqual(
      ["h50", "h51", "h52", "h53", "h54", "h55", "h56", "h57", "h58", "h59", "slow"].sort(),
    );
    expect(client.getQueryData(["tables", "detail", "w/f/t0"])).toBe("table");
    answer({});
    await pending;
    vi.useRealTimers();
  });
});

describe("blocks in view", () => {
  // Rows of 28 px, 10 drawn beyond the view on either side, a view 449 px tall.
  const view = (scrollTop: number, scrollHeight: number) => ({ scrollTop, scrollHeight, clientHeight: 449 });
  const cases: [string, ReturnType<typeof view>, number, number, number[]][] = [
    ["the top of a short table", view(0, 28_000), 1_000, 100, [0]],
    // Rows 0–26 drawn; with blocks of 10 that is blocks 0, 1 and 2.
    ["the top with small blocks", view(0, 28_000), 1_000, 10, [0, 1, 2]],
    // 10 M rows (280,000,000 px) scaled into 16,000,000 px: the middle is row 4,999,991, so rows
    // 4,999,981–5,000,018 are drawn, across the blocks that start at 4,999,900 and 5,000,000.
    [
      "the middle of a scaled table",
      view((16_000_000 - 449) / 2, 16_000_000),
      10_000_000,
      100,
      [49_999, 50_000],
    ],
    // The end of 1 M rows scaled into 16,000,000 px: rows 999,973–999,999.
    ["the end of a scaled table", view(16_000_000 - 449, 16_000_000), 1_000_000, 100, [9_999]],
    // Scrolled past the end (the browser may report more while the height changes): still the end.
    ["past the end", view(20_000_000, 16_000_000), 1_000_000, 100, [9_999]],
    ["no rows", view(0, 449), 0, 100, []],
  ];
  it.each(cases)("%s", (_name, v, rows, blockSize, expected) => {
    expect(blocksInView(v, rows, 28, 10, blockSize)).toEqual(expected);
  });
});

describe("page shape", () => {
  const amountOver = {
    logic: "and" as const,
    conditions: [{ column: "amount", operator: "gt" as const, value: 5 }],
  };
  const vendorSet = {
    logic: "and" as const,
    conditions: [{ column: "vendor", operator: "isNotNull" as const }],
  };
  const names = ["vendor", "paid", "amount"];
  it("merges the view's filters with the header filters, trims the search and lists visible columns only when some are hidden", () => {
    const sort = [{ column: "amount", direction: "desc" as const }];
    expect(pageShape({ filters: amountOver, search: "  acme " }, sort, vendorSet, names, ["paid"])).toEqual({
      sort,
      filters: { logic: "and", conditions: [amountOver, vendorSet] },
      search: "acme",
      columns: ["vendor", "amount"],
    });
    expect(pageShape({ search: "   " }, [], undefined, names, [])).toEqual({ sort: [] });
    // A hidden name the table no longer has hides nothing.
    expect(pageShape({}, [], vendorSet, names, ["gone"])).toEqual({ sort: [], filters: vendorSet });
  });
  it("asks for a block's rows under that shape", () => {
    expect(pageQuery({ sort: [], search: "x" }, 200, 100)).toEqual({
      offset: 200,
      limit: 100,
      sort: [],
      search: "x",
    });
  });
});
