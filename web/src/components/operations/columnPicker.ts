// The column picker's rules: a value lists the chosen column names, or is absent for all of them.
import type { ColumnModel } from "../../domain/columns";
import { formatInteger } from "../../domain/format";

type Named = Pick<ColumnModel, "name" | "label">;

const holdsAll = (value: readonly string[], columns: readonly Named[]) =>
  columns.every((c) => value.includes(c.name));

/** "All {n} columns", "No columns" or "{k} of {n} columns", each count with its own plural. */
export function pickerButtonText(value: readonly string[] | undefined, columns: readonly Named[]): string {
  const n = columns.length;
  const all = `${formatInteger(n)} ${n === 1 ? "column" : "columns"}`;
  if (value === undefined || holdsAll(value, columns)) return `All ${all}`;
  const k = columns.filter((c) => value.includes(c.name)).length;
  if (k === 0) return "No columns";
  return `${formatInteger(k)} of ${all}`;
}

/** Ticks or unticks a column, keeping the table's column order; every column ticked reads as all. */
export function togglePicked(
  value: readonly string[] | undefined,
  columns: readonly Named[],
  name: string,
): string[] | undefined {
  const current = new Set(value ?? columns.map((c) => c.name));
  if (current.has(name)) current.delete(name);
  else current.add(name);
  const next = columns.filter((c) => current.has(c.name)).map((c) => c.name);
  return holdsAll(next, columns) ? undefined : next;
}

/** The chips under the button: up to six labels, then "+{n} more". */
export function pickedChips(
  value: readonly string[] | undefined,
  columns: readonly Named[],
): { labels: string[]; more?: string } {
  const chosen = value === undefined ? [...columns] : columns.filter((c) => value.includes(c.name));
  const labels = chosen.slice(0, 6).map((c) => c.label || c.name);
  return chosen.length > 6 ? { labels, more: `+${formatInteger(chosen.length - 6)} more` } : { labels };
}

export function findColumns<C extends Named>(columns: readonly C[], text: string): C[] {
  const t = text.trim().toLowerCase();
  return t === "" ? [...columns] : columns.filter((c) => (c.label || c.name).toLowerCase().includes(t));
}

/** Forms that need a list read "absent" as every offered column. */
export const pickedNames = (value: readonly string[] | undefined, columns: readonly Named[]): string[] =>
  value === undefined
    ? columns.map((c) => c.name)
    : columns.filter((c) => value.includes(c.name)).map((c) => c.name);
