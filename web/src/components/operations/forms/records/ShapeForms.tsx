// Clean, transpose, computed column, and compute interest with the loan schedule.
import { Plus, X } from "lucide-react";
import { type SyntheticEvent, useRef, useState } from "react";
import { type ColumnModel, isNumericType } from "../../../../domain/columns";
import { formatInteger } from "../../../../domain/format";
import { fieldRef } from "../../../../domain/operations/naming";
import type { ComputeInput } from "../../../../domain/operations/types";
import { ColumnPicker } from "../../ColumnPicker";
import { EXPRESSION_FUNCTIONS, EXPRESSION_OPERATORS, insertAtCursor } from "../../expression";
import { ExpressionEditor, type ExpressionEditorHandle } from "../../ExpressionEditor";
import type { OperationFormProps } from "../registry";
import { withOptional } from "../configEdit";
import { Check, Choice, ColumnSelect, ConditionSection, Note, readNumber } from "../shared";
import {
  addRemoveText,
  allComputeValues,
  cleanClashes,
  cleanClashNote,
  cleanTypeNote,
  COMPUTE_METHODS,
  computedNameClash,
  computeNote,
  QUICK_REMOVE,
  removeChipText,
  switchComputeInput,
  transposeWarning,
} from "./model";

const columnsOf = (p: { table: OperationFormProps["table"] }) => p.table?.columns ?? [];

export function CleanForm(p: OperationFormProps<"clean">) {
  const c = p.configuration;
  const all = columnsOf(p);
  const [text, setText] = useState("");
  const add = (t: string) => {
    p.onChange({ ...c, remove: addRemoveText(c.remove, t) });
    if (!t.includes('"')) setText("");
  };
  const typeNote = cleanTypeNote(c, all);
  const clash = cleanClashNote(cleanClashes(c, all));
  return (
    <>
      <ColumnPicker
        label="Columns to clean"
        columns={all}
        value={c.columns}
        onChange={(columns) => p.onChange({ ...c, columns })}
      />
      {typeNote && <Note>{typeNote}</Note>}
      <div className="field">
        <span className="field-label">Text to remove</span>
        {c.remove.length > 0 && (
          <div className="picker-chips">
            {c.remove.map((r) => (
              <span key={r} className="chip">
                {removeChipText(r)}
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={`Stop removing ${r}`}
                  onClick={() => p.onChange({ ...c, remove: c.remove.filter((x) => x !== r) })}
                >
                  <X size={12} aria-hidden />
                </button>
              </span>
            ))}
          </div>
        )}
        <div className="field-row">
          <input
            className="input"
            aria-label="Text to remove"
            placeholder="e.g. TSh"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                add(text);
              }
            }}
          />
          <button type="button" className="btn" onClick={() => add(text)}>
            Add
          </button>
        </div>
        {text.includes('"') && (
          <span className="field-hint">A double quote (") can't be removed this way.</span>
        )}
        {QUICK_REMOVE.some((q) => !c.remove.includes(q)) && (
          <div className="field-row">
            <span className="muted">Quick add:</span>
            {QUICK_REMOVE.filter((q) => !c.remove.includes(q)).map((q) => (
              <button key={q} type="button" className="btn small" onClick={() => add(q)}>
                {q}
              </button>
            ))}
          </div>
        )}
        <span className="field-hint">
          Removal matches the exact text, including case: removing TSh leaves tsh in place.
        </span>
      </div>
      <Check
        label="Trim spaces from both ends"
        checked={c.trim}
        onChange={(trim) => p.onChange({ ...c, trim })}
      />
      <Check
        label="Convert to a number (values that still aren't numbers become blank)"
        checked={c.numeric}
        onChange={(numeric) => p.onChange({ ...c, numeric })}
      />
      {c.remove.length === 0 && !c.trim && !c.numeric && (
        <span className="field-error">Add text to remove, or choose to trim or convert.</span>
      )}
      <Check
        label="Replace the original columns"
        checked={!c.augment}
        onChange={(replace) => p.onChange({ ...c, augment: !replace })}
      />
      <Note>
        {c.augment
          ? "The originals stay, and each cleaned column is added next to them as <column>_clean, so you can compare."
          : "The cleaned values overwrite the originals."}
      </Note>
      {clash && <p className="field-error">{clash}</p>}
      <ConditionSection
        condition={c.condition}
        columns={all}
        emptyText="Every row is cleaned."
        onChange={(condition) => p.onChange({ ...c, condition })}
      />
      {(c.condition || c.scope) && (
        <Note>
          Rows outside the condition or scope are left out of the output, not copied across uncleaned.
        </Note>
      )}
    </>
  );
}

