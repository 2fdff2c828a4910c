// The holiday calendar panel: the country's holidays filled in from the dataset, a list imported
// from a spreadsheet, and the entries one by one.
import { useQuery } from "@tanstack/react-query";
import { Loader2, Trash2 } from "lucide-react";
import { useState } from "react";
import type { Table } from "../../../domain/adapters";
import { api } from "../../../domain/api";
import {
  FILL_FAILED,
  filledMessage,
  fillHolidays,
  HOLIDAY_ATTRIBUTION,
  holidayCountries,
  holidayWarnings,
  type HolidayYears,
  importHolidayFile,
  mergeHolidays,
  YEAR_MAX,
  YEAR_MIN,
  yearRange,
  yearsFromProfile,
  yearsText,
} from "../../../domain/operations/holidays";
import type { HolidayDate, OutOfHoursConfig } from "../../../domain/operations/types";
import { queryKeys } from "../../../domain/queryKeys";
import type { TableRef } from "../../../domain/ipc/ids";
import { openDialog } from "../../../platform/bridge";

type Holidays = OutOfHoursConfig["holidays"];

/** The years the holiday date column covers, from the table profile. */
function useHolidayYears(table: TableRef | null | undefined, holidays: Holidays): HolidayYears {
  const wanted = holidays.enabled && holidays.dateColumn !== "" && !!table;
  const profile = useQuery({
    queryKey: table ? queryKeys.tables.profile(table) : ["tables", "profile", null],
    queryFn: () => api.tables.profile(table!),
    enabled: wanted,
  });
  if (!wanted) return { status: "off" };
  if (profile.isPending) return { status: "loading" };
  if (profile.isError) return { status: "failed" };
  const columns = (profile.data?.profile as { columns?: Parameters<typeof yearsFromProfile>[0] } | undefined)
    ?.columns;
  const years = yearsFromProfile(columns, holidays.dateColumn);
  return years ? { status: "known", years } : { status: "unknown" };
}

function statusLine(years: number[] | undefined, data: HolidayYears, typed: boolean): string {
  if (!years) return "Enter the years as four digits, From no later than To (at most 50 years).";
  if (data.status === "loading" && !typed) return "Reading the years in the date column…";
  if (data.status === "known") {
    return `The data covers ${yearsText(data.years)}.${typed ? "" : " Fill in uses those years; change them above if you need others."}`;
  }
  if (data.status === "failed")
    return "Couldn't read the years in the data. Enter the years the postings cover.";
  return "The years in the data aren't known here. Enter the years the postings cover.";
}

