// The out-of-week postings form: public holidays, weekends and night hours, and the reason column.
import "./outOfHours.css";
import { useState } from "react";
import type { ColumnModel } from "../../../domain/columns";
import {
  DAY_NAMES,
  DEFAULT_REASON_COLUMN,
  minutesOf,
  shortDayName,
  TIME_AS_TEXT_TYPES,
  weekendDays,
} from "../../../domain/operations/outOfHours";
import type { OutOfHoursConfig } from "../../../domain/operations/types";
import type { OperationFormProps } from "../forms/registry";
import { Check, ColumnSelect, Note } from "../forms/shared";
import { HolidayCalendar } from "./HolidayCalendar";

const optionLabel = (c: ColumnModel) => c.label || c.name;

export function OutOfHoursForm(p: OperationFormProps<"outOfHours">) {
  const c = p.configuration;
  const columns = p.table?.columns ?? [];
  const dates = columns.filter((x) => x.type === "date" || x.type === "datetime");
  const set = <K extends "holidays" | "weekend" | "night">(key: K, patch: Partial<OutOfHoursConfig[K]>) =>
    p.onChange({ ...c, [key]: { ...c[key], ...patch } });
  // The box stays ticked while its name is being retyped, even through an empty name.
  const [reasonOn, setReasonOn] = useState(c.reasonColumn !== "");

  return (
    <div className="out-of-week-form">
      <fieldset className={c.holidays.enabled ? "form-section" : "form-section off"}>
        <legend>
          <Check
            label="Public holidays"
            checked={c.holidays.enabled}
            onChange={(enabled) => set("holidays", { enabled })}
          />
        </legend>
        {c.holidays.enabled && (
          <>
            {dates.length === 0 ? (
              <p className="muted">This table has no date column.</p>
            ) : (
              <ColumnSelect
                label="Holiday date column"
                columns={dates}
                value={c.holidays.dateColumn}
                onChange={(dateColumn) => set("holidays", { dateColumn })}
              />
            )}
            <HolidayCalendar
              table={p.table}
              holidays={c.holidays}
              onChange={(holidays) => set("holidays", holidays)}
            />
          </>
        )}
      </fieldset>

      <fieldset className={c.weekend.enabled ? "form-section" : "form-section off"}>
        <legend>
          <Check
            label="Weekends"
            checked={c.weekend.enabled}
            onChange={(enabled) => set("weekend", { enabled })}
          />
        </legend>
        {c.weekend.enabled && (
          <>
            {dates.length === 0 ? (
              <p className="muted">This table has no date column.</p>
            ) : (
              <ColumnSelect
                label="Date column"
                columns={dates}
                value={c.weekend.dateColumn}
                onChange={(dateColumn) => set("weekend", { dateColumn })}
              />
            )}
            <div className="field" role="group" aria-label="Weekend days">
              <span className="field-label">Weekend days</span>
              <div className="field-row">
                {DAY_NAMES.map((name, i) => {
                  const day = i + 1;
                  const on = c.weekend.days.includes(day);
                  return (
                    <label key={day} className="check" title={name}>
                      <input
                        type="checkbox"
                        checked={on}
                        onChange={() =>
                          set("weekend", {
                            days: weekendDays(
                              on ? c.weekend.days.filter((d) => d !== day) : [...c.weekend.days, day],
                            ),
                          })
                        }
                      />
                      <span>{shortDayName(day)}</span>
                    </label>
                  );
                })}
              </div>
            </div>
            <Note>Saturday and Sunday by default. Some countries rest on Friday and Saturday.</Note>
          </>
        )}
      </fieldset>

      <fieldset className={c.night.enabled ? "form-section" : "form-section off"}>
        <legend>
          <Check
            label="Night hours"
            checked={c.night.enabled}
            onChange={(enabled) => set("night", { enabled })}
          />
        </legend>
        {c.night.enabled && (
          <NightFields config={c} columns={columns} onChange={(night) => set("night", night)} />
        )}
      </fieldset>

      <div className="form-section">
        <Check
          label="Add a column naming why each row was flagged"
          checked={reasonOn}
          onChange={(on) => {
            setReasonOn(on);
            p.onChange({ ...c, reasonColumn: on ? DEFAULT_REASON_COLUMN : "" });
          }}
        />
        {reasonOn && (
          <>
            <label className="field">
              <span className="field-label">Column name</span>
              <input
                className="input"
                value={c.reasonColumn}
                onChange={(e) => p.onChange({ ...c, reasonColumn: e.target.value })}
              />
            </label>
            <Note>
              A row that matches more than one test is named by the first: the holiday, then Weekend, then
              Night.
            </Note>
          </>
        )}
      </div>
    </div>
  );
}

function NightFields({
  config,
  columns,
  onChange,
}: {
  config: OutOfHoursConfig;
  columns: ColumnModel[];
  onChange(night: Partial<OutOfHoursConfig["night"]>): void;
}) {
  const night = config.night;
  const times = columns.filter((x) => x.type === "datetime" || x.type === "time");
  const texts = columns.filter((x) => TIME_AS_TEXT_TYPES.includes(x.type));
  const chosen = columns.find((x) => x.name === night.timeColumn);
  const from = minutesOf(night.from);
  const to = minutesOf(night.to);
  const pastMidnight = from !== undefined && to !== undefined && from > to;
  return (
    <>
      {times.length + texts.length === 0 ? (
        <p className="muted">This table has no column that can hold a time of day.</p>
      ) : (
        <label className="field">
          <span className="field-label">Time column</span>
          <select
            className="input"
            value={night.timeColumn}
            onChange={(e) => onChange({ timeColumn: e.target.value })}
          >
            <option value="" disabled>
              Choose a column…
            </option>
            {times.map((x) => (
              <option key={x.name} value={x.name}>
                {optionLabel(x)}
              </option>
            ))}
            {texts.length > 0 && (
              <optgroup label="Times kept as text or numbers">
                {texts.map((x) => (
                  <option key={x.name} value={x.name}>
                    {optionLabel(x)}
                  </option>
                ))}
              </optgroup>
            )}
          </select>
        </label>
      )}
      {chosen && TIME_AS_TEXT_TYPES.includes(chosen.type) && (
        <Note>
          Values are read as a time of day ("18:42", "6:42 PM", or Excel's 0.75 for 18:00); values that are
          not a time are left out. Changing the column's type to Time of day in Table details makes it faster.
        </Note>
      )}
      <div className="field-row">
        <label className="field">
          <span className="field-label">From</span>
          <input
            className="input"
            type="time"
            value={night.from}
            onChange={(e) => onChange({ from: e.target.value })}
          />
        </label>
        <label className="field">
          <span className="field-label">To</span>
          <input
            className="input"
            type="time"
            value={night.to}
            onChange={(e) => onChange({ to: e.target.value })}
          />
        </label>
      </div>
      <Note>
        {pastMidnight
          ? `From is included, To is not: ${night.from} to ${night.to} runs past midnight.`
          : "From is included, To is not."}
      </Note>
    </>
  );
}
