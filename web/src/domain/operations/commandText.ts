// The runnable command text of an operation. A writer either writes the whole text or none at all:
// a half-written command could run and answer something the user did not ask for.
import { isNumericType } from "../columns";
import {
  type FilterGroup,
  type FilterRule,
  filterExpression,
  filterText,
  sortKeyList,
  sortText,
} from "../filters";
import { formatInteger } from "../format";
import {
  cleanFieldRef,
  defineFieldText,
  fieldRef,
  isWritableColumnName,
  numberText,
  tableNameSlug,
  tableRef,
} from "./naming";
import { outOfHoursSummary, outOfHoursText } from "./outOfHours";
import { pivotLayoutSummary, pivotText } from "./pivot";
import {
  type ComputeConfig,
  type ComputeInput,
  type InputTable,
  type InputTables,
  INPUT_TABLE_COUNTS,
  type MatchedValuesConfig,
  type OperationOutput,
  type OperationRecord,
  SAMPLE_METHODS,
  type Scope,
  unhandledVariant,
} from "./types";

/** Thrown inside a writer when some part of the text cannot be written; the writer answers nothing. */
class Unwritable extends Error {}
const unwritable = (): never => {
  throw new Unwritable();
};

const NO_COLUMNS: InputTable["columns"] = [];

/** " TO" and the output's slug in double quotes for a table output; nothing for a session result. */
export function outputTarget(output: OperationOutput | undefined): string {
  return output?.type === "table" ? ` TO "${tableNameSlug(output.name ?? "")}"` : "";
}

/** A column as command text; a missing name, or one no reference can spell, makes the text unwritable. */
function col(name: string | undefined): string {
  if (!name || !isWritableColumnName(name)) unwritable();
  return fieldRef(name!);
}
const cols = (names: readonly string[]) => names.map(col).join(" ");

function num(value: number | undefined): string {
  return numberText(value) ?? unwritable();
}

const isWhole = (n: unknown): n is number => typeof n === "number" && Number.isInteger(n);
const isPositiveWhole = (n: unknown): n is number => isWhole(n) && n >= 1;

/** The condition's expression; "" for none; unwritable when the condition has no expression. */
function expression(group: FilterGroup | undefined, table: InputTable | undefined): string {
  return filterExpression(group, table?.columns ?? NO_COLUMNS) ?? unwritable();
}
const ifClause = (group: FilterGroup | undefined, table: InputTable | undefined) => {
  const e = expression(group, table);
  return e ? `IF ${e}` : "";
};
const whileClause = (scope: Scope | undefined, table: InputTable | undefined) => {
  const e = expression(scope?.while, table);
  return e ? `WHILE ${e}` : "";
};
const firstClause = (scope: Scope | undefined) =>
  isPositiveWhole(scope?.first) ? `FIRST ${scope!.first}` : "";

/** Parts joined by single blanks, empty parts left out. */
const words = (...parts: (string | false | undefined)[]) => parts.filter((p): p is string => !!p).join(" ");

const typeOf = (table: InputTable | undefined, name: string) =>
  table?.columns.find((c) => c.name === name)?.type;
const isNumericColumn = (table: InputTable | undefined, name: string) => {
  const t = typeOf(table, name);
  return t !== undefined && isNumericType(t);
};

/** The digits of a text as a number, for ordering references such as "INV-0042" by their number. */
const digitsOf = (ref: string) => `VALUE(INCLUDE(${ref}, "0123456789"), 0)`;

/** Normalises the older matched-values form {column, compareTo, match}. */
export function readMatchedValues(config: unknown): MatchedValuesConfig {
  const c = (config ?? {}) as Record<string, unknown>;
  if (Array.isArray(c.columns)) return c as unknown as MatchedValuesConfig;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  const { column: _column, compareTo: _compareTo, match: _match, ...rest } = c;
  return {
    ...(rest as Partial<MatchedValuesConfig>),
    columns: [text(c.column), text(c.compareTo)],
    match: c.match === "different" ? "allDifferent" : "allSame",
    skipBlanks: c.skipBlanks === true,
  } as MatchedValuesConfig;
}

/** The condition a matched-values check extracts by, as a filter group; undefined without two columns. */
export function matchedValuesCondition(config: MatchedValuesConfig): FilterGroup | undefined {
  const columns = config.columns.filter((c) => c !== "");
  if (columns.length < 2) return undefined;
  const eq = (a: string, b: string, operator: "eq" | "neq" = "eq"): FilterRule => ({
    column: a,
    operator,
    valueColumn: b,
  });
  const notNull = (c: string): FilterRule => ({ column: c, operator: "isNotNull" });
  const pairs: [string, string][] = [];
  for (let i = 0; i < columns.length; i++)
    for (let j = i + 1; j < columns.length; j++) pairs.push([columns[i], columns[j]]);
  if (config.match === "anySame" && columns.length > 2) {
    return {
      logic: "or",
      conditions: pairs.map(([a, b]) =>
        config.skipBlanks ? { logic: "and", conditions: [eq(a, b), notNull(a), notNull(b)] } : eq(a, b),
      ),
    };
  }
  const tests: FilterRule[] =
    config.match === "allDifferent"
      ? pairs.map(([a, b]) => eq(a, b, "neq"))
      : columns.slice(1).map((c) => eq(columns[0], c));
  return { logic: "and", conditions: [...tests, ...(config.skipBlanks ? columns.map(notNull) : [])] };
}

