// Reads one line of a script's text view back into a typed step, against the table the step reads.
// A line either becomes an operation that passes the operation's own checks, or one message that
// says what to fix; nothing is guessed.
import { isIdLike, isNumericType } from "../columns";
import { defaultConfiguration } from "./defaults";
import { tableNameSlug } from "./naming";
import { parsePivotText } from "./pivot";
import {
  type InputColumn,
  type InputTable,
  type OperationOutput,
  type OperationRecord,
  type OperationType,
  SAMPLE_METHODS,
  STATISTICS_METRICS,
} from "./types";
import { operationIssues } from "./validate";

export type LineParse = { operation: OperationRecord } | { error: string };

class LineError extends Error {}
const fail = (message: string): never => {
  throw new LineError(message);
};

const BIND_FIRST = "Bind an input table to this step before editing it as text.";
const BUILDER_ONLY = new Set(["EXTRACT", "QUERY", "CLASSIFY", "JOIN", "COMPARE", "CONSOLIDATE"]);
const KNOWN = new Set([
  "SORT",
  "SAMPLE",
  "STATISTICS",
  "SUMMARIZE",
  "DUPLICATES",
  "SEQUENCE",
  "GAPS",
  "AGE",
  "STRATIFY",
  "BENFORD",
  "CLEAN",
  "TRANSPOSE",
  "PIVOT",
  "COMPUTE",
  "DEFINE",
]);

const builderOnly = (word: string) =>
  `"${word}" isn't editable as text yet — it has a filter condition and/or multiple tables, which the text editor doesn't parse yet. Use the visual builder for this step.`;

// ---- columns ----------------------------------------------------------------------------------

const unbracket = (text: string) => {
  const t = text.trim();
  return t.startsWith("[") && t.endsWith("]") ? t.slice(1, -1) : t;
};

/** A column by its stored name, else by the label the text view writes, ignoring case. */
function lookup(table: InputTable, text: string): InputColumn | undefined {
  const wanted = unbracket(text).toLowerCase();
  return (
    table.columns.find((c) => c.name.toLowerCase() === wanted) ??
    table.columns.find((c) => (c.label ?? "").toLowerCase() === wanted)
  );
}

type ColumnTest = [test: (c: InputColumn) => boolean, what: string];

const isDateLike = (c: InputColumn) => c.type === "date" || c.type === "datetime";
const NUMERIC: ColumnTest = [(c) => isNumericType(c.type), "numeric"];
const A_NUMERIC: ColumnTest = [(c) => isNumericType(c.type), "a numeric column"];
const A_DATE: ColumnTest = [isDateLike, "a date column"];
const NUMERIC_OR_DATE: ColumnTest = [(c) => isNumericType(c.type) || isDateLike(c), "numeric or date"];
const KEY_LIKE: ColumnTest = [
  (c) => isIdLike({ name: c.name, label: c.label ?? c.name }) || isDateLike(c),
  "an id, numeric, date or text column",
];
const GAPS_COLUMN: ColumnTest = [
  (c) => c.type === "integer" || c.type === "string" || isDateLike(c),
  "an integer, text or date column",
];
const DATE_OR_DATETIME: ColumnTest = [isDateLike, "a date or date-time column"];

function column(table: InputTable, text: string, check?: ColumnTest): string {
  const found = lookup(table, text);
  if (!found) return fail(`Unknown column "${unbracket(text)}"`);
  if (check && !check[0](found)) fail(`"${found.label || found.name}" isn't ${check[1]}`);
  return found.name;
}

/** A comma-separated list: items trimmed, empty items dropped. */
const items = (text: string | undefined) =>
  (text ?? "")
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");

const columns = (table: InputTable, text: string | undefined, check?: ColumnTest) =>
  items(text).map((c) => column(table, c, check));

const isWholeText = (t: string | undefined): t is string => t !== undefined && /^\d+$/.test(t);

// ---- the commands ----------------------------------------------------------------------------

