// Out-of-week postings: rows dated on a public holiday or a weekend, or timed at night. The command
// language has no command for it, so the tests are written with its date and time functions, either
// as one EXTRACT or as a computed reason column followed by an EXTRACT of the rows it names.
import type { ColumnType } from "../columns";
import { defineFieldText, fieldRef, isWritableColumnName } from "./naming";
import type { HolidayDate, InputColumn, InputTable, OutOfHoursConfig } from "./types";

export const DAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
export const shortDayName = (day: number) => DAY_NAMES[day - 1]?.slice(0, 3) ?? "?";

export const DEFAULT_REASON_COLUMN = "Timing_Reason";
export const REASON_NAME_LIMIT = 128;

/** Columns whose values are read as a time of day through CTOT. */
export const TIME_AS_TEXT_TYPES: readonly ColumnType[] = ["string", "decimal", "integer"];

const firstOf = (columns: readonly InputColumn[], ...types: ColumnType[]) =>
  columns.find((c) => types.includes(c.type))?.name;

export function outOfWeekDefaults(table?: InputTable): OutOfHoursConfig {
  const columns = table?.columns ?? [];
  const dateColumn = firstOf(columns, "datetime") ?? firstOf(columns, "date", "datetime") ?? "";
  const timeColumn = firstOf(columns, "datetime") ?? firstOf(columns, "datetime", "time") ?? "";
  return {
    holidays: { enabled: false, dateColumn, country: "TZ", dates: [] },
    weekend: { enabled: true, dateColumn, days: [1, 7] },
    night: { enabled: false, timeColumn, from: "18:00", to: "06:00" },
    reasonColumn: DEFAULT_REASON_COLUMN,
  };
}

/** A real calendar date written YYYY-MM-DD. */
export function isIsoDate(text: string | undefined): text is string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? "");
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === mo - 1 && date.getUTCDate() === d;
}

/** HH:MM from 00:00 to 23:59 as minutes after midnight. */
export function minutesOf(time: string | undefined): number | undefined {
  const m = /^([01]\d|2[0-3]):([0-5]\d)$/.exec(time ?? "");
  return m ? Number(m[1]) * 60 + Number(m[2]) : undefined;
}

/** The holidays a test can use: ticked, with a real date and a name that is not blank. */
export const usableHolidays = (dates: readonly HolidayDate[]) =>
  dates.filter((d) => d.included && isIsoDate(d.date) && d.name.trim() !== "");

export interface OutOfWeekTest {
  reason: string;
  test: string;
}

const dateLiteral = (iso: string) => `\`${iso.replace(/-/g, "")}\``;

function matchDates(column: string, dates: readonly string[]): string {
  const distinct = [...new Set(dates)].sort();
  return `MATCH(${fieldRef(column)}, ${distinct.map(dateLiteral).join(", ")})`;
}

/**
 * The tests in the order that names a row: holidays, then Weekend, then Night. By name, every
 * holiday name gets its own test so a reason column can say which holiday it was.
 */
export function outOfWeekTests(
  config: OutOfHoursConfig,
  byName: boolean,
  columns: readonly InputColumn[] = [],
): OutOfWeekTest[] | undefined {
  const tests: OutOfWeekTest[] = [];
  const { holidays, weekend, night } = config;
  if (holidays.enabled) {
    const usable = usableHolidays(holidays.dates);
    if (usable.length > 0 && holidays.dateColumn) {
      if (byName) {
        const byNames = new Map<string, string[]>();
        for (const d of [...usable].sort((a, b) => a.date.localeCompare(b.date))) {
          const name = d.name.trim();
          byNames.set(name, [...(byNames.get(name) ?? []), d.date]);
        }
        for (const [name, dates] of byNames) {
          tests.push({ reason: `Holiday: ${name}`, test: matchDates(holidays.dateColumn, dates) });
        }
      } else {
        tests.push({
          reason: "Public holiday",
          test: matchDates(
            holidays.dateColumn,
            usable.map((d) => d.date),
          ),
        });
      }
    }
  }
  if (weekend.enabled) {
    const days = weekendDays(weekend.days);
    if (days.length > 0 && weekend.dateColumn) {
      tests.push({
        reason: "Weekend",
        test: `MATCH(DOW(${fieldRef(weekend.dateColumn)}), ${days.join(", ")})`,
      });
    }
  }
  if (night.enabled) {
    const from = minutesOf(night.from);
    const to = minutesOf(night.to);
    if (night.timeColumn && from !== undefined && to !== undefined && from !== to) {
      const type = columns.find((c) => c.name === night.timeColumn)?.type;
      const ref = fieldRef(night.timeColumn);
      const t = type && TIME_AS_TEXT_TYPES.includes(type) ? `CTOT(${ref})` : ref;
      const minute = `(HOUR(${t}) * 60 + MINUTE(${t}))`;
      // A night that crosses midnight is the time after the start or before the end.
      const join = from > to ? "OR" : "AND";
      tests.push({ reason: "Night", test: `${minute} >= ${from} ${join} ${minute} < ${to}` });
    }
  }
  return tests.length > 0 ? tests : undefined;
}