function computeInput(input: ComputeInput | undefined): string {
  if (!input) return unwritable();
  if (input.kind === "field") {
    if (!input.column || /[\]\r\n]/.test(input.column)) unwritable();
    return `[${input.column}]`;
  }
  return num(input.value);
}

const isSchedule = (type: "compute" | "schedule", c: ComputeConfig) =>
  type === "schedule" || c.schedule === true;

function computeLine(
  type: "compute" | "schedule",
  c: ComputeConfig,
  table: InputTable | undefined,
  to: string,
): string {
  const key = c.key ? (/[\]\r\n]/.test(c.key) ? unwritable() : `KEY [${c.key}]`) : "";
  const unit = c.unit === "years" ? "YEARS" : "MONTHS";
  const method = { straight: "STRAIGHT", reducing: "REDUCING", both: "BOTH" }[c.method] ?? unwritable();
  return (
    words(
      `COMPUTE PRINCIPAL ${computeInput(c.principal)} RATE ${computeInput(c.rate)} TERM ${computeInput(c.term)}`,
      `UNIT ${unit} METHOD ${method}`,
      key,
      isSchedule(type, c) && "SCHEDULE",
      ifClause(c.condition, table),
      whileClause(c.scope, table),
      firstClause(c.scope),
    ) + to
  );
}

function sampleLines(
  op: Extract<OperationRecord, { type: "sample" }>,
  table: InputTable | undefined,
  to: string,
): string[] {
  const c = op.configuration;
  const seed = isWhole(c.seed) ? ` RANDOM ${c.seed}` : "";
  const condition = expression(c.condition, table);
  if (c.method === "highValue") {
    if (!c.basisColumn) unwritable();
    const basis = col(c.basisColumn);
    const hasTop = isPositiveWhole(c.topN);
    const hasThreshold = typeof c.threshold === "number";
    if (!hasTop && !hasThreshold) unwritable();
    const tests = [condition && `(${condition})`, hasThreshold && `${basis} >= ${num(c.threshold)}`].filter(
      Boolean,
    );
    const test = tests.length ? ` IF ${tests.join(" AND ")}` : "";
    if (!hasTop) return [`EXTRACT RECORD${test}${to}`];
    return [`SORT ON ${basis} D FIELDS ALL${test} OPEN`, `EXTRACT RECORD FIRST ${c.topN}${to}`];
  }
  let line: string;
  switch (c.method) {
    case "systematic": {
      let interval = c.interval;
      if (interval === undefined && isPositiveWhole(c.sampleSize) && typeof table?.rowCount === "number") {
        interval = Math.max(1, Math.floor(table.rowCount / c.sampleSize));
      }
      if (interval === undefined) return unwritable();
      const start = typeof c.start === "number" ? ` FIXED ${num(c.start)}` : "";
      line = `SAMPLE ON RECORD INTERVAL ${num(interval)}${start} RECORD${to}`;
      break;
    }
    case "cell":
      if (c.interval === undefined) return unwritable();
      line = `SAMPLE ON RECORD CELL INTERVAL ${num(c.interval)}${seed} RECORD${to}`;
      break;
    case "random":
      if (c.sampleSize === undefined) return unwritable();
      line = `SAMPLE ON RECORD NUMBER ${num(c.sampleSize)}${seed} RECORD${to}`;
      break;
    case "mus": {
      const basis = col(c.basisColumn);
      if (c.interval !== undefined) {
        const start = typeof c.start === "number" ? ` FIXED ${num(c.start)}` : "";
        const cutoff = typeof c.cutoff === "number" ? ` CUTOFF ${num(c.cutoff)}` : "";
        line = `SAMPLE ON ${basis} INTERVAL ${num(c.interval)}${start}${cutoff} RECORD${to}`;
      } else if (c.sampleSize !== undefined) {
        line = `SAMPLE ON ${basis} NUMBER ${num(c.sampleSize)}${seed} RECORD${to}`;
      } else {
        return unwritable();
      }
      break;
    }
    case "stratified":
      return unwritable();
    default:
      throw unhandledVariant(c.method);
  }
  return condition ? [`EXTRACT RECORD IF ${condition} OPEN`, line] : [line];
}

function queryLines(
  op: Extract<OperationRecord, { type: "query" }>,
  table: InputTable | undefined,
): string[] {
  const c = op.configuration;
  const result = op.output?.type !== "table";
  const to = result ? "" : ` TO "${tableNameSlug(op.output?.name ?? "")}"`;
  const fields = c.columns && c.columns.length > 0 ? `FIELDS ${cols(c.columns)}` : "FIELDS ALL";
  const test = ifClause(c.condition, table);
  const limit = c.limit === undefined ? undefined : isPositiveWhole(c.limit) ? c.limit : unwritable();
  if (c.sort && c.sort.length > 0) {
    c.sort.forEach((k) => col(k.column));
    const sort = `SORT ON ${sortKeyList(c.sort)}`;
    if (limit === undefined) return [words(sort, fields, test) + to];
    return [
      words(sort, fields, test, "OPEN"),
      result ? `LIST FIRST ${limit}` : `EXTRACT FIRST ${limit}${to}`,
    ];
  }
  const first = limit === undefined ? "" : `FIRST ${limit}`;
  return [result ? words("LIST", fields, test, first) : words("EXTRACT", fields, test, first) + to];
}

