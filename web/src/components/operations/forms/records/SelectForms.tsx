// Extract, sort, query and matched values.
import { Plus, X } from "lucide-react";
import { SortEditor } from "../../../grid/SortEditor";
import { ColumnPicker } from "../../ColumnPicker";
import type { OperationFormProps } from "../registry";
import { withOptional } from "../configEdit";
import { Check, Choice, ColumnSelect, ConditionSection, NumberField } from "../shared";
import {
  addMatchedRow,
  canAddMatchedRow,
  matchedChoices,
  removeMatchedRow,
  setExtractMode,
  setMatchedColumn,
} from "./model";

const columnsOf = (p: { table: OperationFormProps["table"] }) => p.table?.columns ?? [];

export function ExtractForm(p: OperationFormProps<"extract">) {
  const c = p.configuration;
  const all = columnsOf(p);
  return (
    <>
      <Choice
        label="Extract"
        value={c.mode}
        options={[
          { value: "records", label: "Records (all columns)" },
          { value: "fields", label: "Fields (choose columns)" },
        ]}
        onChange={(mode) => p.onChange(setExtractMode(c, mode))}
      />
      {c.mode === "fields" && (
        <ColumnPicker
          label="Fields to extract"
          columns={all}
          value={c.columns ?? []}
          onChange={(v) => p.onChange({ ...c, columns: v ?? all.map((x) => x.name) })}
        />
      )}
      <ConditionSection
        condition={c.condition}
        columns={all}
        emptyText="No condition — every row is extracted."
        onChange={(condition) => p.onChange({ ...c, condition })}
      />
    </>
  );
}

export function SortForm(p: OperationFormProps<"sort">) {
  const c = p.configuration;
  const all = columnsOf(p);
  return (
    <>
      <div className="field">
        <span className="field-label">Sort keys</span>
        <SortEditor keys={c.keys} columns={all} onChange={(keys) => p.onChange({ ...c, keys })} />
      </div>
      <Choice
        label="Nulls"
        value={c.nullsPosition ?? "last"}
        options={[
          { value: "first", label: "First" },
          { value: "last", label: "Last" },
        ]}
        onChange={(nullsPosition) => p.onChange({ ...c, nullsPosition })}
      />
    </>
  );
}

export function QueryForm(p: OperationFormProps<"query">) {
  const c = p.configuration;
  const all = columnsOf(p);
  const sort = c.sort ?? [];
  return (
    <>
      <ColumnPicker
        label="SELECT columns"
        columns={all}
        value={c.columns}
        onChange={(v) => p.onChange(withOptional(c, "columns", v))}
      />
      <ConditionSection
        label="WHERE"
        condition={c.condition}
        columns={all}
        emptyText="No condition — every row is included."
        onChange={(condition) => p.onChange({ ...c, condition })}
      />
      <div className="field">
        <span className="field-label">ORDER BY</span>
        <SortEditor keys={sort} columns={all} onChange={(keys) => p.onChange({ ...c, sort: keys })} />
      </div>
      <NumberField
        label="LIMIT (optional)"
        value={c.limit}
        min={1}
        step={1}
        onChange={(limit) => p.onChange({ ...c, limit })}
      />
    </>
  );
}

const PLACEHOLDERS = ["e.g. Created by", "e.g. Reviewed by"];

export function MatchedValuesForm(p: OperationFormProps<"matchedValues">) {
  const c = p.configuration;
  const all = columnsOf(p);
  const first = all.find((x) => x.name === c.columns[0]);
  const noMatch = first !== undefined && matchedChoices(c, all, -1).length === 0;
  return (
    <>
      <p className="muted">
        Compare columns on every row, e.g. find records created, reviewed and approved by the same person.
      </p>
      {c.columns.map((name, i) => (
        <div key={i} className="matched-row">
          {i > 0 && (
            <span className="matched-sign" aria-hidden>
              {c.match === "allDifferent" ? "≠" : "="}
            </span>
          )}
          <ColumnSelect
            label={i === 0 ? "Column" : i === 1 ? "Compare with" : `Column ${i + 1}`}
            columns={i === 0 ? all : matchedChoices(c, all, i)}
            value={name}
            placeholder={
              i === 0
                ? PLACEHOLDERS[0]
                : !first
                  ? "Choose a column first"
                  : (PLACEHOLDERS[i] ?? "e.g. Approved by")
            }
            onChange={(v) => p.onChange(setMatchedColumn(c, all, i, v))}
          />
          {i >= 2 && (
            <button
              type="button"
              className="icon-btn"
              aria-label={`Remove column ${i + 1}`}
              onClick={() => p.onChange(removeMatchedRow(c, i))}
            >
              <X size={14} aria-hidden />
            </button>
          )}
        </div>
      ))}
      <div>
        <button
          type="button"
          className="btn"
          disabled={!canAddMatchedRow(c, all)}
          onClick={() => p.onChange(addMatchedRow(c))}
        >
          <Plus size={14} aria-hidden /> Column
        </button>
      </div>
      {noMatch && (
        <p className="muted">No other column holds the same kind of values as {first.label || first.name}.</p>
      )}
      <Choice
        label="Keep rows where the values are"
        value={c.match}
        options={[
          { value: "allSame", label: "All the same" },
          ...(c.columns.length >= 3 ? [{ value: "anySame" as const, label: "Any two the same" }] : []),
          { value: "allDifferent", label: "All different" },
        ]}
        onChange={(match) => p.onChange({ ...c, match })}
      />
      <Check
        label="Ignore blanks (two blank cells don't count as a match)"
        checked={c.skipBlanks}
        onChange={(skipBlanks) => p.onChange({ ...c, skipBlanks })}
      />
    </>
  );
}
