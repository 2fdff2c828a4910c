// Statistics, summarize, classify, duplicates, stratify, benford and age.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { api } from "../../../../domain/api";
import type { TableRef } from "../../../../domain/ipc/ids";
import { type ColumnModel, isMeasure } from "../../../../domain/columns";
import { queryKeys } from "../../../../domain/queryKeys";
import { formatFixed } from "../../../../domain/format";
import { ColumnPicker } from "../../ColumnPicker";
import { STATISTICS_METRICS } from "../../../../domain/operations/types";
import type { OperationFormProps, ProfileData } from "../registry";
import { toggleIn } from "../configEdit";
import { Check, ColumnSelect, ConditionSection, Note, NumberField } from "../shared";
import {
  ageBuckets,
  stratifyRows,
  BENFORD_DIGITS,
  benfordHint,
  dateColumns,
  numericColumns,
  parseIntervals,
  profileRange,
  STATISTICS_METRIC_LABELS,
} from "./model";

const columnsOf = (p: { table: OperationFormProps["table"] }) => p.table?.columns ?? [];

export function StatisticsForm(p: OperationFormProps<"statistics">) {
  const c = p.configuration;
  const measures = columnsOf(p).filter(isMeasure);
  return (
    <>
      <ColumnPicker
        label="Columns (numeric, IDs left out)"
        columns={measures}
        value={c.columns}
        onChange={(v) => p.onChange({ ...c, columns: v ?? measures.map((m) => m.name) })}
      />
      <fieldset className="form-section">
        <legend className="field-label">Metrics</legend>
        <div className="check-grid">
          {STATISTICS_METRIC_LABELS.map(([m, label]) => (
            <Check
              key={m}
              label={label}
              checked={c.metrics.includes(m)}
              onChange={(on) => p.onChange({ ...c, metrics: toggleIn(c.metrics, STATISTICS_METRICS, m, on) })}
            />
          ))}
        </div>
        {c.metrics.length === 0 && <span className="field-error">Choose at least one metric.</span>}
      </fieldset>
      <NumberField
        label="Highest / lowest N values (optional)"
        value={c.extremes}
        min={1}
        max={100}
        onChange={(extremes) => p.onChange({ ...c, extremes })}
      />
      <ConditionSection
        condition={c.condition}
        columns={columnsOf(p)}
        emptyText="Computed over every row."
        onChange={(condition) => p.onChange({ ...c, condition })}
      />
    </>
  );
}

export function SummarizeForm(p: OperationFormProps<"summarize">) {
  const c = p.configuration;
  const all = columnsOf(p);
  const numbers = numericColumns(p.table);
  return (
    <>
      <ColumnPicker
        label="Group by"
        columns={all}
        value={c.groupBy}
        onChange={(v) => p.onChange({ ...c, groupBy: v ?? all.map((x) => x.name) })}
      />
      <ColumnPicker
        label="Subtotal (sum)"
        columns={numbers}
        value={c.subtotal}
        onChange={(v) => p.onChange({ ...c, subtotal: v ?? numbers.map((x) => x.name) })}
      />
      <Check
        label="Presort by group (otherwise, first-seen order)"
        checked={c.presort}
        onChange={(presort) => p.onChange({ ...c, presort })}
      />
      <Note>
        One row per unique combination of the group-by columns, with each subtotal column summed and a row
        count added.
      </Note>
    </>
  );
}

export function ClassifyForm(p: OperationFormProps<"classify">) {
  const c = p.configuration;
  const numbers = numericColumns(p.table);
  return (
    <>
      <ColumnSelect
        label="Classify on"
        columns={columnsOf(p)}
        value={c.groupBy}
        onChange={(groupBy) => p.onChange({ ...c, groupBy })}
      />
      <ColumnPicker
        label="Subtotal (sum)"
        columns={numbers}
        value={c.subtotal}
        onChange={(v) => p.onChange({ ...c, subtotal: v ?? numbers.map((x) => x.name) })}
      />
      <ConditionSection
        condition={c.condition}
        columns={columnsOf(p)}
        emptyText="Classifies every row."
        onChange={(condition) => p.onChange({ ...c, condition })}
      />
      <Note>
        One row per unique value of the classify column, sorted by that value, with each subtotal column
        summed and a row count added.
      </Note>
    </>
  );
}

export function DuplicatesForm(p: OperationFormProps<"duplicates">) {
  const c = p.configuration;
  const all = columnsOf(p);
  return (
    <>
      <ColumnPicker
        label="Duplicate on"
        columns={all}
        value={c.keys}
        onChange={(v) => p.onChange({ ...c, keys: v ?? all.map((x) => x.name) })}
      />
      <Note>
        All rows with matching selected columns appear together, with a group ID and a shared row color.
        Original order is kept within each group.
      </Note>
    </>
  );
}