function dateOrderLine(reference: string, date: string, table: InputTable | undefined, limit = ""): string {
  const ref = col(reference);
  const order = typeOf(table, reference) === "string" ? digitsOf(ref) : ref;
  return `SEQUENCE ON ${col(date)} ORDER ${order}${limit}`;
}

/** ERRORLIMIT for a whole number of 1 or more; otherwise SEQUENCE lists its default of 10. */
const errorLimit = (n: number | undefined) =>
  n !== undefined && Number.isInteger(n) && n >= 1 ? ` ERRORLIMIT ${n}` : "";

/** The OPEN line and command lines of a one-table operation. */
function singleTableLines(op: OperationRecord, table: InputTable | undefined): string[] {
  const to = outputTarget(op.output);
  const slug = tableNameSlug(op.output?.name ?? "");
  const isTable = op.output?.type === "table";
  switch (op.type) {
    case "extract": {
      const c = op.configuration;
      let head = "EXTRACT RECORD";
      if (c.mode === "fields") {
        if (!c.columns || c.columns.length === 0) return unwritable();
        head = `EXTRACT FIELDS ${cols(c.columns)}`;
      }
      return [
        words(head, ifClause(c.condition, table), whileClause(c.scope, table), firstClause(c.scope)) + to,
      ];
    }
    case "filter":
      return [words("EXTRACT RECORD", ifClause(op.configuration.condition, table)) + to];
    case "matchedValues": {
      const c = readMatchedValues(op.configuration);
      if (c.columns.length < 2 || c.columns.some((x) => !x)) return unwritable();
      c.columns.forEach(col);
      const condition = expression(matchedValuesCondition(c), table);
      if (!condition) return unwritable();
      return [
        words(`EXTRACT RECORD IF ${condition}`, whileClause(c.scope, table), firstClause(c.scope)) + to,
      ];
    }
    case "sort": {
      const keys = op.configuration.keys;
      if (!keys || keys.length === 0) return unwritable();
      keys.forEach((k) => col(k.column));
      return [`SORT ON ${sortKeyList(keys)}${to}`];
    }
    case "summarize": {
      const c = op.configuration;
      if (!c.groupBy?.length || !c.subtotal?.length) return unwritable();
      return [
        `SUMMARIZE ON ${cols(c.groupBy)} SUBTOTAL ${cols(c.subtotal)}${to}${c.presort ? " PRESORT" : ""}`,
      ];
    }
    case "classify": {
      const c = op.configuration;
      if (!c.groupBy || !c.subtotal?.length) return unwritable();
      return [
        words(`CLASSIFY ON ${col(c.groupBy)} SUBTOTAL ${cols(c.subtotal)}`, ifClause(c.condition, table)) +
          to,
      ];
    }
    case "duplicates": {
      const keys = op.configuration.keys;
      if (!keys?.length) return unwritable();
      return [`DUPLICATES ON ${cols(keys)} OTHER ALL ADDGROUP${to}`];
    }
    case "gaps": {
      const c = op.configuration;
      if (!c.column) return unwritable();
      if (/[\r\n]/.test(c.column)) return unwritable();
      // A bracketed name cannot hold "]"; GAPS also reads its field from a quoted text.
      const ref = c.column.includes("]") ? `"${c.column.replace(/"/g, '""')}"` : `[${c.column}]`;
      if (!c.column.includes("]") && c.column.trim() !== c.column) return unwritable();
      const field = typeOf(table, c.column) === "string" ? digitsOf(ref) : ref;
      let maxItems = "";
      if (c.missingAs === "items") {
        const n = c.maxItems ?? 5;
        if (!isPositiveWhole(n)) return unwritable();
        maxItems = `MISSING ${n}`;
      }
      const head = words(`GAPS ON ${field}`, c.descending && "D", c.presort !== false && "PRESORT", maxItems);
      return [words(head, whileClause(c.scope, table), firstClause(c.scope)) + to];
    }
    case "age": {
      const c = op.configuration;
      const cutoff = /^(\d{4})-(\d{2})-(\d{2})$/.exec(c.cutoffDate ?? "");
      if (!cutoff || !c.intervals?.length || !c.intervals.every(isPositiveWhole)) return unwritable();
      const subtotal = c.subtotal?.length ? `SUBTOTAL ${cols(c.subtotal)}` : "";
      const head = `AGE ON ${col(c.dateColumn)} CUTOFF ${cutoff[1]}${cutoff[2]}${cutoff[3]} INTERVAL ${c.intervals.join(",")}`;
      // AGE refuses a table target, so a table output copies its result with a second line.
      if (isTable) return [words(head, subtotal, "OPEN"), `EXTRACT RECORD${to}`];
      return [words(head, subtotal)];
    }
    case "stratify": {
      const c = op.configuration;
      if (c.min === undefined || c.max === undefined || !isPositiveWhole(c.intervals)) return unwritable();
      const subtotal = c.subtotal?.length ? `SUBTOTAL ${cols(c.subtotal)}` : "";
      const head = `STRATIFY ON ${col(c.column)} MINIMUM ${num(c.min)} MAXIMUM ${num(c.max)} INTERVALS ${c.intervals}`;
      return [words(head, subtotal) + to];
    }
    case "benford": {
      const c = op.configuration;
      if (!isPositiveWhole(c.leading)) return unwritable();
      const head = words(`BENFORD ON ${col(c.column)} LEADING ${c.leading}`, c.bounds && "BOUNDS");
      return [words(head, ifClause(c.condition, table)) + to];
    }
    case "statistics": {
      const c = op.configuration;
      if (!c.columns?.length) return unwritable();
      const m = new Set(c.metrics ?? []);
      const extremes =
        c.extremes === undefined ? "" : isPositiveWhole(c.extremes) ? `NUMBER ${c.extremes}` : unwritable();
      const head = words(
        `STATISTICS ON ${cols(c.columns)}`,
        m.has("stdDev") && "STD",
        m.has("variance") && "VARIANCE",
        (m.has("median") || m.has("mode") || m.has("q1") || m.has("q3")) && "MODMEDQ",
        m.has("nullCount") && "NULLCOUNT",
        m.has("distinctCount") && "DISTINCTCOUNT",
        extremes,
      );
      return [words(head, ifClause(c.condition, table)) + to];
    }
    case "clean": {
      const c = op.configuration;
      if (c.columns && c.columns.length === 0) return unwritable();
      const remove = c.remove ?? [];
      if (remove.some((t) => t === "" || t.includes('"'))) return unwritable();
      if (remove.length === 0 && !c.trim && !c.numeric) return unwritable();
      const on = c.columns
        ? c.columns.map((name) => (isWritableColumnName(name) ? cleanFieldRef(name) : unwritable())).join(" ")
        : "ALL";
      const head = words(
        `CLEAN ON ${on}`,
        remove.length > 0 && `REMOVE ${remove.map((t) => `"${t}"`).join(", ")}`,
        c.trim && "TRIM",
        c.numeric && "NUMERIC",
        c.augment && "AUGMENT",
      );
      return [
        words(head, ifClause(c.condition, table), whileClause(c.scope, table), firstClause(c.scope)) + to,
      ];
    }
    case "transpose": {
      const first = op.configuration.first;
      if (first !== undefined && !isPositiveWhole(first)) return unwritable();
      return [words("TRANSPOSE", first !== undefined && `FIRST ${first}`) + to];
    }
    case "pivot": {
      const text = pivotText(op.configuration, table);
      return text === undefined ? unwritable() : [text + to];
    }
    case "computed": {
      const text = defineFieldText(op.configuration);
      return text === undefined ? unwritable() : [text + to];
    }
    case "compute":
    case "schedule":
      return [computeLine(op.type, op.configuration, table, to)];
    case "outOfHours": {
      const text = outOfHoursText(op.configuration, table);
      return text === undefined ? unwritable() : [text + to];
    }
    case "frequencyCheck": {
      const c = op.configuration;
      if (!c.dateColumn || !isPositiveWhole(c.every)) return unwritable();
      const unit =
        { day: "DAY", week: "WEEK", month: "MONTH", quarter: "QUARTER", year: "YEAR" }[c.unit] ??
        unwritable();
      const groups = [...(c.groupBy ?? [])];
      if (c.typeColumn && !groups.includes(c.typeColumn)) groups.push(c.typeColumn);
      const show = c.show ?? (c.firstMissOnly ? "firstMiss" : "runs");
      const showWord = { runs: "", periods: "EACH PERIOD", firstMiss: "FIRST MISS", summary: "SUMMARY" }[
        show
      ];
      const per =
        show === "firstMiss" && c.typeColumn && c.firstPerType !== false ? `PER ${col(c.typeColumn)}` : "";
      return [
        words(
          `GAPS ON ${col(c.dateColumn)} EVERY ${c.every} ${unit}`,
          groups.length > 0 && `BY ${cols(groups)}`,
          ifClause(c.condition, table),
          showWord,
          per,
        ) + to,
      ];
    }
    case "sequence": {
      const c = op.configuration;
      if (!c.referenceColumn) return unwritable();
      const limit = errorLimit(c.errorLimit);
      const first = `SEQUENCE ON ${col(c.referenceColumn)}${limit}${isTable ? ` TO "${slug}_outoforder.txt"` : ""}`;
      if (!c.dateColumn) return [first];
      const second = dateOrderLine(c.referenceColumn, c.dateColumn, table, limit);
      return [first, isTable ? `${second} TO "${slug}_datedisorder.txt"` : second];
    }
    case "suspiciousDateOrder": {
      const c = op.configuration;
      if (!c.referenceColumn || !c.dateColumn) return unwritable();
      const line = dateOrderLine(c.referenceColumn, c.dateColumn, table, errorLimit(c.errorLimit));
      return [isTable ? `${line} TO "${slug}_datedisorder.txt"` : line];
    }
    case "sample":
      return sampleLines(op, table, to);
    case "query":
      return queryLines(op, table);
    default:
      throw unhandledVariant(op.type);
  }
}