/** What a line says: its type and the configuration keys it sets (undefined removes a key). */
interface Read {
  type: OperationType;
  fields: Record<string, unknown>;
}

const expected = (form: string) => `Expected "${form}"`;

function readSort(args: string, t: InputTable): Read {
  const m = /^ON(?:\s+([\s\S]*))?$/i.exec(args);
  if (!m) fail(expected("SORT ON <column> ↑|↓[, ...]"));
  const keys = items(m![1]).map((key) => {
    const k = /^(.*\S)\s*([↑↓])$/.exec(key);
    if (!k) return fail(`Expected "<column> ↑" or "<column> ↓", got "${key}"`);
    return { column: column(t, k[1]), direction: k[2] === "↓" ? "desc" : "asc" };
  });
  if (keys.length === 0) fail("Add at least one sort key");
  return { type: "sort", fields: { keys } };
}

function readSample(args: string): Read {
  const method = SAMPLE_METHODS.find((m) => m.toUpperCase() === args.toUpperCase());
  if (!method) {
    const names = SAMPLE_METHODS.map((m) => m.toUpperCase()).join(", ");
    fail(`Unknown sample method "${args}" (expected one of ${names})`);
  }
  return { type: "sample", fields: { method } };
}

function readStatistics(args: string, t: InputTable): Read {
  const m = /^ON(?:\s+([^(]*?))?\s*(?:\(([^)]*)\))?$/i.exec(args);
  if (!m) fail(expected("STATISTICS ON <column>[, ...] [(<metric>, ...)]"));
  const cols = columns(t, m![1], NUMERIC_OR_DATE);
  if (cols.length === 0) fail("Choose at least one column");
  const fields: Record<string, unknown> = { columns: cols };
  if (m![2] !== undefined) {
    const metrics = items(m![2]).map((name) => {
      const metric = STATISTICS_METRICS.find((x) => x.toLowerCase() === name.toLowerCase());
      return metric ?? fail(`Unknown metric "${name}" (expected one of ${STATISTICS_METRICS.join(", ")})`);
    });
    if (metrics.length === 0) fail("Choose at least one metric");
    fields.metrics = metrics;
  }
  return { type: "statistics", fields };
}

function readSummarize(args: string, t: InputTable): Read {
  const m = /^ON(?:\s+([\s\S]*?))?\s+SUBTOTAL(?:\s+([\s\S]*))?$/i.exec(args);
  if (!m) fail(expected("SUMMARIZE ON <column>[, ...] SUBTOTAL <column>[, ...]"));
  const groupBy = columns(t, m![1]);
  if (groupBy.length === 0) fail("Group by at least one column");
  const rest = (m![2] ?? "").trim();
  const subtotal = /^no columns$/i.test(rest) ? [] : columns(t, rest, NUMERIC);
  return { type: "summarize", fields: { groupBy, subtotal } };
}

function readDuplicates(args: string, t: InputTable): Read {
  // The command's own ending (OTHER ALL ADDGROUP) lists every duplicate too, so a line copied from
  // the command text reads the same.
  const m = /^ON(?:\s+([\s\S]*?))?(\s+(?:LIST\s+ALL|OTHER\s+ALL\s+ADDGROUP))?$/i.exec(args);
  if (!m) fail(expected("DUPLICATES ON <column>[, ...] [LIST ALL]"));
  const keys = columns(t, m![1]);
  if (keys.length === 0) fail("Choose at least one key column");
  return { type: "duplicates", fields: { keys, listAll: m![2] !== undefined } };
}