export function HolidayCalendar({
  table,
  holidays,
  onChange,
}: {
  table: Table | undefined;
  holidays: Holidays;
  onChange(holidays: Holidays): void;
}) {
  const countries = useQuery({
    queryKey: ["holidays", "countries"],
    queryFn: holidayCountries,
    staleTime: Infinity,
  });
  const data = useHolidayYears(table?.ref, holidays);
  const thisYear = String(new Date().getFullYear());
  const [typed, setTyped] = useState<{ from: string; to: string } | undefined>(undefined);
  const from = typed?.from ?? (data.status === "known" ? String(data.years[0]) : thisYear);
  const to = typed?.to ?? (data.status === "known" ? String(data.years[data.years.length - 1]) : thisYear);
  const years = yearRange(from, to);
  const validYears = years && years[0] >= YEAR_MIN && years[years.length - 1] <= YEAR_MAX ? years : undefined;
  const waiting = data.status === "loading" && !typed;
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | undefined>(undefined);

  const setDates = (dates: HolidayDate[]) => onChange({ ...holidays, dates });
  const setEntry = (i: number, patch: Partial<HolidayDate>) =>
    setDates(holidays.dates.map((d, j) => (j === i ? { ...d, ...patch } : d)));

  const fill = async () => {
    if (!validYears) return;
    setBusy(true);
    try {
      const added = await fillHolidays(holidays.country, validYears);
      setDates(mergeHolidays(holidays.dates, added, validYears));
      setMessage(filledMessage(added.length, validYears));
    } catch {
      setMessage(FILL_FAILED);
    } finally {
      setBusy(false);
    }
  };

  const importFile = async () => {
    const chosen = await openDialog({
      title: "Import holidays",
      multiple: false,
      directory: false,
      filters: [{ name: "Holiday lists", extensions: ["xlsx", "xls", "csv"] }],
    }).catch(() => null);
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path || !table) return;
    setBusy(true);
    try {
      const outcome = await importHolidayFile(table.workspaceId, path);
      if (outcome.ok) setDates(mergeHolidays(holidays.dates, outcome.entries));
      setMessage(outcome.message);
    } finally {
      setBusy(false);
    }
  };

  const countryList = countries.data ?? [{ code: holidays.country, name: holidays.country }];
  const warnings = holidayWarnings(holidays.dates, data.status === "known" ? data.years : undefined);
  const yearInput = (label: string, value: string, key: "from" | "to") => (
    <label className="field oow-year">
      <span className="field-label">{label}</span>
      <input
        className="input"
        inputMode="numeric"
        maxLength={4}
        value={value}
        onChange={(e) => setTyped({ from, to, [key]: e.target.value })}
      />
    </label>
  );

  return (
    <div className="holiday-calendar" data-testid="holiday-calendar">
      <div className="field-row">
        <label className="field">
          <span className="field-label">Country</span>
          <select
            className="input"
            value={holidays.country}
            onChange={(e) => onChange({ ...holidays, country: e.target.value })}
          >
            {countryList.map((c) => (
              <option key={c.code} value={c.code}>
                {c.name}
              </option>
            ))}
          </select>
        </label>
        {yearInput("From year", from, "from")}
        {yearInput("To year", to, "to")}
      </div>
      <p className="field-hint" data-testid="holiday-years-status">
        {statusLine(validYears, data, typed !== undefined)}
      </p>
      <div className="field-row">
        <button
          type="button"
          className="btn"
          disabled={busy || !validYears || waiting}
          onClick={() => void fill()}
        >
          {busy && <Loader2 size={14} className="spin" aria-hidden />} Fill in holidays
        </button>
        <button type="button" className="btn" disabled={busy || !table} onClick={() => void importFile()}>
          Import from Excel
        </button>
      </div>
      {message && (
        <p className="field-hint" role="status" data-testid="holiday-message">
          {message}
        </p>
      )}

      {holidays.dates.length === 0 ? (
        <p className="muted">
          No holidays yet. Fill them in for the country, import your list, or add them one by one.
        </p>
      ) : (
        <ul className="holiday-list">
          {holidays.dates.map((d, i) => (
            <li key={i} className="holiday-entry">
              <input
                type="checkbox"
                aria-label={`Count ${d.name} on ${d.date}`}
                checked={d.included}
                onChange={(e) => setEntry(i, { included: e.target.checked })}
              />
              <input
                className="input"
                type="date"
                aria-label="Date"
                value={d.date}
                onChange={(e) => {
                  const { estimated: _, ...rest } = d;
                  setDates(holidays.dates.map((x, j) => (j === i ? { ...rest, date: e.target.value } : x)));
                }}
              />
              <input
                className="input"
                aria-label="Name"
                placeholder="Holiday name"
                value={d.name}
                onChange={(e) => setEntry(i, { name: e.target.value })}
              />
              {d.scope && <span className="muted">{d.scope}</span>}
              {d.estimated && (
                <span className="chip" title="Set by the moon: check the date that was announced.">
                  estimated
                </span>
              )}
              <button
                type="button"
                className="icon-btn"
                aria-label={`Remove ${d.name || "holiday"}`}
                onClick={() => setDates(holidays.dates.filter((_, j) => j !== i))}
              >
                <Trash2 size={14} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
      <button
        type="button"
        className="link"
        onClick={() => setDates([...holidays.dates, { date: "", name: "", included: true }])}
      >
        Add holiday
      </button>
      {warnings.map((w) => (
        <p key={w} className="holiday-warning" role="note">
          {w}
        </p>
      ))}
      <p className="muted">{HOLIDAY_ATTRIBUTION}</p>
    </div>
  );
}
