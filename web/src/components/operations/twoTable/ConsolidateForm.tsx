// The consolidate form: the tables of the folder to append, the column policy and the column check.
import { Check, X } from "lucide-react";
import type { Table } from "../../../domain/adapters";
import { formatInteger } from "../../../domain/format";
import type { ConsolidateConfig } from "../../../domain/operations/types";
import type { OperationFormProps } from "../forms/registry";
import { columnCompatibility, consolidateIssues } from "./model";
import { findTable, Section } from "./parts";

const POLICIES: [ConsolidateConfig["columnPolicy"], string][] = [
  ["exact", "Columns must match exactly"],
  ["union", "Union of columns (fill nulls)"],
  ["intersection", "Intersection (columns common to all)"],
];

/** The input table first, then the other tables of its folder. */
export function consolidateCandidates(input: Table | undefined, tables: Table[]): Table[] {
  if (!input) return [];
  return [input, ...tables.filter((t) => t.id !== input.id && t.folderId === input.folderId)];
}

export function selectedTables(
  props: Pick<OperationFormProps<"consolidate">, "inputTableIds" | "tables" | "inputs">,
): Table[] {
  return props.inputTableIds
    .map((id) => findTable(id, props.tables, props.inputs))
    .filter((t): t is Table => t !== undefined);
}

export function ConsolidateForm(props: OperationFormProps<"consolidate">) {
  const { configuration: config, onChange, table, tables, inputTableIds, disabled } = props;
  const candidates = consolidateCandidates(table, tables);
  const selected = selectedTables(props);
  const columns = columnCompatibility(selected);
  const anyMixed = columns.some((c) => c.mixed);
  const issues = selected.length >= 2 ? consolidateIssues(config, selected) : [];
  const toggle = (id: string, on: boolean) => {
    const ids = on
      ? candidates.map((t) => t.id).filter((x) => x === id || inputTableIds.includes(x))
      : inputTableIds.filter((x) => x !== id);
    props.setInputTableIds(ids);
  };

  return (
    <div className="two-table-form">
      <Section title="Tables to consolidate">
        {candidates.map((t) => (
          <label className="radio" key={t.id}>
            <input
              type="checkbox"
              checked={inputTableIds.includes(t.id)}
              disabled={disabled}
              onChange={(e) => toggle(t.id, e.target.checked)}
            />
            <span>
              {t.name}{" "}
              <span className="muted">{`${formatInteger(t.rowCount)} rows · ${t.columns.length} cols`}</span>
            </span>
          </label>
        ))}
        {selected.length < 2 && <p className="field-error">Choose at least two tables from this folder.</p>}
      </Section>
      <Section title="Column policy">
        {POLICIES.map(([policy, label]) => (
          <label className="radio" key={policy}>
            <input
              type="radio"
              name="column-policy"
              checked={config.columnPolicy === policy}
              disabled={disabled}
              onChange={() => onChange({ ...config, columnPolicy: policy })}
            />
            {label}
          </label>
        ))}
        <label className="radio">
          <input
            type="checkbox"
            checked={config.addSourceColumn}
            disabled={disabled}
            onChange={(e) => onChange({ ...config, addSourceColumn: e.target.checked })}
          />
          Add a column naming each row's table (SOURCE_TABLE)
        </label>
        {(anyMixed || config.convertMixedToText) && (
          <label className="radio">
            <input
              type="checkbox"
              checked={config.convertMixedToText ?? false}
              disabled={disabled}
              onChange={(e) => onChange({ ...config, convertMixedToText: e.target.checked })}
            />
            Append mixed-type columns as text
          </label>
        )}
      </Section>
      {selected.length >= 2 && (
        <Section title="Column compatibility (matched by name)">
          <table className="preview-table" aria-label="Column compatibility (matched by name)">
            <thead>
              <tr>
                <th>Column</th>
                {selected.map((t) => (
                  <th key={t.id}>{t.name}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {columns.map((c) => (
                <tr key={c.name}>
                  <td>
                    {c.name} {c.mixed && <span className="warning">mixed types</span>}
                  </td>
                  {c.types.map((type, i) => (
                    <td key={i}>
                      {type === undefined ? (
                        <X size={13} aria-label="missing" />
                      ) : c.mixed ? (
                        type
                      ) : (
                        <Check size={13} aria-label="present" />
                      )}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
          {issues.map((m) => (
            <p className="field-error" key={m}>
              {m}
            </p>
          ))}
        </Section>
      )}
    </div>
  );
}