function readSequence(args: string, t: InputTable): Read {
  const wrong = expected("SEQUENCE ON <column> [WITH DATE <column>]");
  if (/\bORDER\b/i.test(args)) {
    const m = /^ON\s+([\s\S]+?)\s+ORDER\s+([\s\S]+)$/i.exec(args);
    if (!m) return fail(wrong);
    const dateColumn = column(t, m[1], A_DATE);
    const include = /INCLUDE\(\s*(\[[^\]]*\]|[^,)\s]+)/i.exec(m[2]);
    const referenceColumn = column(t, include ? include[1] : m[2], KEY_LIKE);
    return { type: "suspiciousDateOrder", fields: { referenceColumn, dateColumn } };
  }
  const m = /^ON\s+([\s\S]+?)(?:\s+WITH\s+DATE\s+([\s\S]+))?$/i.exec(args);
  if (!m) return fail(wrong);
  const referenceColumn = column(t, m[1], KEY_LIKE);
  const dateColumn = m[2] !== undefined ? column(t, m[2], A_DATE) : undefined;
  return { type: "sequence", fields: { referenceColumn, dateColumn } };
}

const GAPS_FIELD =
  /^(?:VALUE\(\s*INCLUDE\(\s*(\[[^\]]*\]|"(?:[^"]|"")*")\s*,\s*"0123456789"\s*\)\s*,\s*0\s*\)|(\[[^\]]*\])|("(?:[^"]|"")*"))/i;

function readGaps(args: string, t: InputTable): Read {
  if (/\bEVERY\b/i.test(args)) return readFrequencyCheck(args, t);
  const wrong = expected("GAPS ON <column>");
  const on = /^ON\s+([\s\S]+)$/i.exec(args);
  if (!on || /\s(IF|WHILE|FIRST|NEXT)\s/i.test(args)) return fail(wrong);
  // The line the text view writes for a gaps step is its command line: the column bracketed (or,
  // for a text column, inside VALUE(INCLUDE(...))), then D, PRESORT and MISSING.
  let name: string;
  let rest: string;
  const f = GAPS_FIELD.exec(on[1]);
  if (f) {
    const ref = f[1] ?? f[2] ?? f[3];
    name = ref.startsWith('"') ? ref.slice(1, -1).replace(/""/g, '"') : unbracket(ref);
    rest = on[1].slice(f[0].length);
  } else {
    const plain = /^([\s\S]+?)((?:\s+(?:D|PRESORT|MISSING\s+\S+))*)$/i.exec(on[1])!;
    name = plain[1];
    rest = plain[2];
  }
  const fields: Record<string, unknown> = {};
  const words = rest.trim() === "" ? [] : rest.trim().split(/\s+/);
  for (let i = 0; i < words.length; i++) {
    const w = words[i].toUpperCase();
    if (w === "D") fields.descending = true;
    else if (w === "PRESORT") fields.presort = true;
    else if (w === "MISSING" && isWholeText(words[i + 1])) {
      fields.missingAs = "items";
      fields.maxItems = Number(words[++i]);
    } else return fail(wrong);
  }
  fields.column = column(t, name, GAPS_COLUMN);
  return { type: "gaps", fields };
}

function validDate(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return d.toISOString().slice(0, 10) === text;
}

function readAge(args: string, t: InputTable): Read {
  const m = /^ON\s+([\s\S]+?)\s+CUTOFF\s+(\S+)\s+INTERVALS?\s+([\s\S]+)$/i.exec(args);
  if (!m) return fail(expected("AGE ON <column> CUTOFF <date> INTERVALS <n>[,<n>...]"));
  const dateColumn = column(t, m[1], A_DATE);
  if (!validDate(m[2])) fail(`"${m[2]}" isn't a valid date (expected YYYY-MM-DD)`);
  const bounds = m[3].trim();
  const intervals = items(bounds).map((b) =>
    /^\d+(\.\d+)?$/.test(b) && Number(b) > 0
      ? Number(b)
      : fail(`Interval boundaries must be positive numbers: "${bounds}"`),
  );
  if (intervals.some((n, i) => i > 0 && n <= intervals[i - 1]))
    fail("Interval boundaries must be strictly increasing");
  return { type: "age", fields: { dateColumn, cutoffDate: m[2], intervals } };
}

function readStratify(args: string, t: InputTable): Read {
  const m = /^ON\s+([\s\S]+?)(?:\s+MIN\s+(\S+)\s+MAX\s+(\S+))?\s+INTERVALS\s+(\S+)$/i.exec(args);
  if (!m) return fail(expected("STRATIFY ON <column> [MIN <n> MAX <n>] INTERVALS <n>"));
  const col = column(t, m[1], A_NUMERIC);
  const n = Number(m[4]);
  if (!isWholeText(m[4]) || n < 2 || n > 50) fail("Number of bands must be an integer between 2 and 50");
  const bound = (text: string | undefined) => {
    if (text === undefined || /^auto$/i.test(text)) return undefined;
    const v = Number(text);
    return text.trim() !== "" && Number.isFinite(v) ? v : fail(`"${text}" isn't a valid number`);
  };
  const min = bound(m[2]);
  const max = bound(m[3]);
  if (min !== undefined && max !== undefined && min >= max) fail("Max must be greater than min");
  return { type: "stratify", fields: { column: col, min, max, intervals: n } };
}

function readBenford(args: string, t: InputTable): Read {
  if (/\bIF\b/i.test(args)) fail("Edit Benford's condition in the builder");
  const m = /^ON\s+([\s\S]+?)(?:\s+LEADING\s+(\S+))?(\s+BOUNDS)?$/i.exec(args);
  if (!m) return fail(expected("BENFORD ON <column> [LEADING <n>] [BOUNDS]"));
  const col = column(t, m[1], A_NUMERIC);
  const leading = m[2] === undefined ? 1 : Number(m[2]);
  if (m[2] !== undefined && (!isWholeText(m[2]) || leading < 1 || leading > 6))
    fail("LEADING must be a whole number from 1 to 6");
  return { type: "benford", fields: { column: col, leading, bounds: m[3] !== undefined } };
}

const CLEAN_EXPECTED = expected('CLEAN ON <columns | ALL> [REMOVE "text", …] [TRIM] [NUMERIC] [AUGMENT]');
const CLEAN_STOPS = new Set(["REMOVE", "TRIM", "NUMERIC", "AUGMENT", "FIRST"]);

function readClean(args: string, t: InputTable): Read {
  const tokens = args.match(/"(?:[^"]|"")*"?|\[[^\]]*\]?|,|[^\s,"[]+/g) ?? [];
  const upper = (i: number) => (tokens[i] ?? "").toUpperCase();
  if (tokens.some((_, i) => upper(i) === "IF" || upper(i) === "WHILE"))
    fail("Edit Clean's condition in the builder");
  let i = upper(0) === "ON" ? 1 : 0;
  let cols: string[] | undefined;
  if (upper(i) === "ALL") {
    cols = undefined;
    i++;
  } else {
    cols = [];
    for (; i < tokens.length && !CLEAN_STOPS.has(upper(i)); i++) {
      if (tokens[i] === ",") continue;
      if (tokens[i].startsWith('"')) fail(CLEAN_EXPECTED);
      cols.push(column(t, tokens[i]));
    }
    if (cols.length === 0) fail("Name the columns to clean, or ALL");
  }
  const fields: Record<string, unknown> = {
    columns: cols,
    remove: [],
    trim: false,
    numeric: false,
    augment: false,
    scope: undefined,
  };
  const quoted = (s: string | undefined) => s !== undefined && s.length >= 2 && /^"[\s\S]*"$/.test(s);
  for (; i < tokens.length; i++) {
    const w = upper(i);
    if (w === "TRIM") fields.trim = true;
    else if (w === "NUMERIC") fields.numeric = true;
    else if (w === "AUGMENT") fields.augment = true;
    else if (w === "FIRST") {
      const n = tokens[++i];
      if (!isWholeText(n) || Number(n) < 1) fail("FIRST must be a whole number of 1 or more");
      fields.scope = { first: Number(n) };
    } else if (w === "REMOVE") {
      const removeError = 'REMOVE takes quoted texts: REMOVE "TSh", ","';
      const texts: string[] = [];
      do {
        const s = tokens[++i];
        if (!quoted(s)) fail(removeError);
        texts.push(s!.slice(1, -1).replace(/""/g, '"'));
      } while (tokens[i + 1] === "," && ++i);
      fields.remove = texts;
    } else fail(CLEAN_EXPECTED);
  }
  return { type: "clean", fields };
}

