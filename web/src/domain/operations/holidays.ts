// Holiday calendars for the out-of-week postings: public holidays per country from the
// date-holidays dataset, a holiday list imported from a spreadsheet, and the years to cover.
import { formatInteger } from "../format";
import { desktopApi } from "../ipc/client";
import { isIsoDate } from "./outOfHours";
import type { HolidayDate } from "./types";

export const HOLIDAY_ATTRIBUTION =
  "Public holidays from date-holidays (holiday data under CC BY-SA 3.0, mostly from Wikipedia). Check them before you rely on them.";

export const YEAR_MIN = 1900;
export const YEAR_MAX = 2100;
export const YEAR_SPAN_LIMIT = 50;

const DAY_MS = 86_400_000;
const yearOf = (iso: string) => Number(iso.slice(0, 4));

function isoOfUtc(ms: number): string | undefined {
  const d = new Date(ms);
  const y = d.getUTCFullYear();
  if (!Number.isFinite(ms) || y < 1000 || y > 9999) return undefined;
  return `${y}-${String(d.getUTCMonth() + 1).padStart(2, "0")}-${String(d.getUTCDate()).padStart(2, "0")}`;
}

/** Every year from `from` to `to`; none unless both are four-digit years, in order, at most 50 years. */
export function yearRange(from: string | number, to: string | number): number[] | undefined {
  const read = (y: string | number) =>
    /^\d{4}$/.test(String(y).trim()) ? Number(String(y).trim()) : undefined;
  const a = read(from);
  const b = read(to);
  if (a === undefined || b === undefined || a > b || b - a + 1 > YEAR_SPAN_LIMIT) return undefined;
  return Array.from({ length: b - a + 1 }, (_, i) => a + i);
}

/** "2024", or "2022–2025" for a run of years. */
export function yearsText(years: readonly number[]): string {
  if (years.length === 0) return "";
  const first = Math.min(...years);
  const last = Math.max(...years);
  return first === last ? String(first) : `${first}–${last}`;
}

/** The calendar with `added` in place of the entries of the years it covers, by date then name. */
export function mergeHolidays(
  existing: readonly HolidayDate[],
  added: readonly HolidayDate[],
  years?: readonly number[],
): HolidayDate[] {
  const replaced = new Set(years ?? added.map((d) => yearOf(d.date)));
  const kept = existing.filter((d) => !isIsoDate(d.date) || !replaced.has(yearOf(d.date)));
  return [...kept, ...added].sort((a, b) =>
    a.date === b.date ? a.name.localeCompare(b.name) : a.date < b.date ? -1 : 1,
  );
}

// ---- the dataset ------------------------------------------------------------------------------

/** The holiday fields the fill-in reads; the dataset's own records have them all. */
export interface DatasetHoliday {
  date: string;
  start: Date;
  end: Date;
  name: string;
  type: string;
  rule: string;
}

export interface HolidayDataset {
  countries(): Record<string, string>;
  holidays(country: string, year: number): DatasetHoliday[];
}

// The dataset is large, so it is loaded only when the calendar panel first needs it.
let dataset: Promise<HolidayDataset> | undefined;
export function loadHolidayDataset(): Promise<HolidayDataset> {
  dataset ??= import("date-holidays").then(({ default: Holidays }) => {
    const hd = new Holidays();
    return {
      countries: () => hd.getCountries("en"),
      holidays(country: string, year: number) {
        hd.init(country, { languages: ["en"] });
        return hd.getHolidays(year, "en");
      },
    };
  });
  dataset.catch(() => {
    dataset = undefined;
  });
  return dataset;
}

export async function holidayCountries(): Promise<{ code: string; name: string }[]> {
  const names = (await loadHolidayDataset()).countries();
  return Object.entries(names)
    .map(([code, name]) => ({ code, name }))
    .sort((a, b) => a.name.localeCompare(b.name, "en"));
}

const FILLED_TYPES = new Set(["public", "bank", "optional"]);
// A rule set by an Islamic month follows the sighting of the moon, so its date is an estimate.
const LUNAR_MONTHS = /Muharram|Safar|Rabi|Jumada|Rajab|Shaban|Ramadan|Shawwal|Dhu al/i;

// Corrections of the dataset, by country: a holiday's name and the month-day it is really on.
const FIXED_DATES: Record<string, { name: string; monthDay: string }[]> = {
  TZ: [{ name: "Zanzibar Revolution Day", monthDay: "01-12" }],
};