function joinLines(op: Extract<OperationRecord, { type: "join" }>, a: InputTable, b: InputTable): string[] {
  const c = op.configuration;
  if (!c.keys?.length) return unwritable();
  const typeWord = {
    inner: "",
    left: " PRIMARY",
    right: " SECONDARY",
    full: " PRIMARY SECONDARY",
    anti: " UNMATCHED",
  }[c.joinType];
  if (typeWord === undefined) return unwritable();
  const left = c.leftColumns?.length ? cols(c.leftColumns) : "ALL";
  const right = c.rightColumns?.length ? cols(c.rightColumns) : "ALL";
  // An unmatched join has no secondary fields to take: JOIN refuses WITH there.
  const withRight = c.joinType === "anti" ? "" : ` WITH ${right}`;
  const head =
    `JOIN PKEY ${cols(c.keys.map((k) => k.left))} FIELDS ${left} SKEY ${cols(c.keys.map((k) => k.right))}${withRight}` +
    typeWord;
  return [
    `OPEN ${tableRef(a.name)} PRIMARY`,
    `OPEN ${tableRef(b.name)} SECONDARY`,
    words(head, c.manyToMany && "MANY", ifClause(c.condition, a)) + outputTarget(op.output),
  ];
}

function consolidateLine(
  op: Extract<OperationRecord, { type: "consolidate" }>,
  tables: InputTable[],
): string[] {
  const c = op.configuration;
  if (c.matchBy === "position") return unwritable();
  return [
    `APPEND ${tables.map((t) => tableRef(t.name)).join(", ")}` +
      outputTarget(op.output) +
      (c.columnPolicy === "intersection" ? " COMMONFIELDS" : "") +
      (c.addSourceColumn ? " SOURCETABLE" : "") +
      (c.convertMixedToText ? " ASCHAR" : ""),
  ];
}