function readTranspose(args: string): Read {
  if (args === "") return { type: "transpose", fields: { first: undefined } };
  const m = /^FIRST\s+(\S+)$/i.exec(args);
  if (!m) return fail(expected("TRANSPOSE [FIRST <n>]"));
  if (!isWholeText(m[1]) || Number(m[1]) < 1) fail("FIRST must be a whole number of 1 or more");
  return { type: "transpose", fields: { first: Number(m[1]) } };
}

function readPivot(args: string, t: InputTable): Read {
  const parsed = parsePivotText(args, t);
  if ("error" in parsed) return fail(parsed.error);
  return { type: "pivot", fields: { ...parsed.config, condition: undefined } };
}

function readCompute(args: string, t: InputTable, step: OperationRecord | undefined): Read {
  const m =
    /^PRINCIPAL\s+([\s\S]+?)\s+RATE\s+([\s\S]+?)\s+TERM\s+([\s\S]+?)(?:\s+UNIT\s+(MONTHS|YEARS))?(?:\s+METHOD\s+(STRAIGHT|REDUCING|BOTH))?(?:\s+KEY\s+([\s\S]+?))?(\s+SCHEDULE)?$/i.exec(
      args,
    );
  if (!m)
    return fail(
      expected(
        "COMPUTE PRINCIPAL <column|n> RATE <column|n> TERM <column|n> [UNIT MONTHS|YEARS] [METHOD STRAIGHT|REDUCING|BOTH] [KEY <column>] [SCHEDULE]",
      ),
    );
  const input = (text: string) => {
    const plain = text.trim().replace(/,/g, "").replace(/%$/, "");
    if (/^-?(\d+(\.\d*)?|\.\d+)$/.test(plain)) return { kind: "value", value: Number(plain) };
    return { kind: "field", column: column(t, text, A_NUMERIC) };
  };
  const fields: Record<string, unknown> = {
    principal: input(m[1]),
    rate: input(m[2]),
    term: input(m[3]),
    key: m[6] !== undefined ? column(t, m[6]) : undefined,
  };
  if (m[4]) fields.unit = m[4].toLowerCase();
  if (m[5]) fields.method = m[5].toLowerCase();
  const schedule = m[7] !== undefined;
  // A loan schedule step stays one; the SCHEDULE word is what makes it a schedule.
  if (schedule && step?.type === "schedule")
    return { type: "schedule", fields: { ...fields, schedule: undefined } };
  return { type: "compute", fields: { ...fields, schedule: schedule ? true : undefined } };
}