/** The dataset's public, bank and optional holidays of a country in the given years, one entry a day. */
export function datasetHolidays(
  data: HolidayDataset,
  country: string,
  years: readonly number[],
): HolidayDate[] {
  const fixed = FIXED_DATES[country] ?? [];
  const out: HolidayDate[] = [];
  for (const year of years) {
    for (const h of data.holidays(country, year)) {
      if (!FILLED_TYPES.has(h.type) || fixed.some((f) => f.name === h.name)) continue;
      const first = h.date.slice(0, 10);
      if (!isIsoDate(first)) continue;
      const days = Math.max(1, Math.round((h.end.getTime() - h.start.getTime()) / DAY_MS));
      const estimated = LUNAR_MONTHS.test(h.rule);
      const base = Date.parse(`${first}T00:00:00Z`);
      for (let i = 0; i < days; i += 1) {
        const date = isoOfUtc(base + i * DAY_MS);
        if (!date) continue;
        out.push({
          date,
          name: h.name,
          included: h.type !== "optional",
          ...(estimated ? { estimated: true } : {}),
        });
      }
    }
    for (const f of fixed) out.push({ date: `${year}-${f.monthDay}`, name: f.name, included: true });
  }
  return out;
}

export async function fillHolidays(country: string, years: readonly number[]): Promise<HolidayDate[]> {
  return datasetHolidays(await loadHolidayDataset(), country, years);
}

export const filledMessage = (n: number, years: readonly number[]) =>
  n === 0
    ? `No holidays found for ${yearsText(years)}.`
    : `${formatInteger(n)} holidays filled in for ${yearsText(years)}.`;
export const FILL_FAILED = "Couldn't fill in the holidays for this country.";

// ---- the spreadsheet import -------------------------------------------------------------------

/**
 * A date cell as YYYY-MM-DD. A number is an Excel serial date; the staged import hands workbook
 * cells over as text, so a cell that is only a number is read as one.
 */
export function holidayCellDate(cell: unknown): string | undefined {
  if (cell === null || cell === undefined) return undefined;
  if (typeof cell === "number") return excelSerialDate(cell);
  const text = String(cell).trim();
  if (text === "") return undefined;
  if (/^\d+(\.\d+)?$/.test(text)) return excelSerialDate(Number(text));
  const head = text.slice(0, 10);
  if (/^\d{4}-\d{2}-\d{2}$/.test(head)) return isIsoDate(head) ? head : undefined;
  const dmy = /^(\d{1,2})([/.-])(\d{1,2})\2(\d{4})$/.exec(text);
  if (dmy) {
    const iso = `${dmy[4]}-${dmy[3].padStart(2, "0")}-${dmy[1].padStart(2, "0")}`;
    return isIsoDate(iso) ? iso : undefined;
  }
  // A text without a zone of its own is read as a UTC date, whatever the machine's zone; where the
  // engine cannot read it so, the calendar day it names in local time is the same day.
  const utc = Date.parse(`${text} UTC`);
  if (!Number.isNaN(utc)) return isoOfUtc(utc);
  const local = new Date(text);
  if (Number.isNaN(local.getTime())) return undefined;
  return isoOfUtc(Date.UTC(local.getFullYear(), local.getMonth(), local.getDate()));
}

function excelSerialDate(serial: number): string | undefined {
  if (!Number.isFinite(serial) || serial <= 0) return undefined;
  const whole = Math.floor(serial);
  // Serial 60 is the 29 February 1900 that Excel keeps for Lotus; later serials count one day too many.
  if (whole === 60) return undefined;
  const epoch = whole < 60 ? Date.UTC(1899, 11, 31) : Date.UTC(1899, 11, 30);
  return isoOfUtc(epoch + whole * DAY_MS);
}

const NATIONAL_SCOPES = new Set(["national", "all", "tanzania", "mainland & zanzibar"]);
export const isNationalScope = (scope: string | undefined) =>
  !scope ||
  NATIONAL_SCOPES.has(
    scope
      .trim()
      .toLowerCase()
      .replace(/\s*&\s*/g, " & "),
  );

export interface ImportedHolidays {
  entries: HolidayDate[];
  skipped: number;
}

/** The holidays of a sheet read by its header; undefined without a date and a name column. */
export function holidaysFromRows(
  headers: readonly string[],
  rows: readonly (readonly unknown[])[],
): ImportedHolidays | undefined {
  const keys = headers.map((h) =>
    String(h ?? "")
      .trim()
      .toLowerCase(),
  );
  const find = (...names: string[]) => {
    for (const n of names) {
      const i = keys.indexOf(n);
      if (i >= 0) return i;
    }
    return -1;
  };
  const dateAt = find("date");
  const nameAt = find("holiday", "name", "holiday name");
  const scopeAt = find("scope", "region");
  if (dateAt < 0 || nameAt < 0) return undefined;
  const entries: HolidayDate[] = [];
  let skipped = 0;
  for (const row of rows) {
    const date = holidayCellDate(row[dateAt]);
    const name = String(row[nameAt] ?? "").trim();
    if (!date || name === "") {
      skipped += 1;
      continue;
    }
    const scopeText = scopeAt >= 0 ? String(row[scopeAt] ?? "").trim() : "";
    const scope = scopeText === "" ? undefined : scopeText;
    entries.push({ date, name, ...(scope ? { scope } : {}), included: isNationalScope(scope) });
  }
  return { entries, skipped };
}