const COMPARE_SETS = ["matched", "differing", "onlyInA", "onlyInB"] as const;
const COMPARE_SUFFIX = {
  matched: "matched",
  differing: "differing",
  onlyInA: "onlyA",
  onlyInB: "onlyB",
} as const;

function compareLines(
  op: Extract<OperationRecord, { type: "compare" }>,
  a: InputTable,
  b: InputTable,
): string[] {
  const c = op.configuration;
  if (!c.keys?.length) return unwritable();
  const compareColumns = c.compareColumns ?? [];
  if (c.include?.differing && compareColumns.length === 0) return unwritable();
  const slug = tableNameSlug(op.output?.name ?? "");
  const isTable = op.output?.type === "table";
  const target = (set: (typeof COMPARE_SETS)[number]) =>
    isTable ? ` TO "${slug}_${COMPARE_SUFFIX[set]}"` : "";
  const aKeys = cols(c.keys.map((k) => k.a));
  const bKeys = cols(c.keys.map((k) => k.b));
  const tests = compareColumns.map((cc) => {
    const tolerance = cc.tolerance ?? c.options?.numericTolerance;
    if (tolerance !== undefined && isNumericColumn(a, cc.a) && isNumericColumn(b, cc.b)) {
      return `ABS(${col(cc.a)} - ${col(cc.b)}) > ${num(tolerance)}`;
    }
    let sa = col(cc.a);
    let sb = col(cc.b);
    if (typeOf(a, cc.a) === "string" && typeOf(b, cc.b) === "string") {
      if (c.options?.trim) [sa, sb] = [`ALLTRIM(${sa})`, `ALLTRIM(${sb})`];
      if (c.options?.caseInsensitive) [sa, sb] = [`UPPER(${sa})`, `UPPER(${sb})`];
    }
    return `${sa} <> ${sb}`;
  });
  const test = tests.length === 1 ? tests[0] : tests.map((t) => `(${t})`).join(" OR ");
  const openAB = [`OPEN ${tableRef(a.name)} PRIMARY`, `OPEN ${tableRef(b.name)} SECONDARY`];
  const lines: string[] = [];
  const included = COMPARE_SETS.filter((s) => c.include?.[s]);
  for (const set of included) {
    const end = `${target(set)} PRESORT SECSORT`;
    switch (set) {
      case "matched":
        lines.push(
          ...openAB,
          `JOIN PKEY ${aKeys} FIELDS ALL SKEY ${bKeys} WITH ALL${tests.length ? ` MANY IF NOT (${test})` : ""}${end}`,
        );
        break;
      case "differing":
        lines.push(...openAB, `JOIN PKEY ${aKeys} FIELDS ALL SKEY ${bKeys} WITH ALL MANY IF ${test}${end}`);
        break;
      case "onlyInA":
        lines.push(...openAB, `JOIN PKEY ${aKeys} FIELDS ALL SKEY ${bKeys} UNMATCHED${end}`);
        break;
      case "onlyInB":
        lines.push(
          `OPEN ${tableRef(b.name)} PRIMARY`,
          `OPEN ${tableRef(a.name)} SECONDARY`,
          `JOIN PKEY ${bKeys} FIELDS ALL SKEY ${aKeys} UNMATCHED${end}`,
        );
        break;
    }
  }
  if (included.length === 0) return unwritable();
  if (c.layout === "single" && isTable) {
    // ASCHAR: the only-in-B set brings B's columns, which may share a name but not a type with A's.
    lines.push(
      `APPEND ${included.map((s) => `"${slug}_${COMPARE_SUFFIX[s]}"`).join(", ")} TO "${slug}" ASCHAR`,
    );
  }
  return lines;
}

