// The right panel's rules: the column list's order, the filter chips and their removal, and the
// name proposed for a saved result.
import type { ColumnModel } from "../../domain/columns";
import { swapNeighbour } from "../grid/editors";
import {
  conditionCount,
  type FilterGroup,
  type FilterRule,
  flattenConditions,
  isFilterGroup,
  type SortKey,
} from "../../domain/filters";

/** The preferred order: the stored order's known names first, then the rest in table order. */
export function preferredOrder(columns: ColumnModel[], order: string[] | undefined): ColumnModel[] {
  if (!order?.length) return columns;
  const byName = new Map(columns.map((c) => [c.name, c]));
  const known = order.filter((n) => byName.has(n)).map((n) => byName.get(n)!);
  return [...known, ...columns.filter((c) => !order.includes(c.name))];
}

/** The order with a column swapped with its neighbour. */
export const swapped = swapNeighbour<string>;

export function activeCount(v: {
  filters?: FilterGroup;
  headerFilters?: FilterGroup;
  search?: string;
  sort?: SortKey[];
}): number {
  return (
    conditionCount(v.filters) +
    conditionCount(v.headerFilters) +
    ((v.search ?? "").trim() ? 1 : 0) +
    (v.sort?.length ?? 0)
  );
}

/** The group without one condition (by identity); empty groups go, and no condition left is no filter. */
export function withoutCondition(group: FilterGroup, rule: FilterRule): FilterGroup | undefined {
  const prune = (g: FilterGroup): FilterGroup => ({
    ...g,
    conditions: g.conditions
      .filter((e) => e !== rule)
      .map((e) => (isFilterGroup(e) ? prune(e) : e))
      .filter((e) => !isFilterGroup(e) || e.conditions.length > 0),
  });
  const next = prune(group);
  return next.conditions.length > 0 ? next : undefined;
}

/** The columns a header filter group names, each with its conditions. */
export function headerChips(group: FilterGroup | undefined): [string, FilterRule[]][] {
  const by = new Map<string, FilterRule[]>();
  for (const r of flattenConditions(group)) by.set(r.column, [...(by.get(r.column) ?? []), r]);
  return [...by.entries()];
}

/** "{source}_{command}" lower-cased, runs of other characters than a–z and 0–9 as "_". */
export function resultTableName(
  source: string | null | undefined,
  command: string | null | undefined,
): string {
  const name = `${source ?? ""}_${command ?? ""}`
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
  return name || "result";
}
