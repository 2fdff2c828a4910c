import { describe, expect, it } from "vitest";
import type { TreeNode } from "../../domain/schemas";
import { flattenTree, folderChoices } from "./rows";

const folder = (id: string, name: string, children: TreeNode[] = []): TreeNode => ({
  type: "folder",
  id,
  name,
  children,
});
const table = (id: string, name: string, rowCount: number): TreeNode => ({
  type: "table",
  id,
  ref: { workspace: "w", folder: "f", kind: "table", id },
  name,
  rowCount,
  sourceType: "upload",
});
const script = (id: string, name: string, operationCount: number): TreeNode => ({
  type: "script",
  id,
  name,
  operationCount,
});

const tree: TreeNode[] = [
  folder("w/audit", "Audit", [
    folder("w/pay", "Payables", [table("w/pay/t1", "vendor_payments", 1234567)]),
    folder("w/empty", "Empty"),
    table("w/audit/t2", "gl_lines", 1),
    script("w/audit/s1", "Cut-off", 1),
    script("w/audit/s2", "Benford", 3),
  ]),
  folder("w/cash", "Cash", [table("w/cash/t3", "bank", 2)]),
];

const view = (rows: ReturnType<typeof flattenTree>) =>
  rows.map(
    (r) =>
      `${"  ".repeat(r.depth)}${r.kind}:${r.label}${r.meta ? ` [${r.meta}]` : ""}${r.hasChildren ? (r.expanded ? " -" : " +") : ""}`,
  );

describe("flattenTree", () => {
  it("shows top-level folders closed until expanded", () => {
    expect(view(flattenTree(tree, [], ""))).toEqual(["folder:Audit +", "folder:Cash +"]);
  });

  it("an expanded folder shows its sub-folders and closed groups with their counts", () => {
    expect(view(flattenTree(tree, ["w/audit"], ""))).toEqual([
      "folder:Audit -",
      "  folder:Payables +",
      "  folder:Empty",
      "  group:Tables [1] +",
      "  group:Scripts [2] +",
      "folder:Cash +",
    ]);
  });

  it("open groups list their items with row counts and step counts", () => {
    const rows = flattenTree(
      tree,
      ["w/audit", "w/audit:tables", "w/audit:scripts", "w/pay", "w/pay:tables"],
      "",
    );
    expect(view(rows)).toEqual([
      "folder:Audit -",
      "  folder:Payables -",
      "    group:Tables [1] -",
      "      table:Vendor Payments [1,234,567 rows]",
      "  folder:Empty",
      "  group:Tables [1] -",
      "    table:Gl Lines [1 rows]",
      "  group:Scripts [2] -",
      "    script:Cut-off [1 step]",
      "    script:Benford [3 steps]",
      "folder:Cash +",
    ]);
    const item = rows.find((r) => r.id === "w/audit/t2")!;
    expect([item.parentId, item.depth]).toEqual(["w/audit:tables", 2]);
  });

  it("a filter shows only what matches, at any depth, with everything on its way open", () => {
    expect(view(flattenTree(tree, [], " PAY"))).toEqual([
      "folder:Audit -",
      "  folder:Payables -",
      "    group:Tables [1] -",
      "      table:Vendor Payments [1,234,567 rows]",
    ]);
    // The display name counts too: "Gl Lines" matches "l l".
    expect(view(flattenTree(tree, [], "l l"))).toEqual([
      "folder:Audit -",
      "  group:Tables [1] -",
      "    table:Gl Lines [1 rows]",
    ]);
    expect(flattenTree(tree, [], "nothing")).toEqual([]);
  });
});

describe("folderChoices", () => {
  it("lists every folder depth first by its path", () => {
    expect(folderChoices(tree)).toEqual([
      { id: "w/audit", name: "Audit" },
      { id: "w/pay", name: "Audit / Payables" },
      { id: "w/empty", name: "Audit / Empty" },
      { id: "w/cash", name: "Cash" },
    ]);
  });
});