function postActivationLines(
  op: Extract<OperationRecord, { type: "postActivation" }>,
  tables: InputTables,
): string[] {
  const c = op.configuration;
  const transactions = tables[0];
  if (!transactions || !c.transactionDate || !c.activationDate || !c.keys?.length) return unwritable();
  if (c.keys.some((k) => !k.left || (!c.sameTable && !k.right))) return unwritable();
  const days = (word: string, n: number | undefined) => (isWhole(n) && n >= 0 ? `${word} ${n}` : "");
  const line = words(
    `FIRSTUSE ON ${col(c.transactionDate)} PKEY ${cols(c.keys.map((k) => k.left))}`,
    !c.sameTable && `SKEY ${cols(c.keys.map((k) => k.right))}`,
    `ACTIVATED ${col(c.activationDate)}`,
    days("MINDAYS", c.minDays),
    days("MAXDAYS", c.maxDays),
    ifClause(c.condition, transactions),
  );
  const to = outputTarget(op.output);
  if (c.sameTable) return [`OPEN ${tableRef(transactions.name)}`, line + to];
  const accounts = tables[1];
  if (!accounts) return unwritable();
  return [
    `OPEN ${tableRef(transactions.name)} PRIMARY`,
    `OPEN ${tableRef(accounts.name)} SECONDARY`,
    line + to,
  ];
}

/** The runnable command text of an operation on its input tables, or undefined when it has none. */
export function operationCommand(op: OperationRecord, tables: InputTables): string | undefined {
  if (op.type === "import" || op.type === "export") return undefined;
  const counts = INPUT_TABLE_COUNTS[op.type];
  if (!counts) throw unhandledVariant(op.type);
  const [min] = counts;
  if (tables.length < min) return undefined;
  for (let i = 0; i < min; i++) if (!tables[i]) return undefined;
  const present = tables.slice(0, min) as InputTable[];
  try {
    switch (op.type) {
      case "join":
        return joinLines(op, present[0], present[1]).join("\n");
      case "compare":
        return compareLines(op, present[0], present[1]).join("\n");
      case "consolidate": {
        if (tables.some((t) => !t)) return undefined;
        return consolidateLine(op, tables as InputTable[]).join("\n");
      }
      case "postActivation":
        return postActivationLines(op, tables).join("\n");
      default:
        return [`OPEN ${tableRef(present[0].name)}`, ...singleTableLines(op, present[0])].join("\n");
    }
  } catch (e) {
    if (e instanceof Unwritable) return undefined;
    throw e;
  }
}

/** The command for a run whose output is a session result; the operation's own text when that has none. */
export function operationCommandResultFirst(op: OperationRecord, tables: InputTables): string | undefined {
  const asResult: OperationOutput = { type: "result" };
  return (
    operationCommand({ ...op, output: asResult } as OperationRecord, tables) ?? operationCommand(op, tables)
  );
}

/** The labels of a compare's included result sets, in the order the command writes them. */
export function compareOutputLabels(op: OperationRecord, tables: InputTables): string[] {
  if (op.type !== "compare") return [];
  const include = op.configuration.include ?? {};
  const labels: string[] = [];
  if (include.matched) labels.push("Matched");
  if (include.differing) labels.push("Differing");
  if (include.onlyInA) labels.push(`Only in ${tables[0]?.name ?? "A"}`);
  if (include.onlyInB) labels.push(`Only in ${tables[1]?.name ?? "B"}`);
  return labels;
}

// ---- previews --------------------------------------------------------------------------------

export interface OperationPreview {
  /** One line for step lists. */
  summary: string;
  /** A readable form of the command. */
  tessra: string;
}

const Q = "?";
const or = (text: string | undefined | null, fallback = Q) => (text ? text : fallback);

/** The command lines of a one-table operation without its OPEN line, or undefined when unwritable. */
function runnableLines(op: OperationRecord, table: InputTable | undefined): string | undefined {
  try {
    return singleTableLines(op, table).join("\n");
  } catch (e) {
    if (e instanceof Unwritable) return undefined;
    throw e;
  }
}

const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;