export function TransposeForm(p: OperationFormProps<"transpose">) {
  const c = p.configuration;
  const rows = p.table?.rowCount ?? 0;
  if (columnsOf(p).length < 2) {
    return (
      <p className="muted">
        Transpose needs at least two columns: the first supplies the new headers and the others become rows.
      </p>
    );
  }
  const warning = transposeWarning(c, rows);
  return (
    <>
      <div className="field" role="radiogroup" aria-label="Rows to transpose">
        <span className="field-label">Rows to transpose</span>
        <label className="check">
          <input type="radio" checked={c.first !== undefined} onChange={() => p.onChange({ first: 100 })} />
          <span>First rows only</span>
          {c.first !== undefined && (
            <input
              className="input narrow"
              type="number"
              min={1}
              aria-label="First rows"
              value={c.first}
              onChange={(e) => {
                const n = readNumber(e.target.value);
                p.onChange({ first: n === undefined ? Number.NaN : n });
              }}
            />
          )}
        </label>
        <label className="check">
          <input type="radio" checked={c.first === undefined} onChange={() => p.onChange({})} />
          <span>All {formatInteger(rows)} rows</span>
        </label>
      </div>
      {warning && <p className="field-error">{warning}</p>}
      <Note>
        Each value of the first column ({p.table?.columns[0].label}) becomes a column header and every other
        column becomes a row. All values come out as text, and a repeated first-column value keeps only its
        first row.
      </Note>
    </>
  );
}

export function ComputedForm(p: OperationFormProps<"computed">) {
  const c = p.configuration;
  const all = columnsOf(p);
  const conditions = c.conditions ?? [];
  const expression = useRef<ExpressionEditorHandle>(null);
  // The insert menus write into the field that last had the focus; the expression field by default.
  const [target, setTarget] = useState<{ row: number; part: "value" | "test" } | null>(null);
  const fieldCursor = useRef(new Map<string, number>());
  const clash = computedNameClash(c.name, p.table);
  const setConditions = (next: typeof conditions) =>
    p.onChange(withOptional(c, "conditions", next.length > 0 ? next : undefined));
  const insert = (text: string) => {
    if (!target) return expression.current?.insert(text);
    const row = conditions[target.row];
    if (!row) return expression.current?.insert(text);
    const key = `${target.row}:${target.part}`;
    const r = insertAtCursor(row[target.part], fieldCursor.current.get(key) ?? row[target.part].length, text);
    fieldCursor.current.set(key, r.cursor);
    setConditions(conditions.map((x, i) => (i === target.row ? { ...x, [target.part]: r.text } : x)));
  };
  const track = (row: number, part: "value" | "test") => ({
    onFocus: () => setTarget({ row, part }),
    onSelect: (e: SyntheticEvent<HTMLInputElement>) =>
      fieldCursor.current.set(`${row}:${part}`, e.currentTarget.selectionStart ?? 0),
  });
  return (
    <>
      <label className="field">
        <span className="field-label">New column name</span>
        <input
          className="input"
          placeholder="Margin"
          value={c.name}
          onChange={(e) => p.onChange({ ...c, name: e.target.value })}
        />
        {clash && <span className="field-error">{clash}</span>}
      </label>
      <div className="field">
        <span className="field-label">Conditional values</span>
        {conditions.map((row, i) => (
          <div key={i} className="field-row">
            <input
              className="input"
              aria-label={`Value ${i + 1}`}
              placeholder='"High"'
              value={row.value}
              {...track(i, "value")}
              onChange={(e) =>
                setConditions(conditions.map((x, j) => (j === i ? { ...x, value: e.target.value } : x)))
              }
            />
            <span>IF</span>
            <input
              className="input"
              aria-label={`Test ${i + 1}`}
              placeholder="Amount > 100000"
              value={row.test}
              {...track(i, "test")}
              onChange={(e) =>
                setConditions(conditions.map((x, j) => (j === i ? { ...x, test: e.target.value } : x)))
              }
            />
            <button
              type="button"
              className="icon-btn"
              aria-label={`Remove condition ${i + 1}`}
              onClick={() => {
                setTarget(null);
                setConditions(conditions.filter((_, j) => j !== i));
              }}
            >
              <X size={14} aria-hidden />
            </button>
          </div>
        ))}
        <div>
          <button
            type="button"
            className="btn"
            onClick={() => setConditions([...conditions, { value: "", test: "" }])}
          >
            <Plus size={14} aria-hidden /> Add condition
          </button>
        </div>
        <span className="field-hint">
          {conditions.length > 0
            ? "Each record gets the value of the first true test. Every value must be the same type: all text, all numbers or all dates."
            : "Optional: give different values for different rows, each with its own test."}
        </span>
      </div>
      <ExpressionEditor
        ref={expression}
        label={conditions.length > 0 ? "Otherwise (default value)" : "Expression"}
        placeholder="Sale_price - Unit_cost"
        value={c.expression}
        columns={all}
        onFocus={() => setTarget(null)}
        onChange={(expression) => p.onChange({ ...c, expression })}
      />
      <div className="field-row">
        <InsertMenu
          label="Insert column"
          items={all.map((col: ColumnModel) => ({
            key: col.name,
            text: col.label || col.name,
            insert: fieldRef(col.name),
          }))}
          onInsert={insert}
        />
        <InsertMenu
          label="Operator / function"
          items={[
            ...EXPRESSION_OPERATORS.map((o) => ({
              key: o.text,
              text: `${o.text}  ${o.help}`,
              insert: `${o.text} `,
            })),
            ...EXPRESSION_FUNCTIONS.map((f) => ({
              key: f.template,
              text: `${f.template}  ${f.help}`,
              insert: f.template,
            })),
          ]}
          onInsert={insert}
        />
      </div>
      <Note>
        + − * / work on numbers, + joins text, and a date ± days gives a date. Field names with spaces go in
        square brackets (as in [Txn Date]); text goes in double quotes.
      </Note>
      <Note>
        Every record is copied with the new column at the end; the source table is not changed. A number keeps
        as many decimals as the most precise value in the expression (10.50 × 3 = 31.50); DEC(…, n) chooses
        otherwise.
      </Note>
    </>
  );
}

