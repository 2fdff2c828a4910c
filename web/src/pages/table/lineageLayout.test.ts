import { describe, expect, it } from "vitest";
import type { LineageGraph } from "../../domain/api";
import { filterGraph, layoutGraph } from "./lineageLayout";

const graph: LineageGraph = {
  tableId: "t",
  nodes: [
    { id: "t", kind: "table", label: "ledger" },
    { id: "op", kind: "operation", label: "EXTRACT" },
    { id: "f", kind: "file", label: "ledger.csv" },
    { id: "down", kind: "table", label: "big" },
  ],
  edges: [
    { from: "f", to: "op" },
    { from: "op", to: "t" },
    { from: "t", to: "down" },
    { from: "t", to: "t" },
    { from: "t", to: "gone" },
  ],
};

describe("lineage layout", () => {
  it("puts the file first, the operation in the middle and the table after them", () => {
    const { placed, width, height } = layoutGraph(graph);
    expect(["f", "op", "t", "down"].map((id) => placed.get(id)!.x)).toEqual([16, 256, 496, 736]);
    expect(placed.get("t")!.y).toBe(16);
    expect(height).toBe(44 + 32);
    expect(width).toBe(32 + 168 * 4 + 72 * 3);
  });

  it("keeps the nodes upstream or downstream of the table", () => {
    expect(filterGraph(graph, "upstream").nodes.map((n) => n.id)).toEqual(["t", "op", "f"]);
    expect(filterGraph(graph, "downstream").nodes.map((n) => n.id)).toEqual(["t", "down"]);
    expect(filterGraph(graph, "downstream").edges).toEqual([
      { from: "t", to: "down" },
      { from: "t", to: "t" },
    ]);
  });

  it("ends on a cycle: a node met again while it is being ranked counts as 0", () => {
    const cyclic: LineageGraph = {
      tableId: "a",
      nodes: ["a", "b", "c"].map((id) => ({ id, kind: "table" as const, label: id })),
      edges: [
        { from: "a", to: "b" },
        { from: "b", to: "a" },
        { from: "a", to: "c" },
      ],
    };
    const { placed } = layoutGraph(cyclic);
    expect(["b", "a", "c"].map((id) => placed.get(id)!.x)).toEqual([256, 496, 736]);
  });

  it("centres a rank with fewer nodes", () => {
    const fan: LineageGraph = {
      tableId: "t",
      nodes: ["f1", "f2", "t"].map((id) => ({ id, kind: "table" as const, label: id })),
      edges: [
        { from: "f1", to: "t" },
        { from: "f2", to: "t" },
      ],
    };
    const { placed, height } = layoutGraph(fan);
    expect(height).toBe(44 * 2 + 20 + 32);
    expect([placed.get("f1")!.y, placed.get("f2")!.y, placed.get("t")!.y]).toEqual([16, 80, 48]);
  });
});

import { checkLines, previewText, renameIssue } from "./retype";

describe("column type check texts", () => {
  it("lists what would go wrong, with the examples, or that every value converts", () => {
    expect(
      checkLines(
        { invalidCount: 3, examples: ["n/a", "x"], preview: [], roundedCount: 0, leadingZeroCount: 0 },
        "integer",
      ),
    ).toEqual([`3 values can't become whole number and will be blank, e.g. "n/a", "x".`]);
    expect(
      checkLines(
        { invalidCount: 0, examples: [], preview: [], roundedCount: 2, leadingZeroCount: 1 },
        "decimal",
      ),
    ).toEqual([
      "2 values have more than 2 decimals and will be rounded.",
      `1 values like "007" will lose their leading zeros.`,
    ]);
    expect(
      checkLines(
        { invalidCount: 0, examples: [], preview: [], roundedCount: 0, leadingZeroCount: 0 },
        "date",
      ),
    ).toEqual(["Every value converts."]);
    expect(previewText([["12", 12], { before: "x", after: null }])).toBe("12 → 12   x → (blank)");
  });

  it("refuses an empty name or one another column has, ignoring case", () => {
    expect(renameIssue("amount", " amount ", ["amount", "vendor"])).toBeNull();
    expect(renameIssue("amount", "  ", ["amount"])).toBe("Column name cannot be empty");
    expect(renameIssue("amount", "Vendor", ["amount", "vendor"])).toBe(
      "A column named 'Vendor' already exists",
    );
    expect(renameIssue("amount", "net", ["amount", "vendor"])).toBeUndefined();
  });
});
