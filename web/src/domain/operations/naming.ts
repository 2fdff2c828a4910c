// How names are written into command text: columns as plain words or in square brackets, tables in
// double quotes, output tables as slugs.
import { LANGUAGE_WORDS } from "../commandWords";

// A column named like a word the command language reads as a keyword (whole word, any letter case),
// or like a word the expression reader gives a meaning of its own, must be bracketed, or "Year"
// would be read as the unit YEARS and "Total" as the TOTAL command.
const KEYWORDS = LANGUAGE_WORDS;

// The words CLEAN reads as its own options; bracketed in a CLEAN column list whatever else holds.
const CLEAN_WORDS = new Set([
  "ALL",
  "ON",
  "REMOVE",
  "TRIM",
  "NUMERIC",
  "AUGMENT",
  "IF",
  "WHILE",
  "FIRST",
  "NEXT",
  "TO",
  "OPEN",
  "APPEND",
]);

const PLAIN = /^[A-Za-z_][A-Za-z0-9_]*$/;

export const isPlainIdentifier = (name: string) => PLAIN.test(name);
export const isKeyword = (word: string) => KEYWORDS.has(word.toUpperCase());

/** A column as the command language reads it: a plain word as it is, anything else in brackets. */
export function fieldRef(name: string): string {
  return isPlainIdentifier(name) && !isKeyword(name) ? name : `[${name}]`;
}

/** A column of a CLEAN column list. */
export function cleanFieldRef(name: string): string {
  return isPlainIdentifier(name) && !isKeyword(name) && !CLEAN_WORDS.has(name.toUpperCase())
    ? name
    : `[${name}]`;
}

/**
 * Whether `fieldRef` of the name reads back as exactly the name: a bracketed name cannot hold "]"
 * and loses the white space around it, and a line break would end the command.
 */
export function isWritableColumnName(name: string): boolean {
  if (isPlainIdentifier(name) && !isKeyword(name)) return true;
  return name.length > 0 && !/[\]\r\n]/.test(name) && name.trim() === name;
}

/** A table name in double quotes, inner double quotes doubled. */
export function tableRef(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

export function tableNameSlug(name: string): string {
  const slug = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
  if (slug === "") return "table";
  return /^[0-9]/.test(slug) ? `_${slug}` : slug;
}

/** A number as command text: plain decimal, no exponent; undefined when it is not finite. */
export function numberText(value: number | undefined): string | undefined {
  if (value === undefined || !Number.isFinite(value)) return undefined;
  if (Object.is(value, -0)) return "0";
  const text = String(value);
  if (!/e/i.test(text)) return text;
  // Beyond the plain range String() switches to exponent form; write every digit out.
  const negative = value < 0;
  const [mantissa, exp] = Math.abs(value).toExponential().split("e");
  const digits = mantissa.replace(".", "");
  const point = (mantissa.indexOf(".") === -1 ? mantissa.length : mantissa.indexOf(".")) + Number(exp);
  let out: string;
  if (point <= 0) out = `0.${"0".repeat(-point)}${digits}`;
  else if (point >= digits.length) out = digits + "0".repeat(point - digits.length);
  else out = `${digits.slice(0, point)}.${digits.slice(point)}`;
  return negative ? `-${out}` : out;
}

/** A computed column's name: as it is when a plain identifier, else in brackets. */
export function computedFieldName(name: string): string {
  return isPlainIdentifier(name) ? name : `[${name}]`;
}

const oneLine = (text: string) => text.replace(/\s*[\r\n]+\s*/g, " ").trim();

/**
 * DEFINE FIELD text of a computed column (without its output target). Without conditions one line;
 * with them, one "{value} IF {test}" line each and the expression as the default last line.
 * Undefined when the name, the expression (without conditions), or any value or test is empty.
 */
export function defineFieldText(config: {
  name: string;
  expression: string;
  conditions?: { value: string; test: string }[];
}): string | undefined {
  const name = oneLine(config.name ?? "");
  if (!name || /[\]]/.test(name)) return undefined;
  const field = computedFieldName(name);
  const expression = oneLine(config.expression ?? "");
  const conditions = (config.conditions ?? []).map((c) => ({
    value: oneLine(c.value ?? ""),
    test: oneLine(c.test ?? ""),
  }));
  if (conditions.length === 0) return expression ? `DEFINE FIELD ${field} COMPUTED ${expression}` : undefined;
  if (conditions.some((c) => !c.value || !c.test)) return undefined;
  const lines = [`DEFINE FIELD ${field} COMPUTED`, ...conditions.map((c) => `${c.value} IF ${c.test}`)];
  if (expression) lines.push(expression);
  return lines.join("\n");
}