/** The position of the one blank-IF-blank outside quotes and brackets, or -1; -2 when there are more. */
function ifPosition(line: string): number {
  let found = -1;
  let quote: string | null = null;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quote) {
      if (c === quote) quote = null;
      continue;
    }
    if (c === '"' || c === "'") quote = c;
    else if (c === "[") quote = "]";
    else if (/\s/.test(c) && /^\sIF\s/i.test(line.slice(i, i + 4))) {
      if (found >= 0) return -2;
      found = i;
    }
  }
  return found;
}

function readDefine(args: string): Read {
  const wrong = expected("DEFINE FIELD <name> COMPUTED <expression>");
  const m = /^FIELD\s+(\[[^\]]*\]|\S+)\s+COMPUTED(?:\s+([\s\S]*))?$/i.exec(args);
  if (!m) return fail(wrong);
  const lines = (m[2] ?? "")
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (lines.length === 0) fail(wrong);
  const split = 'Write each conditional value on its own line: "High" IF Amount > 100000';
  const conditions: { value: string; test: string }[] = [];
  let expression = "";
  lines.forEach((raw, i) => {
    // Padded, so that a line that starts or ends with IF shows its empty side.
    const line = ` ${raw} `;
    const at = ifPosition(line);
    if (at === -1) {
      if (i !== lines.length - 1) fail("Only the last line of conditional values can be the default (no IF)");
      expression = raw;
      return;
    }
    if (at === -2) fail(split);
    const value = line.slice(0, at).trim();
    const test = line.slice(at + 4).trim();
    if (value === "" || test === "") fail(split);
    conditions.push({ value, test });
  });
  return {
    type: "computed",
    fields: { name: unbracket(m[1]), expression, conditions: conditions.length ? conditions : undefined },
  };
}

