// Display formats, British English throughout.

const LOCALE = "en-GB";
const integerFormat = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 0 });
const fixedFormats = new Map<string, Intl.NumberFormat>();

export const formatInteger = (n: number) => integerFormat.format(n);

/** Grouped, rounded to `decimals`; with `least`, trailing zeros are dropped down to that many. */
export function formatFixed(n: number, decimals = 2, least = decimals): string {
  const key = `${least}|${decimals}`;
  let f = fixedFormats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: least, maximumFractionDigits: decimals });
    fixedFormats.set(key, f);
  }
  return f.format(n);
}

// A grid draws a currency cell at a time; building the formatter is the costly part, so each
// currency and precision gets one. A code the engine does not know is remembered as null.
const moneyFormats = new Map<string, Intl.NumberFormat | null>();

export function formatMoney(n: number, currency = "USD", decimals = 2): string {
  const key = `${currency}|${decimals}`;
  let f = moneyFormats.get(key);
  if (f === undefined) {
    try {
      f = new Intl.NumberFormat(LOCALE, {
        style: "currency",
        currency,
        minimumFractionDigits: decimals,
        maximumFractionDigits: decimals,
      });
    } catch {
      f = null;
    }
    moneyFormats.set(key, f);
  }
  return f ? f.format(n) : formatFixed(n, decimals);
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];
export function formatBytes(size: number): string {
  if (!Number.isFinite(size) || size < 0) return "—";
  let value = size;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${formatFixed(value, 1)} ${UNITS[unit]}`;
}

function toDate(value: string | number | Date | null | undefined): Date | undefined {
  if (value === null || value === undefined || value === "") return undefined;
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? undefined : d;
}

const dateFormat = new Intl.DateTimeFormat(LOCALE, { day: "numeric", month: "short", year: "numeric" });
const timeFormat = new Intl.DateTimeFormat(LOCALE, { hour: "2-digit", minute: "2-digit", hour12: false });

/** "d MMM yyyy"; en-GB writes "Sept" for September, the short form here is always three letters. */
function dayMonthYear(d: Date): string {
  const parts = dateFormat.formatToParts(d);
  const get = (t: string) => parts.find((p) => p.type === t)?.value ?? "";
  return `${get("day")} ${get("month").slice(0, 3)} ${get("year")}`;
}

export function formatDate(value: string | number | Date | null | undefined): string {
  const d = toDate(value);
  return d ? dayMonthYear(d) : "—";
}

export function formatDateTime(value: string | number | Date | null | undefined): string {
  const d = toDate(value);
  return d ? `${dayMonthYear(d)} ${timeFormat.format(d)}` : "—";
}

const relative = new Intl.RelativeTimeFormat(LOCALE, { numeric: "always" });
export function formatRelative(value: string | number | Date, now = Date.now()): string {
  const d = toDate(value);
  if (!d) return "—";
  const seconds = Math.max(0, Math.round((now - d.getTime()) / 1000));
  const steps: [number, Intl.RelativeTimeFormatUnit][] = [
    [60, "second"],
    [60, "minute"],
    [24, "hour"],
    [30, "day"],
    [12, "month"],
    [Infinity, "year"],
  ];
  let amount = seconds;
  for (const [size, unit] of steps) {
    if (amount < size) return relative.format(-amount, unit);
    amount = Math.floor(amount / size);
  }
  return "—";
}

export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60_000) return `${formatFixed(ms / 1000, 1)} s`;
  const total = Math.floor(ms / 1000);
  return `${Math.floor(total / 60)}m ${total % 60}s`;
}

export function formatClock(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

// ---- numbers given as text ----------------------------------------------------------------------
// The engine writes a DECIMAL exactly ("6256732348.94") and a DOUBLE with the digits of its binary
// value ("6256732348.940001"). Both are shown from their digits, never through a float, so a money
// total keeps every digit; a float's spare digits are rounded off.

const DECIMAL_TEXT = /^([+-]?)(\d*)(?:\.(\d*))?$/;
// A double holds 15 to 17 significant decimal digits; written with more than 15 it is a float's noise.
const FLOAT_DIGITS = 15;

const groupDigits = (digits: string) => digits.replace(/\B(?=(\d{3})+(?!\d))/g, ",");

interface Digits {
  negative: boolean;
  whole: string;
  fraction: string;
}

function digitsOf(text: string): Digits | undefined {
  const m = DECIMAL_TEXT.exec(text.trim());
  if (!m || (m[2] === "" && (m[3] ?? "") === "")) return undefined;
  return { negative: m[1] === "-", whole: m[2].replace(/^0+(?=\d)/, "") || "0", fraction: m[3] ?? "" };
}

/** Rounds half away from zero to `scale` fraction digits, on the digits themselves. */
function roundDigits(d: Digits, scale: number): Digits {
  if (d.fraction.length <= scale) return { ...d, fraction: d.fraction.padEnd(scale, "0") };
  const kept = d.whole + d.fraction.slice(0, scale);
  const up = d.fraction.charCodeAt(scale) >= 53; // "5"
  let carried = kept;
  if (up) {
    const out = kept.split("");
    let i = out.length - 1;
    for (; i >= 0; i--) {
      if (out[i] === "9") out[i] = "0";
      else {
        out[i] = String(Number(out[i]) + 1);
        break;
      }
    }
    carried = (i < 0 ? "1" : "") + out.join("");
  }
  const whole = carried.slice(0, carried.length - scale) || "0";
  return {
    negative: d.negative,
    whole: whole.replace(/^0+(?=\d)/, ""),
    fraction: carried.slice(carried.length - scale),
  };
}

function writeDigits(d: Digits): string {
  const zero = /^0*$/.test(d.whole + d.fraction);
  const sign = d.negative && !zero ? "-" : "";
  return `${sign}${groupDigits(d.whole)}${d.fraction ? `.${d.fraction}` : ""}`;
}

/** Whether decimal text carries more significant digits than a double holds: a float's noise. */
export function isFloatNoise(text: string): boolean {
  const d = digitsOf(text);
  if (!d || d.fraction === "") return false;
  return (d.whole + d.fraction).replace(/^0+/, "").length > FLOAT_DIGITS;
}

/**
 * A number written as text, shown in en-GB: grouped and exact. With `scale`, rounded to that many
 * decimals; without, a whole number keeps none, exact decimals keep theirs (at least two, as the
 * grid shows decimals), and a float's noise is rounded to two. Text that is no number comes back as
 * it is.
 */
export function formatNumberText(text: string, scale?: number): string {
  const d = digitsOf(text);
  if (!d) {
    const n = Number(text);
    if (text.trim() === "" || !Number.isFinite(n)) return text;
    return Number.isInteger(n) && scale === undefined ? formatInteger(n) : formatFixed(n, scale ?? 2);
  }
  if (scale !== undefined) return writeDigits(roundDigits(d, scale));
  if (d.fraction === "") return writeDigits(d);
  if (isFloatNoise(text)) return writeDigits(roundDigits(d, 2));
  return writeDigits(d.fraction.length < 2 ? roundDigits(d, 2) : d);
}

/**
 * A value as a number where it is one: numeric text becomes a number when that number writes back
 * as the same digits (a float's noise rounded off first); a value no double can hold exactly stays
 * text, so no digit is lost.
 */
export function numericValue(value: unknown): unknown {
  if (typeof value !== "string") return value;
  const d = digitsOf(value);
  if (!d) return value;
  const exact = isFloatNoise(value) ? roundDigits(d, 2) : d;
  const plain = `${exact.negative ? "-" : ""}${exact.whole}${exact.fraction ? `.${exact.fraction}` : ""}`;
  const n = Number(plain);
  const canonical = (t: string) =>
    t
      .replace(/(\.\d*?)0+$/, "$1")
      .replace(/\.$/, "")
      .replace(/^-0$/, "0");
  return Number.isFinite(n) && canonical(String(n)) === canonical(plain) ? n : value;
}

export const formatCount = (n: number, unit: string) => `${formatInteger(n)} ${unit}${n === 1 ? "" : "s"}`;

/** A prefix, "_" and 12 random hex digits: ids of tabs, steps, jobs, executions and previews. */
export function randomId(prefix: string): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function")
    return `${prefix}_${c.randomUUID().replace(/-/g, "").slice(0, 12)}`;
  let s = "";
  while (s.length < 12) s += Math.random().toString(36).slice(2);
  return `${prefix}_${s.slice(0, 12)}`;
}

/** Tags typed as comma-separated text: each trimmed, blanks dropped. */
export const splitTags = (text: string) =>
  text
    .split(",")
    .map((t) => t.trim())
    .filter((t) => t !== "");