function InsertMenu({
  label,
  items,
  onInsert,
}: {
  label: string;
  items: { key: string; text: string; insert: string }[];
  onInsert(text: string): void;
}) {
  return (
    <select
      className="input"
      aria-label={label}
      value=""
      onMouseDown={(e) => e.stopPropagation()}
      onChange={(e) => {
        const item = items.find((i) => i.key === e.target.value);
        if (item) onInsert(item.insert);
      }}
    >
      <option value="" disabled>
        {label}
      </option>
      {items.map((i) => (
        <option key={i.key} value={i.key}>
          {i.text}
        </option>
      ))}
    </select>
  );
}

const INPUTS = [
  { key: "principal", label: "Principal", placeholder: "1000000" },
  { key: "rate", label: "Annual rate (%)", placeholder: "18" },
  { key: "term", label: "Term", placeholder: "12" },
] as const;

/** Compute interest, and the loan schedule when `scheduleForm`. */
export function ComputeForm(p: OperationFormProps<"compute"> & { scheduleForm?: boolean }) {
  const c = p.configuration;
  const all = columnsOf(p);
  const numbers = all.filter((x) => isNumericType(x.type));
  const values = allComputeValues(c);
  const setInput = (key: (typeof INPUTS)[number]["key"], input: ComputeInput) =>
    p.onChange({ ...c, [key]: input });
  return (
    <>
      {INPUTS.map(({ key, label, placeholder }) => {
        const input = c[key];
        return (
          <div key={key} className="field">
            <span className="field-label">{label}</span>
            <div className="field-row">
              <select
                className="input"
                aria-label={`${label} from`}
                value={input.kind}
                onChange={(e) =>
                  setInput(key, switchComputeInput(e.target.value as ComputeInput["kind"], p.table))
                }
              >
                <option value="field">Column</option>
                <option value="value">Value</option>
              </select>
              {input.kind === "field" ? (
                <select
                  className="input"
                  aria-label={label}
                  value={input.column}
                  onChange={(e) => setInput(key, { kind: "field", column: e.target.value })}
                >
                  <option value="" disabled>
                    Choose a column…
                  </option>
                  {numbers.map((x) => (
                    <option key={x.name} value={x.name}>
                      {x.label || x.name}
                    </option>
                  ))}
                </select>
              ) : (
                <input
                  className="input"
                  type="number"
                  aria-label={label}
                  placeholder={placeholder}
                  value={input.value ?? ""}
                  onChange={(e) => setInput(key, { kind: "value", value: readNumber(e.target.value) })}
                />
              )}
              {key === "term" && (
                <select
                  className="input"
                  aria-label="Term unit"
                  value={c.unit}
                  onChange={(e) => p.onChange({ ...c, unit: e.target.value as typeof c.unit })}
                >
                  <option value="months">Months</option>
                  <option value="years">Years</option>
                </select>
              )}
            </div>
          </div>
        );
      })}
      <Choice
        label="Method"
        value={c.method}
        options={COMPUTE_METHODS}
        onChange={(method) => p.onChange({ ...c, method })}
      />
      {values ? (
        <Note>
          Every input is a value, so this works out one loan without reading the table. Choose a column for
          any input to work it out per row.
        </Note>
      ) : (
        <>
          <ColumnSelect
            label="Key column"
            columns={all}
            value={c.key ?? ""}
            noneLabel={p.scheduleForm ? undefined : "None"}
            onChange={(key) => p.onChange(withOptional(c, "key", key))}
            hint={
              p.scheduleForm
                ? "Shown on every schedule row, so each month traces back to its loan."
                : "Shown as the first output column, so each result traces back to its row."
            }
          />
          <ConditionSection
            condition={c.condition}
            columns={all}
            emptyText={
              p.scheduleForm || c.schedule ? "Builds a schedule for every row." : "Calculates every row."
            }
            onChange={(condition) => p.onChange({ ...c, condition })}
          />
        </>
      )}
      {!p.scheduleForm && (
        <Choice
          label="Output"
          value={c.schedule ? "schedule" : "summary"}
          options={[
            { value: "summary", label: "Summary (one row per loan)" },
            { value: "schedule", label: "Month-by-month schedule" },
          ]}
          onChange={(v) => p.onChange({ ...c, schedule: v === "schedule" })}
        />
      )}
      <Note>{computeNote(c, p.scheduleForm === true)}</Note>
    </>
  );
}

export const ScheduleForm = (p: OperationFormProps<"schedule">) => <ComputeForm {...p} scheduleForm />;
