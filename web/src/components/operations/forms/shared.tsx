// Pieces most forms share: the condition section, single-column choices, choices and notes.
import type { ReactNode } from "react";
import type { ColumnModel } from "../../../domain/columns";
import { emptyGroup, type FilterGroup } from "../../../domain/filters";
import { ConditionEditor } from "../../grid/ConditionEditor";
import { newCondition } from "../../grid/editors";

/** A condition behind an "Add condition" link, with "Remove" once present. */
export function ConditionSection({
  label = "Condition (If…)",
  condition,
  columns,
  onChange,
  emptyText,
  disabled,
}: {
  label?: string;
  condition: FilterGroup | undefined;
  columns: ColumnModel[];
  onChange(condition: FilterGroup | undefined): void;
  emptyText?: string;
  disabled?: boolean;
}) {
  return (
    <fieldset className="form-section" disabled={disabled}>
      <legend className="field-label">{label}</legend>
      {condition ? (
        <>
          <ConditionEditor group={condition} columns={columns} allowColumnCompare onChange={onChange} />
          <button type="button" className="link" onClick={() => onChange(undefined)}>
            Remove
          </button>
        </>
      ) : (
        <>
          {emptyText && <p className="muted">{emptyText}</p>}
          <button
            type="button"
            className="link"
            onClick={() =>
              onChange({ ...emptyGroup(), conditions: columns.length > 0 ? [newCondition(columns)] : [] })
            }
          >
            Add condition
          </button>
        </>
      )}
    </fieldset>
  );
}

/** One column out of a list; an empty value shows the placeholder (or the "None" choice). */
export function ColumnSelect({
  label,
  columns,
  value,
  onChange,
  placeholder = "Choose a column…",
  noneLabel,
  hint,
  disabled,
}: {
  label: string;
  columns: ColumnModel[];
  value: string | undefined;
  onChange(value: string): void;
  placeholder?: string;
  /** Offers an explicit empty choice with this text. */
  noneLabel?: string;
  hint?: ReactNode;
  disabled?: boolean;
}) {
  const known = value === undefined || value === "" || columns.some((c) => c.name === value);
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <select
        className="input"
        value={value ?? ""}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
      >
        {noneLabel !== undefined ? (
          <option value="">{noneLabel}</option>
        ) : (
          <option value="" disabled>
            {placeholder}
          </option>
        )}
        {!known && <option value={value}>{value}</option>}
        {columns.map((c) => (
          <option key={c.name} value={c.name}>
            {c.label || c.name}
          </option>
        ))}
      </select>
      {hint && <span className="field-hint">{hint}</span>}
    </label>
  );
}

/** Buttons of which one is pressed. */
export function Choice<V extends string>({
  label,
  value,
  options,
  onChange,
  disabled,
}: {
  label: string;
  value: V;
  options: readonly { value: V; label: string; disabled?: boolean }[];
  onChange(value: V): void;
  disabled?: boolean;
}) {
  return (
    <div className="field" role="radiogroup" aria-label={label}>
      <span className="field-label">{label}</span>
      <div className="choice">
        {options.map((o) => (
          <label key={o.value} className="check">
            <input
              type="radio"
              checked={value === o.value}
              disabled={disabled || o.disabled}
              onChange={() => onChange(o.value)}
            />
            <span>{o.label}</span>
          </label>
        ))}
      </div>
    </div>
  );
}

export function Check({
  label,
  checked,
  onChange,
  disabled,
}: {
  label: string;
  checked: boolean;
  onChange(checked: boolean): void;
  disabled?: boolean;
}) {
  return (
    <label className="check">
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span>{label}</span>
    </label>
  );
}

export const Note = ({ children }: { children: ReactNode }) => <p className="form-note muted">{children}</p>;

/** A number field that hands on a number, or undefined while blank or not a number. */
export function NumberField({
  label,
  value,
  onChange,
  placeholder,
  min,
  max,
  step,
  hint,
  disabled,
}: {
  label: string;
  value: number | undefined;
  onChange(value: number | undefined): void;
  placeholder?: string;
  min?: number;
  max?: number;
  step?: number;
  hint?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input
        className="input"
        type="number"
        value={value ?? ""}
        placeholder={placeholder}
        min={min}
        max={max}
        step={step}
        disabled={disabled}
        onChange={(e) => onChange(readNumber(e.target.value))}
      />
      {hint && <span className="field-hint">{hint}</span>}
    </label>
  );
}

export function readNumber(text: string): number | undefined {
  if (text.trim() === "") return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
}
