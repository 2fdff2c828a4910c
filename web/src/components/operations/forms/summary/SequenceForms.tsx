// Gaps, sequence, suspicious date order and frequency check.
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { api } from "../../../../domain/api";
import { isKeyLike } from "../../../../domain/columns";
import { FREQUENCY_UNITS } from "../../../../domain/operations/types";
import { queryKeys } from "../../../../domain/queryKeys";
import { ColumnPicker } from "../../ColumnPicker";
import type { OperationFormProps } from "../registry";
import { withOptional } from "../configEdit";
import { Check, Choice, ColumnSelect, ConditionSection, Note, NumberField } from "../shared";
import { dateColumns, FREQUENCY_SHOW, frequencyShow, gapsColumns, setFrequencyShow, unitText } from "./model";

const columnsOf = (p: { table: OperationFormProps["table"] }) => p.table?.columns ?? [];

/** The columns a gaps check can use; text columns need a look at the first rows. */
export function useGapsColumns(p: Pick<OperationFormProps, "table" | "inputTableIds">) {
  const texts = columnsOf(p).filter((c) => c.type === "string");
  const ref = p.table?.ref ?? undefined;
  const page = { columns: texts.map((c) => c.name), offset: 0, limit: 200 };
  const sample = useQuery({
    queryKey: [...(ref ? queryKeys.tables.query(ref, page) : ["tables", "query", null]), "gaps"],
    queryFn: () => api.tables.query(ref!, page),
    enabled: ref !== undefined && texts.length > 0,
  });
  const rows = (sample.data?.rows ?? []) as Record<string, unknown>[];
  return { columns: gapsColumns(columnsOf(p), rows), known: texts.length === 0 || !sample.isLoading };
}

export function GapsForm(p: OperationFormProps<"gaps">) {
  const c = p.configuration;
  const { columns, known } = useGapsColumns(p);
  const { onChange } = p;
  useEffect(() => {
    if (known && c.column === "" && columns.length > 0) onChange({ ...c, column: columns[0].name });
  }, [known, c, columns, onChange]);
  return (
    <>
      {known && columns.length === 0 ? (
        <p className="muted">No numeric, text, date or datetime columns on this table.</p>
      ) : (
        <ColumnSelect
          label="Column"
          columns={columns}
          value={c.column}
          onChange={(column) => p.onChange({ ...c, column })}
        />
      )}
      <Choice
        label="Report missing values as"
        value={c.missingAs}
        options={[
          { value: "ranges", label: "Ranges" },
          { value: "items", label: "Individual items" },
        ]}
        onChange={(missingAs) => p.onChange({ ...c, missingAs })}
      />
      {c.missingAs === "items" && (
        <NumberField
          label="Maximum individual items per gap"
          value={c.maxItems}
          min={1}
          max={5000}
          placeholder="5"
          hint="Larger gaps are reported as complete ranges. This does not limit the total results."
          onChange={(maxItems) => p.onChange({ ...c, maxItems })}
        />
      )}
      <Check
        label="Sort before checking"
        checked={c.presort !== false}
        onChange={(presort) => p.onChange({ ...c, presort })}
      />
      <Check
        label="Descending order"
        checked={c.descending === true}
        onChange={(descending) => p.onChange({ ...c, descending })}
      />
      <Note>
        Consecutive values are checked by their numeric precision, one day apart for dates or one second for
        datetimes. Text IDs such as INV-00123 are checked on their digits only, and missing IDs are listed as
        numbers. Without sorting the source must already be in order. Blank values are skipped.
      </Note>
    </>
  );
}

