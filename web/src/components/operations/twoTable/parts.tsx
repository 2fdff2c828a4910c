// Controls the two-table forms share: the table chooser and a column choice.
import type { ReactNode } from "react";
import type { Table } from "../../../domain/adapters";
import type { ColumnModel } from "../../../domain/columns";
import { chooserTables, chooserText } from "./model";

export function TableChooser(props: {
  label: string;
  tables: Table[];
  value: string | undefined;
  exclude: string[];
  onChange(id: string): void;
  disabled: boolean;
}) {
  const shown = chooserTables(props.tables, props.exclude, props.value);
  return (
    <label className="field">
      <span className="field-label">{props.label}</span>
      <select
        className="input"
        aria-label={props.label}
        value={props.value ?? ""}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.value)}
      >
        <option value="" disabled>
          Choose a table…
        </option>
        {shown.map((t) => (
          <option key={t.id} value={t.id}>
            {chooserText(t)}
          </option>
        ))}
      </select>
    </label>
  );
}

export function ColumnSelect(props: {
  label: string;
  columns: ColumnModel[];
  value: string;
  onChange(name: string): void;
  disabled: boolean;
  invalid?: boolean;
  placeholder?: string;
}) {
  return (
    <select
      className="input"
      aria-label={props.label}
      aria-invalid={props.invalid || undefined}
      value={props.value}
      disabled={props.disabled}
      onChange={(e) => props.onChange(e.target.value)}
    >
      {!props.columns.some((c) => c.name === props.value) && (
        <option value={props.value}>{props.value || props.placeholder || "Choose a column…"}</option>
      )}
      {props.columns.map((c) => (
        <option key={c.name} value={c.name}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <fieldset className="form-section two-table-section">
      <legend className="field-label">{title}</legend>
      {children}
    </fieldset>
  );
}

/** A table among the workspace's tables or the dialog's loaded inputs. */
export const findTable = (id: string | undefined, tables: Table[], inputs: (Table | undefined)[]) =>
  id === undefined ? undefined : (inputs.find((t) => t?.id === id) ?? tables.find((t) => t.id === id));
