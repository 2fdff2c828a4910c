// The texts of a column-type check: what a change would blank, round or strip before it is made.
import type { ColumnType } from "../../domain/columns";
import { formatInteger } from "../../domain/format";

export const RETYPE_LABELS: Record<ColumnType, string> = {
  string: "Text",
  integer: "Whole number",
  decimal: "Number",
  currency: "Currency",
  date: "Date",
  datetime: "Date and time",
  time: "Time of day",
  boolean: "True / false",
};

export interface TypeCheck {
  invalidCount: number;
  examples: unknown[];
  preview: unknown[];
  roundedCount: number;
  leadingZeroCount: number;
}

const quoted = (v: unknown) => `"${String(v)}"`;

export function checkLines(check: TypeCheck, type: ColumnType): string[] {
  const lines: string[] = [];
  const label = RETYPE_LABELS[type].toLowerCase();
  if (check.invalidCount > 0) {
    const eg = check.examples.length > 0 ? `, e.g. ${check.examples.map(quoted).join(", ")}` : "";
    lines.push(`${formatInteger(check.invalidCount)} values can't become ${label} and will be blank${eg}.`);
  }
  if (check.roundedCount > 0)
    lines.push(`${formatInteger(check.roundedCount)} values have more than 2 decimals and will be rounded.`);
  if (check.leadingZeroCount > 0)
    lines.push(`${formatInteger(check.leadingZeroCount)} values like "007" will lose their leading zeros.`);
  return lines.length > 0 ? lines : ["Every value converts."];
}

/** The check's preview pairs as "before → after", an empty after shown as "(blank)". */
export function previewText(preview: unknown[]): string {
  return preview
    .map((p) => {
      const [before, after] = Array.isArray(p)
        ? p
        : [(p as { before?: unknown }).before, (p as { after?: unknown }).after];
      const a = after === null || after === undefined || after === "" ? "(blank)" : String(after);
      return `${String(before ?? "")} → ${a}`;
    })
    .join("   ");
}

/** Why a new column name is refused, or undefined when it may be sent (null: nothing to send). */
export function renameIssue(from: string, to: string, names: string[]): string | null | undefined {
  const t = to.trim();
  if (t === from) return null;
  if (t === "") return "Column name cannot be empty";
  if (names.some((n) => n !== from && n.toLowerCase() === t.toLowerCase()))
    return `A column named '${t}' already exists`;
  return undefined;
}