/** The column's range from the input table's profile, once read. */
export function useProfileRange(table: TableRef | null | undefined, column: ColumnModel | undefined) {
  const q = useQuery({
    queryKey: table ? queryKeys.tables.profile(table) : ["tables", "profile", null],
    queryFn: () => api.tables.profile(table!),
    enabled: !!table,
  });
  const profile = (q.data as { profile?: ProfileData } | undefined)?.profile;
  return profileRange(profile, column);
}

export function StratifyForm(p: OperationFormProps<"stratify">) {
  const c = p.configuration;
  const numbers = numericColumns(p.table);
  const range = useProfileRange(
    p.table?.ref,
    numbers.find((x) => x.name === c.column),
  );
  return (
    <>
      <ColumnSelect
        label="Column"
        columns={numbers}
        value={c.column}
        placeholder="Choose a numeric column…"
        onChange={(column) => p.onChange({ ...c, column })}
      />
      <div className="field-row">
        <NumberField
          label="Min (optional)"
          value={c.min}
          placeholder={range ? `Column min: ${formatFixed(range.min, range.decimals)}` : "Column min"}
          onChange={(min) => p.onChange({ ...c, min })}
        />
        <NumberField
          label="Max (optional)"
          value={c.max}
          placeholder={range ? `Column max: ${formatFixed(range.max, range.decimals)}` : "Column max"}
          onChange={(max) => p.onChange({ ...c, max })}
        />
      </div>
      <NumberField
        label="Number of bands"
        value={c.intervals}
        min={2}
        max={50}
        step={1}
        onChange={(intervals) => p.onChange({ ...c, intervals: intervals as number })}
      />
      <ColumnPicker
        label="Subtotal (sum, optional)"
        optional
        columns={numbers}
        value={c.subtotal ?? []}
        onChange={(v) => p.onChange({ ...c, subtotal: v ?? numbers.map((x) => x.name) })}
      />
      <Note>
        The range from Min to Max is split into equal-width bands; Min and Max default to the column's real
        range. {stratifyRows(c.intervals)}
      </Note>
    </>
  );
}

export function BenfordForm(p: OperationFormProps<"benford">) {
  const c = p.configuration;
  const hint = benfordHint(c.leading);
  return (
    <>
      <ColumnSelect
        label="Column"
        columns={numericColumns(p.table)}
        value={c.column}
        placeholder="Choose a numeric column…"
        onChange={(column) => p.onChange({ ...c, column })}
      />
      <label className="field">
        <span className="field-label">Leading digits</span>
        <select
          className="input"
          value={c.leading}
          onChange={(e) => p.onChange({ ...c, leading: Number(e.target.value) })}
        >
          {BENFORD_DIGITS.map(([n, label]) => (
            <option key={n} value={n}>
              {label}
            </option>
          ))}
        </select>
        {hint && <span className="field-hint">{hint}</span>}
      </label>
      <Check
        label="Add upper and lower bounds (3 standard deviations)"
        checked={c.bounds}
        onChange={(bounds) => p.onChange({ ...c, bounds })}
      />
      <ConditionSection
        condition={c.condition}
        columns={columnsOf(p)}
        emptyText="Counted over every row."
        onChange={(condition) => p.onChange({ ...c, condition })}
      />
      <Note>
        Counts how often each leading digit occurs against the counts Benford's Law expects. Zero and blank
        values are left out; digits outside their bounds are flagged. The test needs naturally occurring
        amounts and is reliable from about 500 rows.
      </Note>
    </>
  );
}

export function AgeForm(p: OperationFormProps<"age">) {
  const c = p.configuration;
  const [text, setText] = useState(c.intervals.join(", "));
  const numbers = numericColumns(p.table);
  return (
    <>
      <ColumnSelect
        label="Date column"
        columns={dateColumns(p.table)}
        value={c.dateColumn}
        onChange={(dateColumn) => p.onChange({ ...c, dateColumn })}
      />
      <label className="field">
        <span className="field-label">Cutoff date</span>
        <input
          className="input"
          type="date"
          value={c.cutoffDate}
          onChange={(e) => p.onChange({ ...c, cutoffDate: e.target.value })}
        />
      </label>
      <label className="field">
        <span className="field-label">Interval boundaries (days)</span>
        <input
          className="input"
          placeholder="30, 60, 90"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => {
            const intervals = parseIntervals(text);
            setText(intervals.join(", "));
            p.onChange({ ...c, intervals });
          }}
        />
        <span className="field-hint">{ageBuckets(c.intervals)}</span>
      </label>
      <ColumnPicker
        label="Subtotal (sum, optional)"
        optional
        columns={numbers}
        value={c.subtotal ?? []}
        onChange={(v) => p.onChange({ ...c, subtotal: v ?? numbers.map((x) => x.name) })}
      />
      <Note>
        Without a subtotal every record is listed, with its age_days, age_bucket and age_bucket_sort added.
        With a subtotal there is one row per bucket that holds records, with row_count and each subtotal
        column summed. Rows dated after the cutoff land in FUTURE_DATED, rows without a date in NULL.
      </Note>
    </>
  );
}
