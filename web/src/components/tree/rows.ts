// The workspace tree as the flat list of rows it renders.
import { titleCase } from "../../domain/columns";
import { formatInteger } from "../../domain/format";
import type { TreeNode } from "../../domain/schemas";

export type RowKind = "folder" | "group" | "table" | "script";
type FolderNode = Extract<TreeNode, { type: "folder" }>;

export interface TreeRow {
  id: string;
  kind: RowKind;
  label: string;
  depth: number;
  hasChildren: boolean;
  expanded: boolean;
  parentId: string | null;
  node?: TreeNode;
  meta?: string;
}

export const displayName = (node: TreeNode) => (node.type === "table" ? titleCase(node.name) : node.name);

function metaOf(node: TreeNode): string | undefined {
  if (node.type === "table") return `${formatInteger(node.rowCount)} rows`;
  if (node.type === "script") return `${node.operationCount} ${node.operationCount === 1 ? "step" : "steps"}`;
  return undefined;
}

export function flattenTree(nodes: TreeNode[], expandedIds: readonly string[], filter: string): TreeRow[] {
  const f = filter.trim().toLowerCase();
  const expanded = new Set(expandedIds);
  const isOpen = (id: string) => f !== "" || expanded.has(id);
  const memo = new Map<TreeNode, boolean>();
  const matches = (node: TreeNode): boolean => {
    if (f === "") return true;
    let hit = memo.get(node);
    if (hit !== undefined) return hit;
    hit =
      node.name.toLowerCase().includes(f) ||
      (node.type === "table" && titleCase(node.name).toLowerCase().includes(f)) ||
      (node.type === "folder" && node.children.some(matches));
    memo.set(node, hit);
    return hit;
  };

  const rows: TreeRow[] = [];
  const walk = (list: TreeNode[], depth: number, parent: string | null) => {
    for (const node of list) {
      if (node.type !== "folder" || !matches(node)) continue;
      const hasChildren = node.children.length > 0;
      const open = hasChildren && isOpen(node.id);
      rows.push({
        id: node.id,
        kind: "folder",
        label: node.name,
        depth,
        hasChildren,
        expanded: open,
        parentId: parent,
        node,
      });
      if (open) walk(node.children, depth + 1, node.id);
    }
    const groups: [string, "tables" | "scripts", TreeNode[]][] = [
      ["Tables", "tables", list.filter((n) => n.type === "table" && matches(n))],
      ["Scripts", "scripts", list.filter((n) => n.type === "script" && matches(n))],
    ];
    for (const [label, suffix, items] of groups) {
      if (items.length === 0) continue;
      const id = `${parent ?? "root"}:${suffix}`;
      const open = isOpen(id) || parent === null;
      rows.push({
        id,
        kind: "group",
        label,
        depth,
        hasChildren: true,
        expanded: open,
        parentId: parent,
        meta: String(items.length),
      });
      if (!open) continue;
      for (const node of items) {
        rows.push({
          id: node.id,
          kind: node.type as "table" | "script",
          label: displayName(node),
          depth: depth + 1,
          hasChildren: false,
          expanded: false,
          parentId: id,
          node,
          meta: metaOf(node),
        });
      }
    }
  };
  walk(nodes, 0, null);
  return rows;
}

/** Every folder, depth first, named by its path: "Audit / Payables". */
export function folderChoices(nodes: TreeNode[]): { id: string; name: string }[] {
  const out: { id: string; name: string }[] = [];
  const walk = (list: TreeNode[], path: string[]) => {
    for (const n of list) {
      if (n.type !== "folder") continue;
      const names = [...path, n.name];
      out.push({ id: n.id, name: names.join(" / ") });
      walk(n.children, names);
    }
  };
  walk(nodes, []);
  return out;
}

export function findFolder(nodes: TreeNode[], id: string): FolderNode | undefined {
  for (const n of nodes) {
    if (n.type !== "folder") continue;
    if (n.id === id) return n;
    const inner = findFolder(n.children, id);
    if (inner) return inner;
  }
  return undefined;
}