/** Sequence, and suspicious date order when `requireDate` (the date column is then required). */
export function SequenceForm(p: OperationFormProps<"sequence"> & { requireDate?: boolean }) {
  const c = p.configuration;
  const dates = dateColumns(p.table);
  return (
    <>
      <ColumnSelect
        label="Reference column"
        columns={columnsOf(p).filter(isKeyLike)}
        value={c.referenceColumn}
        onChange={(referenceColumn) => p.onChange({ ...c, referenceColumn })}
        hint='An ID column or a date. A formatted reference like "TXN-0000004" is ordered by its trailing number.'
      />
      <ColumnSelect
        label={p.requireDate ? "Date column" : "Date column (optional)"}
        columns={dates}
        value={c.dateColumn ?? ""}
        noneLabel={p.requireDate ? undefined : "None"}
        onChange={(dateColumn) => p.onChange(withOptional(c, "dateColumn", dateColumn))}
        hint={
          p.requireDate
            ? "Walked in reference order: a later reference dated earlier than the one before it."
            : "Adds the suspicious-date-order check (a later reference dated earlier than the one before it) and day-of-week/week-number context columns."
        }
      />
      <NumberField
        label="Error limit (ERRORLIMIT)"
        value={c.errorLimit}
        placeholder="10"
        min={1}
        step={1}
        hint="Each check lists at most this many exceptions, 10 when blank; a result that stops there says so."
        onChange={(errorLimit) => p.onChange(withOptional(c, "errorLimit", errorLimit))}
      />
      <div className="form-section">
        <span className="field-label">Checks that will run</span>
        <ul className="check-list">
          {!p.requireDate && <li>Out of order — a row's reference lower than the row before it</li>}
          {c.dateColumn && <li>Suspicious date order — a later reference dated earlier</li>}
        </ul>
      </div>
    </>
  );
}

export function SuspiciousDateOrderForm(p: OperationFormProps<"suspiciousDateOrder">) {
  return (
    <SequenceForm
      {...p}
      requireDate
      configuration={p.configuration}
      onChange={(c) =>
        p.onChange(
          withOptional<OperationFormProps<"suspiciousDateOrder">["configuration"], "errorLimit">(
            { referenceColumn: c.referenceColumn, dateColumn: c.dateColumn ?? "" },
            "errorLimit",
            c.errorLimit,
          ),
        )
      }
    />
  );
}

export function FrequencyCheckForm(p: OperationFormProps<"frequencyCheck">) {
  const c = p.configuration;
  const all = columnsOf(p);
  const dates = dateColumns(p.table);
  const others = all.filter((x) => x.name !== c.dateColumn);
  const show = frequencyShow(c);
  const typeLabel = all.find((x) => x.name === c.typeColumn)?.label ?? c.typeColumn;
  return (
    <>
      {dates.length === 0 ? (
        <p className="muted">
          This table has no date column. If dates are stored as text, change the column's type to Date in
          Table details first.
        </p>
      ) : (
        <ColumnSelect
          label="Date column"
          columns={dates}
          value={c.dateColumn}
          onChange={(dateColumn) => p.onChange({ ...c, dateColumn })}
        />
      )}
      <div className="field">
        <span className="field-label">Expected</span>
        <div className="field-row">
          <span>Every</span>
          <input
            className="input narrow"
            type="number"
            aria-label="Every"
            min={1}
            max={10000}
            value={Number.isFinite(c.every) ? c.every : ""}
            onChange={(e) =>
              p.onChange({ ...c, every: e.target.value.trim() === "" ? Number.NaN : Number(e.target.value) })
            }
          />
          <select
            className="input inline-select"
            aria-label="Unit"
            value={c.unit}
            onChange={(e) => p.onChange({ ...c, unit: e.target.value as typeof c.unit })}
          >
            {FREQUENCY_UNITS.map((u) => (
              <option key={u} value={u}>
                {unitText(u, c.every)}
              </option>
            ))}
          </select>
        </div>
        <span className="field-hint">
          Weeks start on Monday. A quarter is 3 months and a year 12, counted from each group's first
          transaction.
        </span>
      </div>
      <ColumnPicker
        label="Group by (optional)"
        optional
        columns={others}
        value={c.groupBy}
        onChange={(v) => p.onChange({ ...c, groupBy: v ?? others.map((x) => x.name) })}
      />
      <ColumnSelect
        label="Each type separately (optional)"
        columns={all.filter((x) => x.type !== "date" && x.type !== "datetime")}
        value={c.typeColumn ?? ""}
        noneLabel="All types together"
        onChange={(typeColumn) => p.onChange(withOptional(c, "typeColumn", typeColumn))}
        hint={
          c.typeColumn
            ? `Every ${typeLabel} is checked on its own: a customer with two loan types gets a first miss (or a run, or a summary) for each, and a payment on one type doesn't cover the other.`
            : "E.g. choose the loan type column to check each loan type of a customer separately."
        }
      />
      <ConditionSection
        condition={c.condition}
        columns={all}
        emptyText='No condition: every transaction counts, e.g. add Type = "Repayment" to count only repayments.'
        onChange={(condition) => p.onChange({ ...c, condition })}
      />
      <Choice
        label="Show"
        value={show}
        options={FREQUENCY_SHOW.map((s) => ({ value: s.value, label: s.label }))}
        onChange={(v) => p.onChange(setFrequencyShow(c, v))}
      />
      <Note>{FREQUENCY_SHOW.find((s) => s.value === show)?.text}</Note>
      {show === "firstMiss" && c.typeColumn && (
        <>
          <Check
            label={`Only the first customer to miss in each ${typeLabel}`}
            checked={c.firstPerType !== false}
            onChange={(firstPerType) => p.onChange({ ...c, firstPerType })}
          />
          <Note>
            {c.firstPerType !== false
              ? `One row per ${typeLabel} value, naming the customer with the fewest transactions before the first miss (TRANSACTIONS_BEFORE; on a tie the earlier miss), with CUSTOMERS_MISSED.`
              : `One row per customer per ${typeLabel} value.`}
          </Note>
        </>
      )}
      <Note>
        Periods run from each group's first to its last transaction, and a period with any transaction is
        covered: a client who paid in January, February and May missed March and April.
      </Note>
    </>
  );
}