/** The weekend days 1 (Sunday) to 7 (Saturday), distinct and sorted. */
export const weekendDays = (days: readonly number[]) =>
  [...new Set(days.filter((d) => Number.isInteger(d) && d >= 1 && d <= 7))].sort((a, b) => a - b);

/**
 * The command lines without the OPEN line and without the output target (the caller adds both);
 * undefined when no test can be written.
 */
export function outOfHoursText(config: OutOfHoursConfig, table?: InputTable): string | undefined {
  const reasonColumn = (config.reasonColumn ?? "").trim();
  const used = [
    config.holidays.enabled && config.holidays.dateColumn,
    config.weekend.enabled && config.weekend.dateColumn,
    config.night.enabled && config.night.timeColumn,
    reasonColumn,
  ];
  // A name no reference can spell would change what the text means; then there is no text at all.
  if (used.some((name) => name && !isWritableColumnName(name))) return undefined;
  const tests = outOfWeekTests(config, reasonColumn !== "", table?.columns);
  if (!tests) return undefined;
  if (reasonColumn === "") {
    const test = tests.length === 1 ? tests[0].test : tests.map((t) => `(${t.test})`).join(" OR ");
    return `EXTRACT RECORD IF ${test}`;
  }
  const block = defineFieldText({
    name: reasonColumn,
    expression: '""',
    conditions: tests.map((t) => ({ value: `"${t.reason.replace(/"/g, "'")}"`, test: t.test })),
  });
  if (block === undefined) return undefined;
  return `${block} OPEN\nEXTRACT RECORD IF NOT ISBLANK(${fieldRef(reasonColumn)})`;
}

/** The summary after "Out-of-week: ", e.g. "weekends (Sun, Sat)". */
export function outOfHoursSummary(config: OutOfHoursConfig): string {
  const parts: string[] = [];
  if (config.holidays.enabled) {
    const n = config.holidays.dates.filter((d) => d.included).length;
    parts.push(`public holidays (${n} ${n === 1 ? "date" : "dates"})`);
  }
  if (config.weekend.enabled) {
    parts.push(`weekends (${weekendDays(config.weekend.days).map(shortDayName).join(", ")})`);
  }
  if (config.night.enabled) parts.push(`night ${config.night.from || "?"}–${config.night.to || "?"}`);
  return parts.join(", ");
}

/** Validation messages of the configuration, in the order of the form. */
export function outOfHoursIssues(config: OutOfHoursConfig): string[] {
  const issues: string[] = [];
  const { holidays, weekend, night } = config;
  if (!holidays.enabled && !weekend.enabled && !night.enabled) {
    issues.push("Tick at least one test: public holidays, weekends or night hours");
  }
  if (holidays.enabled) {
    if (!holidays.dateColumn) issues.push("Choose the date column for public holidays");
    if (!holidays.dates.some((d) => d.included)) issues.push("Tick at least one public holiday, or add one");
    holidays.dates.forEach((d, i) => {
      if (!d.included) return;
      if (!isIsoDate(d.date)) issues.push(`Holiday ${i + 1} needs a date`);
      if (d.name.trim() === "") issues.push(`Holiday ${i + 1} needs a name`);
    });
  }
  if (weekend.enabled) {
    if (!weekend.dateColumn) issues.push("Choose the date column for weekends");
    if (weekendDays(weekend.days).length === 0) issues.push("Choose at least one weekend day");
  }
  if (night.enabled) {
    if (!night.timeColumn) issues.push("Choose the time column for night hours");
    const from = minutesOf(night.from);
    const to = minutesOf(night.to);
    if (from === undefined) issues.push("Enter the night start as HH:MM, e.g. 18:00");
    if (to === undefined) issues.push("Enter the night end as HH:MM, e.g. 06:00");
    if (from !== undefined && from === to) issues.push("Night hours must start and end at different times");
  }
  if ([...(config.reasonColumn ?? "").trim()].length > REASON_NAME_LIMIT) {
    issues.push("Keep the name under 128 characters");
  }
  return issues;
}
