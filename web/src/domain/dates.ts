// The date formats the interface offers, their strftime forms, and parsing and detection.

export const DATE_FORMATS = [
  { format: "YYYY-MM-DD", example: "2025-12-31" },
  { format: "DD/MM/YYYY", example: "31/12/2025" },
  { format: "MM/DD/YYYY", example: "12/31/2025" },
  { format: "DD-MM-YYYY", example: "31-12-2025" },
  { format: "MM-DD-YYYY", example: "12-31-2025" },
  { format: "DD.MM.YYYY", example: "31.12.2025" },
  { format: "DD-MMM-YYYY", example: "31-Dec-2025" },
  { format: "DDMMYYYY", example: "31122025" },
  { format: "MMDDYYYY", example: "12312025" },
  { format: "YYYYMMDD", example: "20251231" },
  { format: "DD/MM/YY", example: "31/12/25" },
  { format: "MM/DD/YY", example: "12/31/25" },
  { format: "DDMMYY", example: "311225" },
  { format: "MMDDYY", example: "123125" },
  { format: "YYMMDD", example: "251231" },
] as const;

export const DEFAULT_DATE_FORMAT = "YYYY-MM-DD";

const TO_STRFTIME: [string, string][] = [
  ["YYYY", "%Y"],
  ["MMM", "%b"],
  ["YY", "%y"],
  ["MM", "%m"],
  ["DD", "%d"],
];

export function toStrftime(format: string): string {
  let out = "";
  for (let i = 0; i < format.length;) {
    const hit = TO_STRFTIME.find(([token]) => format.startsWith(token, i));
    if (hit) {
      out += hit[1];
      i += hit[0].length;
    } else {
      out += format[i] === "%" ? "%%" : format[i];
      i += 1;
    }
  }
  return out;
}

export function fromStrftime(text: string): string {
  let out = text.replace(/\s%H[\s\S]*$/, "");
  for (const [token, directive] of TO_STRFTIME) out = out.split(directive).join(token);
  return out;
}

const MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];

type Field = "year4" | "month3" | "day" | "month" | "year2";
const TOKENS: [string, Field, string][] = [
  ["YYYY", "year4", "(\\d{4})"],
  ["MMM", "month3", "([A-Za-z]{3})"],
  ["DD", "day", "(\\d{2})"],
  ["MM", "month", "(\\d{2})"],
  ["YY", "year2", "(\\d{2})"],
  ["D", "day", "(\\d{1,2})"],
  ["M", "month", "(\\d{1,2})"],
  ["Y", "year2", "(\\d{2})"],
];

const escape = (c: string) => c.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
const compiled = new Map<string, { re: RegExp; fields: Field[] }>();

function patternFor(format: string) {
  let hit = compiled.get(format);
  if (hit) return hit;
  let source = "";
  const fields: Field[] = [];
  for (let i = 0; i < format.length;) {
    const token = TOKENS.find(([t]) => format.startsWith(t, i));
    if (token) {
      source += token[2];
      fields.push(token[1]);
      i += token[0].length;
    } else {
      source += escape(format[i]);
      i += 1;
    }
  }
  hit = { re: new RegExp(`^${source}$`), fields };
  compiled.set(format, hit);
  return hit;
}

/** The UTC date a text names under a format, or undefined when it names none. */
export function parseDateWithFormat(text: string, format: string): Date | undefined {
  const t = text.trim();
  if (t === "") return undefined;
  const { re, fields } = patternFor(format);
  const m = re.exec(t);
  if (!m) return undefined;
  let year = NaN;
  let month = 1;
  let day = 1;
  fields.forEach((field, i) => {
    const v = m[i + 1];
    if (field === "year4") year = Number(v);
    else if (field === "year2") year = 2000 + Number(v);
    else if (field === "day") day = Number(v);
    else if (field === "month") month = Number(v);
    else month = MONTHS.indexOf(v.toLowerCase()) + 1;
  });
  if (!Number.isFinite(year) || month < 1 || month > 12 || day < 1 || day > 31) return undefined;
  const d = new Date(Date.UTC(year, month - 1, day));
  if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day)
    return undefined;
  return d;
}

export function detectDateFormat(samples: string[]): string | undefined {
  const values = samples.map((s) => s.trim()).filter((s) => s !== "");
  if (values.length === 0) return undefined;
  return DATE_FORMATS.find(({ format }) => values.every((v) => parseDateWithFormat(v, format) !== undefined))
    ?.format;
}

/** YYYY-MM-DD of a date's UTC day. */
export const isoDay = (d: Date) => d.toISOString().slice(0, 10);

/** A date read by the platform's parser; undefined when it reads none. */
export function parseDate(text: string): Date | undefined {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? undefined : d;
}

/** Engine timestamps ("2025-03-31 12:00:00.5") are UTC; the interface keeps ISO 8601 texts. */
export function engineTimestampToIso(text: string): string {
  const iso = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(text.trim())
    ? `${text.trim().replace(" ", "T")}Z`
    : text;
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) throw new Error("Invalid ISO 8601 datetime");
  return d.toISOString();
}