const FREQUENCY_EXPECTED = expected(
  "GAPS ON <date> EVERY <n> <DAY|WEEK|MONTH|QUARTER|YEAR> [BY <fields>] [EACH PERIOD | FIRST MISS | SUMMARY]",
);
const FREQUENCY_STOPS = new Set(["EACH", "FIRST", "SUMMARY", "PER", "IF"]);

function readFrequencyCheck(args: string, t: InputTable): Read {
  const tokens = args.match(/\[[^\]]*\]|\S+/g) ?? [];
  const upper = (i: number) => (tokens[i] ?? "").toUpperCase();
  if (tokens.some((_, i) => upper(i) === "IF"))
    fail(
      "A frequency check with a condition isn't editable as text yet. Use the visual builder for this step.",
    );
  if (upper(0) !== "ON" || tokens.length < 5 || upper(2) !== "EVERY") fail(FREQUENCY_EXPECTED);
  const every = tokens[3];
  const unit = /^(DAY|WEEK|MONTH|QUARTER|YEAR)S?$/i.exec(tokens[4]);
  if (!/^-?\d+$/.test(every) || !unit) fail(FREQUENCY_EXPECTED);
  let i = 5;
  const by: string[] = [];
  if (upper(i) === "BY") {
    for (i++; i < tokens.length && !FREQUENCY_STOPS.has(upper(i)); i++) by.push(tokens[i]);
    if (by.length === 0) fail(FREQUENCY_EXPECTED);
  }
  let show = "runs";
  if (upper(i) === "EACH" && upper(i + 1) === "PERIOD") [show, i] = ["periods", i + 2];
  else if (upper(i) === "FIRST" && upper(i + 1) === "MISS") [show, i] = ["firstMiss", i + 2];
  else if (upper(i) === "SUMMARY") [show, i] = ["summary", i + 1];
  let per: string[] | undefined;
  if (upper(i) === "PER") {
    per = tokens.slice(i + 1);
    i = tokens.length;
  }
  if (i < tokens.length) fail(FREQUENCY_EXPECTED);
  const dateColumn = column(t, tokens[1], DATE_OR_DATETIME);
  if (Number(every) < 1) fail("EVERY needs at least 1 period");
  const groups = by.map((f) => column(t, f));
  const fields: Record<string, unknown> = {
    dateColumn,
    every: Number(every),
    unit: unit![1].toLowerCase(),
    groupBy: groups,
    show,
    typeColumn: undefined,
    firstPerType: undefined,
    firstMissOnly: undefined,
    condition: undefined,
  };
  if (per !== undefined) {
    if (show !== "firstMiss") fail("PER needs FIRST MISS");
    if (per.length !== 1) fail("The builder takes one type column after PER");
    const type = column(t, per[0]);
    if (!groups.includes(type)) fail(`PER fields must also be BY fields; add ${unbracket(per[0])} to BY`);
    fields.groupBy = groups.filter((g) => g !== type);
    fields.typeColumn = type;
    fields.firstPerType = true;
  }
  return { type: "frequencyCheck", fields };
}