export type HolidayImport =
  { ok: true; entries: HolidayDate[]; message: string } | { ok: false; message: string };

const fileName = (path: string) => path.split(/[/\\]/).pop() || path;

/** The import's outcome for the rows read from `path`; `total` is the sheet's row count. */
export function importOutcome(
  path: string,
  read: ImportedHolidays | undefined,
  total: number,
  readRows: number,
): HolidayImport {
  const file = fileName(path);
  if (!read || read.entries.length === 0) {
    return { ok: false, message: `No holidays found in ${file}. It needs Date and Holiday columns.` };
  }
  const notes: string[] = [];
  if (read.skipped > 0)
    notes.push(`; ${formatInteger(read.skipped)} rows without a date or name were skipped`);
  // The staged preview hands over at most its limit of rows; say so rather than lose the rest unseen.
  if (total > readRows)
    notes.push(`; only the first ${formatInteger(readRows)} of ${formatInteger(total)} rows were read`);
  return {
    ok: true,
    entries: read.entries,
    message: `${formatInteger(read.entries.length)} holidays imported from ${file}${notes.join("")}.`,
  };
}

export const PREVIEW_ROW_LIMIT = 1000;

/**
 * Reads the first sheet of a workbook or a csv file through the back end's staged import, and
 * discards the staged copy again whatever happens.
 */
export async function importHolidayFile(workspaceId: string, path: string): Promise<HolidayImport> {
  const failed: HolidayImport = {
    ok: false,
    message: `Couldn't read ${fileName(path)}. Use an Excel or CSV file.`,
  };
  let staged: { staging_id: string; row_count: number };
  try {
    staged = await desktopApi.stageImport(workspaceId, path, null);
  } catch {
    return failed;
  }
  try {
    const preview = await desktopApi.previewImport(workspaceId, staged.staging_id, PREVIEW_ROW_LIMIT);
    return importOutcome(
      path,
      holidaysFromRows(preview.columns, preview.rows),
      staged.row_count,
      preview.rows.length,
    );
  } catch {
    return failed;
  } finally {
    void desktopApi.discardImport(workspaceId, staged.staging_id).catch(() => {});
  }
}

// ---- years and warnings -----------------------------------------------------------------------

export type HolidayYears =
  | { status: "off" }
  | { status: "loading" }
  | { status: "failed" }
  | { status: "known"; years: number[] }
  | { status: "unknown" };

interface ProfileColumnLike {
  columnId?: string;
  name?: string;
  column?: string;
  kind?: string;
  min?: unknown;
  max?: unknown;
}

/** The years a date column covers, read from the table profile's earliest and latest date. */
export function yearsFromProfile(
  columns: readonly ProfileColumnLike[] | undefined,
  column: string,
): number[] | undefined {
  const c = columns?.find(
    (p) => (p.name ?? p.column) === column || (p.columnId ?? "").endsWith(`_${column}`),
  );
  if (!c || c.kind !== "date") return undefined;
  const year = (v: unknown) =>
    typeof v === "string" && /^\d{4}-/.test(v) ? Number(v.slice(0, 4)) : undefined;
  const a = year(c.min);
  const b = year(c.max);
  if (a === undefined || b === undefined) return undefined;
  return yearRange(a, b);
}

/** Years of the data without a ticked holiday, and how many ticked dates are estimates. */
export function holidayWarnings(
  dates: readonly HolidayDate[],
  dataYears: readonly number[] | undefined,
): string[] {
  const out: string[] = [];
  const ticked = dates.filter((d) => d.included && isIsoDate(d.date));
  if (dataYears && dataYears.length > 0) {
    const covered = new Set(ticked.map((d) => yearOf(d.date)));
    const missing = dataYears.filter((y) => !covered.has(y));
    if (missing.length > 0) {
      out.push(
        `No ticked holiday in ${missing.join(", ")}: postings on that year's holidays won't be found.`,
      );
    }
  }
  const moon = ticked.filter((d) => d.estimated).length;
  if (moon > 0) {
    out.push(
      `${moon} ${moon === 1 ? "date is" : "dates are"} set by the moon (Eid, Maulid). Check them against the dates that were announced.`,
    );
  }
  return out;
}
