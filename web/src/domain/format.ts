// Display formats, British English throughout.

const LOCALE = "en-GB";
const integerFormat = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 0 });
const fixedFormats = new Map<number, Intl.NumberFormat>();

export const formatInteger = (n: number) => integerFormat.format(n);

export function formatFixed(n: number, decimals = 2): string {
  let f = fixedFormats.get(decimals);
  if (!f) {
    f = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
    fixedFormats.set(decimals, f);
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