/** The simple extracts a line can say: every record, or some fields, without a condition or scope. */
function readExtract(args: string, t: InputTable): Read | undefined {
  if (/^RECORD$/i.test(args))
    return {
      type: "extract",
      fields: { mode: "records", columns: undefined, condition: undefined, scope: undefined },
    };
  const m = /^FIELDS\s+([\s\S]+)$/i.exec(args);
  if (!m || /\b(IF|WHILE|FIRST|NEXT)\b/i.test(m[1])) return undefined;
  return {
    type: "extract",
    fields: { mode: "fields", columns: columns(t, m[1]), condition: undefined, scope: undefined },
  };
}

// ---- the line --------------------------------------------------------------------------------

const TO_CLAUSE = /\s+TO\s+"([^"]*)"\s*$/i;

function read(word: string, args: string, t: InputTable | undefined, step?: OperationRecord): Read {
  if (word === "EXTRACT" && t) {
    const extract = readExtract(args, t);
    if (extract) return extract;
  }
  if (!KNOWN.has(word)) return fail(BUILDER_ONLY.has(word) ? builderOnly(word) : `Unknown command "${word}"`);
  if (word === "SAMPLE") return readSample(args);
  if (!t) return fail(BIND_FIRST);
  switch (word) {
    case "SORT":
      return readSort(args, t);
    case "STATISTICS":
      return readStatistics(args, t);
    case "SUMMARIZE":
      return readSummarize(args, t);
    case "DUPLICATES":
      return readDuplicates(args, t);
    case "SEQUENCE":
      return readSequence(args, t);
    case "GAPS":
      return readGaps(args, t);
    case "AGE":
      return readAge(args, t);
    case "STRATIFY":
      return readStratify(args, t);
    case "BENFORD":
      return readBenford(args, t);
    case "CLEAN":
      return readClean(args, t);
    case "TRANSPOSE":
      return readTranspose(args);
    case "PIVOT":
      return readPivot(args, t);
    case "COMPUTE":
      return readCompute(args, t, step);
    default:
      return readDefine(args);
  }
}

/** The output a TO clause names; a name that writes the same table keeps the step's own spelling. */
function outputFor(step: OperationRecord | undefined, name: string): OperationOutput {
  const own = step?.output;
  const same = own?.name !== undefined && tableNameSlug(own.name) === tableNameSlug(name);
  return { ...own, type: "table", name: same ? own!.name : name };
}

/**
 * Reads a text-view line as an operation on the table `t`. `step` is the operation the line
 * replaces, whose configuration a line of the same type keeps for what it doesn't say.
 */
export function parseStepLine(line: string, t: InputTable | undefined, step?: OperationRecord): LineParse {
  try {
    let text = line.trim();
    if (text === "") fail("Empty line");
    let outputName: string | undefined;
    const to = TO_CLAUSE.exec(text);
    if (to) {
      outputName = to[1];
      text = text.slice(0, to.index).trimEnd();
    }
    const space = text.search(/\s/);
    const word = (space < 0 ? text : text.slice(0, space)).toUpperCase();
    const args = space < 0 ? "" : text.slice(space).trim();
    const { type, fields } = read(word, args, t, step);

    const base: Record<string, unknown> =
      step && step.type === type ? { ...step.configuration } : { ...defaultConfiguration(type) };
    const configuration = { ...base, ...fields };
    for (const key of Object.keys(configuration))
      if (configuration[key] === undefined) delete configuration[key];
    const output = outputName !== undefined ? outputFor(step, outputName) : step?.output;
    const operation = { ...(step ?? { inputTableIds: [] }), type, configuration } as OperationRecord;
    if (output) operation.output = output;
    else delete operation.output;
    // The line is checked before it is bound, so the number of inputs is not its concern.
    const issues = operationIssues(operation, [t]).filter((i) => i.path[0] !== "inputTableIds");
    if (issues.length > 0) fail(issues[0].message || "Invalid configuration");
    return { operation };
  } catch (e) {
    if (e instanceof LineError) return { error: e.message };
    throw e;
  }
}
