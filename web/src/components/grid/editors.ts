// The rules of the condition editor and the sort-key editor, kept apart from their controls.
import { type ColumnModel, comparableColumns } from "../../domain/columns";
import {
  COMPARISON_OPERATORS,
  type FilterGroup,
  type FilterRule,
  isFilterGroup,
  NO_VALUE_OPERATORS,
  type Operator,
  operatorsForType,
  type SortKey,
} from "../../domain/filters";

export const TAKES_LIST: readonly Operator[] = ["in", "notIn", "between"];
export const MAX_GROUP_DEPTH = 2;

/** A new condition: the first column with its type's first operator. */
export function newCondition(columns: ColumnModel[]): FilterRule {
  const first = columns[0];
  if (!first) return { column: "", operator: "eq" };
  return { column: first.name, operator: operatorsForType(first.type)[0] };
}

/** A nested group: the other logic than its parent, holding one new condition. */
export const newGroup = (parent: FilterGroup, columns: ColumnModel[]): FilterGroup => ({
  logic: parent.logic === "and" ? "or" : "and",
  conditions: [newCondition(columns)],
});

/** Another column keeps the operator when its type allows it; the values always start afresh. */
export function changeColumn(rule: FilterRule, column: ColumnModel): FilterRule {
  const allowed = operatorsForType(column.type);
  return { column: column.name, operator: allowed.includes(rule.operator) ? rule.operator : allowed[0] };
}

/**
 * Another operator keeps the value, except that a value-less operator drops it and a list operator
 * starts from the old list. A compared column stays while the operator still compares.
 */
export function changeOperator(rule: FilterRule, operator: Operator): FilterRule {
  const next: FilterRule = { column: rule.column, operator };
  if (rule.valueColumn !== undefined && COMPARISON_OPERATORS.includes(operator)) {
    return { ...next, valueColumn: rule.valueColumn };
  }
  if (NO_VALUE_OPERATORS.includes(operator)) return next;
  if (TAKES_LIST.includes(operator)) return { ...next, values: rule.values ?? [] };
  return rule.value !== undefined ? { ...next, value: rule.value } : next;
}

/** Whether the rule may compare with another column: a comparison operator and a column of its kind. */
export function canCompare(rule: FilterRule, columns: ColumnModel[]): boolean {
  const column = columns.find((c) => c.name === rule.column);
  return (
    !!column && COMPARISON_OPERATORS.includes(rule.operator) && comparableColumns(column, columns).length > 0
  );
}

/** "a, b , ,c" as a list: split on commas, trimmed, empty items dropped. */
export const splitList = (text: string): string[] =>
  text
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");

/** The group with one entry replaced or (undefined) removed; nested groups left empty disappear. */
export function replaceEntry(
  group: FilterGroup,
  index: number,
  entry: FilterRule | FilterGroup | undefined,
): FilterGroup {
  const conditions = [...group.conditions];
  if (entry === undefined || (isFilterGroup(entry) && entry.conditions.length === 0))
    conditions.splice(index, 1);
  else conditions[index] = entry;
  return { ...group, conditions };
}

// ---- sort keys --------------------------------------------------------------------------------

export function addSortKey(keys: SortKey[], columns: ColumnModel[]): SortKey[] {
  const free = columns.find((c) => !keys.some((k) => k.column === c.name));
  return free ? [...keys, { column: free.name, direction: "asc" }] : keys;
}

/** The list with an item swapped with its neighbour; the same list at either end. */
export function swapNeighbour<T>(items: T[], index: number, by: -1 | 1): T[] {
  const to = index + by;
  if (to < 0 || to >= items.length) return items;
  const next = [...items];
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

export const moveSortKey = swapNeighbour<SortKey>;