/** The summary and text view of a step, as the script editor lists it. */
export function operationPreview(step: OperationRecord, tables: InputTables): OperationPreview {
  const table = tables[0] ?? undefined;
  const columns = table?.columns ?? NO_COLUMNS;
  const label = (name: string | undefined) =>
    name ? columns.find((c) => c.name === name)?.label || name : Q;
  const labels = (names: readonly string[] | undefined, sep = ", ") =>
    names?.length ? names.map(label).join(sep) : undefined;
  const cond = (group: FilterGroup | undefined) => filterText(group, columns);
  const ifText = (group: FilterGroup | undefined) => (cond(group) ? ` IF ${cond(group)}` : "");
  const to = outputTarget(step.output);
  const preview = (summary: string, tessra: string) => ({ summary, tessra });
  switch (step.type) {
    case "import":
    case "export":
      return preview("Unsupported step type", "—");
    case "extract": {
      const c = step.configuration;
      if (c.mode === "fields") {
        const fields = or(labels(c.columns), "all fields");
        return preview(
          `Fields: ${fields}`,
          `EXTRACT FIELDS ${or(labels(c.columns), "all fields")}${ifText(c.condition)}${to}`,
        );
      }
      return preview(or(cond(c.condition), "All records"), `EXTRACT RECORD${ifText(c.condition)}${to}`);
    }
    case "filter": {
      const c = step.configuration;
      return preview(or(cond(c.condition), "All records"), `EXTRACT RECORD${ifText(c.condition)}${to}`);
    }
    case "sort": {
      const keys = step.configuration.keys ?? [];
      const summary = keys.length ? sortText(keys, columns) : "No sort keys";
      return preview(summary, `SORT ON ${keys.length ? summary : Q}${to}`);
    }
    case "sample": {
      const method = step.configuration.method;
      if (!(SAMPLE_METHODS as readonly string[]).includes(method)) throw unhandledVariant(method);
      return preview(`${method} sample`, `SAMPLE ${String(method).toUpperCase()}${to}`);
    }
    case "query": {
      const c = step.configuration;
      const select = or(labels(c.columns), "*");
      const where = cond(c.condition);
      const order = c.sort?.length
        ? ` ORDER BY ${c.sort.map((k) => `${label(k.column)}${k.direction === "desc" ? " DESC" : ""}`).join(", ")}`
        : "";
      const limit = c.limit !== undefined ? ` LIMIT ${c.limit}` : "";
      return preview(
        where || `Select ${select}`,
        `QUERY SELECT ${select}${where ? ` WHERE ${where}` : ""}${order}${limit}${to}`,
      );
    }
    case "join": {
      const [a, b] = tables;
      const keys = step.configuration.keys ?? [];
      const on = keys.length ? ` ON ${keys.map((k) => `${or(k.left)} = ${or(k.right)}`).join(" AND ")}` : "";
      return preview(
        b ? `${or(a?.name)} ⋈ ${b.name}` : "Choose a secondary table",
        `JOIN PRIMARY "${or(a?.name)}" SECONDARY "${or(b?.name)}"${on}${to}`,
      );
    }
    case "compare": {
      const [a, b] = tables;
      return preview(
        b ? `${or(a?.name)} vs ${b.name}` : "Choose a second table",
        `COMPARE "${or(a?.name)}" WITH "${or(b?.name)}"${to}`,
      );
    }
    case "consolidate": {
      const names = tables.filter((t): t is InputTable => !!t).map((t) => t.name);
      return preview(
        names.length ? names.join(" + ") : "No tables selected",
        `CONSOLIDATE ${names.length ? names.map((n) => `"${n}"`).join(", ") : Q}${to}`,
      );
    }
    case "statistics": {
      const c = step.configuration;
      const metrics = c.metrics?.length ? ` (${c.metrics.join(", ")})` : "";
      return preview(or(labels(c.columns), "no columns"), `STATISTICS ON ${or(labels(c.columns))}${metrics}`);
    }
    case "summarize": {
      const c = step.configuration;
      return preview(
        `Group by ${or(labels(c.groupBy))}`,
        `SUMMARIZE ON ${or(labels(c.groupBy))} SUBTOTAL ${or(labels(c.subtotal), "no columns")}${to}`,
      );
    }
    case "classify": {
      const c = step.configuration;
      return preview(
        `Classify on ${label(c.groupBy)}`,
        `CLASSIFY ON ${label(c.groupBy)} SUBTOTAL ${or(labels(c.subtotal, " "), "no columns")}${ifText(c.condition)}${to}`,
      );
    }
    case "duplicates": {
      const keys = step.configuration.keys;
      return preview(
        `Duplicate on ${or(labels(keys))}`,
        `DUPLICATES ON ${or(labels(keys))}${step.configuration.listAll ? " LIST ALL" : ""}${to}`,
      );
    }
    case "sequence": {
      const c = step.configuration;
      const date = c.dateColumn ? ` + ${label(c.dateColumn)}` : "";
      return preview(
        `Sequence check on ${label(c.referenceColumn)}${date}`,
        `SEQUENCE ON ${label(c.referenceColumn)}${c.dateColumn ? ` WITH DATE ${label(c.dateColumn)}` : ""}${to}`,
      );
    }
    case "suspiciousDateOrder": {
      const c = step.configuration;
      return preview(
        `Suspicious date order on ${label(c.dateColumn)} by ${label(c.referenceColumn)}`,
        `SEQUENCE ON ${label(c.dateColumn)} ORDER ${label(c.referenceColumn)}${to}`,
      );
    }
    case "matchedValues": {
      const c = readMatchedValues(step.configuration);
      const chosen = c.columns.map((n) => label(n || undefined));
      const summary =
        chosen.length === 2
          ? `${chosen[0]} ${c.match === "allDifferent" ? "≠" : "="} ${chosen[1]}`
          : `${{ allSame: "All the same", anySame: "Any two the same", allDifferent: "All different" }[c.match] ?? Q}: ${chosen.join(", ")}`;
      const group = matchedValuesCondition(c);
      return preview(summary, `EXTRACT RECORD IF ${or(group && cond(group))}${to}`);
    }
    case "gaps": {
      const c = step.configuration;
      return preview(
        `Gaps in ${label(c.column)}`,
        runnableLines(step, table) ?? `GAPS ON ${label(c.column)}`,
      );
    }
    case "age": {
      const c = step.configuration;
      return preview(
        `Age ${label(c.dateColumn)} vs ${or(c.cutoffDate)}`,
        `AGE ON ${label(c.dateColumn)} CUTOFF ${or(c.cutoffDate)} INTERVALS ${or(c.intervals?.join(","))}${to}`,
      );
    }
    case "stratify": {
      const c = step.configuration;
      const range =
        c.min !== undefined || c.max !== undefined
          ? ` MIN ${c.min !== undefined ? numberText(c.min) : "auto"} MAX ${c.max !== undefined ? numberText(c.max) : "auto"}`
          : "";
      return preview(
        `Stratify ${label(c.column)} into ${or(c.intervals?.toString())} bands`,
        `STRATIFY ON ${label(c.column)}${range} INTERVALS ${or(c.intervals?.toString())}${to}`,
      );
    }
    case "benford": {
      const c = step.configuration;
      return preview(
        `Benford on ${label(c.column)}, ${or(c.leading?.toString())} leading ${plural(c.leading, "digit")}`,
        `BENFORD ON ${label(c.column)} LEADING ${or(c.leading?.toString())}${c.bounds ? " BOUNDS" : ""}${ifText(c.condition)}${to}`,
      );
    }
    case "clean": {
      const c = step.configuration;
      const actions = [
        c.remove?.length ? `remove ${c.remove.map((t) => `"${t}"`).join(", ")}` : "",
        c.trim ? "trim" : "",
        c.numeric ? "to number" : "",
      ].filter(Boolean);
      const what = c.columns ? or(labels(c.columns)) : "all columns";
      return preview(
        `Clean ${what}${actions.length ? `: ${actions.join(", ")}` : ""}`,
        runnableLines(step, table) ?? `CLEAN ON ${c.columns ? or(labels(c.columns, " ")) : "ALL"}`,
      );
    }
    case "pivot":
      return preview(
        `Pivot ${pivotLayoutSummary(step.configuration)}`,
        runnableLines(step, table) ?? "PIVOT ROWS ? VALUES ?",
      );
    case "transpose": {
      const first = step.configuration.first;
      return preview(
        first !== undefined
          ? `Transpose the first ${formatInteger(first)} ${plural(first, "row")}`
          : "Transpose all rows",
        `TRANSPOSE${first !== undefined ? ` FIRST ${first}` : ""}${to}`,
      );
    }
    case "compute":
    case "schedule": {
      const c = step.configuration;
      const shown = (i: ComputeInput | undefined) =>
        !i
          ? Q
          : i.kind === "field"
            ? label(i.column || undefined)
            : i.value !== undefined
              ? (numberText(i.value) ?? Q)
              : Q;
      const unit = c.unit === "years" ? "YEARS" : "MONTHS";
      const method = { straight: "STRAIGHT", reducing: "REDUCING", both: "BOTH" }[c.method] ?? Q;
      const schedule = isSchedule(step.type, c);
      const key = c.key ? ` KEY ${label(c.key)}` : "";
      return preview(
        `${schedule ? "Schedule" : "Interest"} on ${shown(c.principal)} at ${shown(c.rate)}%`,
        `COMPUTE PRINCIPAL ${shown(c.principal)} RATE ${shown(c.rate)} TERM ${shown(c.term)} UNIT ${unit} METHOD ${method}${key}${schedule ? " SCHEDULE" : ""}${to}`,
      );
    }
    case "computed": {
      const c = step.configuration;
      const conditions = c.conditions ?? [];
      const summary = conditions.length
        ? `${or(c.name)}: ${conditions.map((x) => `${or(x.value)} if ${or(x.test)}`).join(", ")}${c.expression ? `, else ${c.expression}` : ""}`
        : `${or(c.name)} = ${or(c.expression)}`;
      const text = defineFieldText(c);
      return preview(summary, text !== undefined ? text + to : "DEFINE FIELD ? COMPUTED ?");
    }
    case "outOfHours":
      return preview(
        `Out-of-week: ${outOfHoursSummary(step.configuration)}`,
        runnableLines(step, table) ?? "EXTRACT RECORD IF ?",
      );
    case "frequencyCheck": {
      const c = step.configuration;
      const every = c.every;
      let summary = `Every ${or(every?.toString())} ${c.unit}${every === 1 ? "" : "s"} on ${label(c.dateColumn)}`;
      if (c.groupBy?.length) summary += ` by ${labels(c.groupBy)}`;
      const show = c.show ?? (c.firstMissOnly ? "firstMiss" : "runs");
      if (show === "firstMiss" && c.typeColumn && c.firstPerType !== false) {
        summary += `, first missed per ${label(c.typeColumn)}`;
      } else {
        if (c.typeColumn) summary += `, each ${label(c.typeColumn)} apart`;
        summary += {
          runs: "",
          periods: ", each missed period",
          firstMiss: ", first miss only",
          summary: ", summary per group",
        }[show];
      }
      return preview(summary, runnableLines(step, table) ?? "GAPS ON ? EVERY ?");
    }
    case "postActivation": {
      const c = step.configuration;
      const days = (n: number) => `${n} ${plural(n, "day")}`;
      const min = isWhole(c.minDays) && c.minDays >= 0 ? c.minDays : undefined;
      const max = isWhole(c.maxDays) && c.maxDays >= 0 ? c.maxDays : undefined;
      const window =
        min !== undefined && max !== undefined
          ? `${min} to ${days(max)}`
          : max !== undefined
            ? `at most ${days(max)}`
            : min !== undefined
              ? `at least ${days(min)}`
              : "";
      let summary = "Choose the accounts table";
      if (tables[1] || c.sameTable) {
        summary = `First transaction on ${label(c.transactionDate)} after ${label(c.activationDate)}`;
        if (c.keys?.length) summary += `, by ${c.keys.map((k) => label(k.left || undefined)).join(", ")}`;
        if (window) summary += `, ${window}`;
      }
      let text: string | undefined;
      try {
        text = postActivationLines(step, tables).at(-1);
      } catch (e) {
        if (!(e instanceof Unwritable)) throw e;
      }
      return preview(summary, text ?? "FIRSTUSE ON ? ACTIVATED ?");
    }
    default:
      throw unhandledVariant((step as { type: unknown }).type);
  }
}

export { fieldRef, cleanFieldRef, tableNameSlug, defineFieldText } from "./naming";
