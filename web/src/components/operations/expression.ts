// The expression editor's functions, suggestions and insertion rules.
import type { ColumnModel } from "../../domain/columns";
import { fieldRef } from "../../domain/operations/naming";

export interface ExpressionFunction {
  template: string;
  help: string;
}

export const EXPRESSION_FUNCTIONS: ExpressionFunction[] = [
  { template: "ROUND(number)", help: "Round to a whole number" },
  { template: "DEC(number, 2)", help: "Round to the given decimals" },
  { template: "ABS(number)", help: "Value without its sign" },
  { template: "MOD(number, divisor)", help: "Remainder after dividing: MOD(7, 3) is 1" },
  { template: "MAXIMUM(a, b)", help: "The larger of two values" },
  { template: "MINIMUM(a, b)", help: "The smaller of two values" },
  { template: "VALUE(text, 2)", help: "Text to a number" },
  { template: "STRING(number)", help: "Number to text" },
  { template: "UPPER(text)", help: "Text in capitals" },
  { template: "LOWER(text)", help: "Text in lower case" },
  { template: "ALLTRIM(text)", help: "Text without surrounding spaces" },
  { template: "SUBSTR(text, 1, 3)", help: "Part of a text" },
  { template: "LENGTH(text)", help: "Number of characters" },
  { template: "YEAR(date)", help: "Year of a date" },
  { template: "MONTH(date)", help: "Month of a date" },
  { template: "DAY(date)", help: "Day of a date" },
  { template: "DOW(date)", help: "Day of the week: 1 = Sunday … 7 = Saturday" },
  { template: "HOUR(time)", help: "Hour of a date-time or time (0–23)" },
  { template: "MINUTE(time)", help: "Minute of a date-time or time" },
  { template: "SECOND(time)", help: "Second of a date-time or time" },
  { template: "CTOT(text)", help: "Text or a day fraction to a time (6:42 PM or 0.75)" },
  { template: "BETWEEN(value, low, high)", help: "True if value is in the range" },
  { template: "MATCH(value, a, b)", help: "True if value is one of the others" },
  { template: "ISBLANK(text)", help: "True if empty" },
];

export const EXPRESSION_OPERATORS = [
  { text: "+", help: "Add, or join text" },
  { text: "-", help: "Subtract, or days from a date" },
  { text: "*", help: "Multiply" },
  { text: "/", help: "Divide, ÷ 0 gives a blank" },
];

/** The word the cursor is in: an open bracketed name, or an identifier; none inside a quoted text. */
export function wordBeforeCursor(
  text: string,
  cursor: number,
): { word: string; start: number; bracket: boolean } | undefined {
  const before = text.slice(0, cursor);
  if (((before.match(/"/g) ?? []).length & 1) === 1) return undefined;
  const open = before.lastIndexOf("[");
  if (open >= 0 && before.indexOf("]", open) < 0)
    return { word: before.slice(open), start: open, bracket: true };
  const m = /[A-Za-z_][A-Za-z0-9_]*$/.exec(before);
  if (!m) return undefined;
  // A run that starts with digits is no name: "2abc" offers nothing.
  const start = m.index;
  if (start > 0 && /[0-9]/.test(before[start - 1])) return undefined;
  return { word: m[0], start, bracket: false };
}

export interface Suggestion {
  label: string;
  detail: string;
  insert: string;
}

export function expressionSuggestions(
  text: string,
  cursor: number,
  columns: readonly Pick<ColumnModel, "name" | "label" | "type">[],
  hasSelection = false,
): { suggestions: Suggestion[]; start: number } {
  const none = { suggestions: [], start: cursor };
  if (hasSelection) return none;
  const at = wordBeforeCursor(text, cursor);
  if (!at) return none;
  const needle = (at.bracket ? at.word.slice(1) : at.word).toLowerCase();
  const starts: Suggestion[] = [];
  const contains: Suggestion[] = [];
  for (const c of columns) {
    const name = c.name.toLowerCase();
    const label = (c.label || c.name).toLowerCase();
    const s = { label: c.label || c.name, detail: c.type, insert: fieldRef(c.name) };
    if (name.startsWith(needle) || label.startsWith(needle)) starts.push(s);
    else if (name.includes(needle) || label.includes(needle)) contains.push(s);
  }
  const functions = at.bracket
    ? []
    : EXPRESSION_FUNCTIONS.filter((f) => f.template.toLowerCase().startsWith(needle)).map((f) => ({
        label: f.template,
        detail: f.help,
        insert: `${f.template.slice(0, f.template.indexOf("("))}(`,
      }));
  const suggestions = [...starts, ...contains, ...functions].slice(0, 8);
  if (suggestions.length === 1 && suggestions[0].insert === at.word) return none;
  return { suggestions, start: at.start };
}

/** Puts text at the cursor, with a space first unless the text before ends in white space or "(". */
export function insertAtCursor(
  text: string,
  cursor: number,
  insert: string,
): { text: string; cursor: number } {
  const before = text.slice(0, cursor);
  const spaced = before === "" || /[\s(]$/.test(before) ? insert : ` ${insert}`;
  return { text: before + spaced + text.slice(cursor), cursor: cursor + spaced.length };
}

/** Replaces the word the suggestion was made for. */
export function applySuggestion(
  text: string,
  cursor: number,
  start: number,
  insert: string,
): { text: string; cursor: number } {
  return { text: text.slice(0, start) + insert + text.slice(cursor), cursor: start + insert.length };
}
