// The compare form: Dataset B, matching column pairs, compare columns with their allowed differences,
// the result sets and the layout.
import { Plus, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import type { Table } from "../../../domain/adapters";
import type { CompareColumn, CompareConfig, ComparePair } from "../../../domain/operations/types";
import type { OperationFormProps } from "../forms/registry";
import {
  bestMatch,
  compareBothNumeric,
  comparePairIssue,
  removeCompareColumn,
  reseedCompare,
  setRowTolerance,
} from "./model";
import { ColumnSelect, findTable, Section, TableChooser } from "./parts";

const SETS: [keyof CompareConfig["include"], string][] = [
  ["matched", "Matching"],
  ["differing", "Non-matching (differing)"],
  ["onlyInA", "Only in A"],
  ["onlyInB", "Only in B"],
];

export const DIFFERING_NOTE = "Non-matching needs at least one compare column to check for differences.";

export function CompareForm(props: OperationFormProps<"compare">) {
  const { configuration: config, onChange, table: A, tables, inputs, inputTableIds, disabled } = props;
  const aId = inputTableIds[0];
  const B = findTable(inputTableIds[1], tables, inputs);
  const compareColumns = config.compareColumns ?? [];
  const chooseB = (id: string) => {
    props.setInputTableIds([aId, id]);
    const next = findTable(id, tables, inputs);
    if (next) onChange(reseedCompare(config, A, next));
  };
  const addPair = (): ComparePair => {
    const a = A?.columns[0]?.name ?? "";
    return { a, b: B ? bestMatch(a, A, B) : "" };
  };
  const noCompare = compareColumns.length === 0;

  return (
    <div className="two-table-form">
      <div className="field">
        <span className="field-label">Dataset A</span>
        <span>{A?.name ?? "…"}</span>
      </div>
      <TableChooser
        label="Dataset B"
        tables={tables}
        value={B?.id ?? inputTableIds[1]}
        exclude={aId ? [aId] : []}
        disabled={disabled}
        onChange={chooseB}
      />
      <Section title="Matching columns">
        {!B ? (
          <p className="muted">Choose Dataset B first.</p>
        ) : (
          <>
            <div className="row muted">
              <span>{A?.name}</span>
              <span aria-hidden>→</span>
              <span>{B.name}</span>
            </div>
            {config.keys.map((pair, i) => (
              <PairRow
                key={i}
                pair={pair}
                A={A}
                B={B}
                disabled={disabled}
                removeLabel="Remove matching column"
                onChange={(p) => onChange({ ...config, keys: config.keys.map((k, j) => (j === i ? p : k)) })}
                onRemove={() => onChange({ ...config, keys: config.keys.filter((_, j) => j !== i) })}
              />
            ))}
            <button
              type="button"
              className="btn"
              disabled={disabled}
              onClick={() => onChange({ ...config, keys: [...config.keys, addPair()] })}
            >
              <Plus size={14} aria-hidden /> Matching column
            </button>
          </>
        )}
      </Section>
      <Section title="Compare columns (optional — checked for value differences)">
        {B &&
          compareColumns.map((c, i) => (
            <PairRow
              key={i}
              pair={c}
              A={A}
              B={B}
              disabled={disabled}
              removeLabel="Remove compare column"
              onChange={(p) =>
                onChange({
                  ...config,
                  compareColumns: compareColumns.map((x, j) => (j === i ? { ...x, ...p } : x)),
                })
              }
              onRemove={() => onChange(removeCompareColumn(config, i))}
              tolerance={
                compareBothNumeric(c.a, c.b, A, B) ? (
                  <ToleranceInput
                    column={c}
                    shared={config.options.numericTolerance}
                    disabled={disabled}
                    onChange={(t) => onChange(setRowTolerance(config, i, t, A, B))}
                  />
                ) : undefined
              }
            />
          ))}
        <button
          type="button"
          className="btn"
          disabled={disabled || !B}
          onClick={() => onChange({ ...config, compareColumns: [...compareColumns, addPair()] })}
        >
          <Plus size={14} aria-hidden /> Compare column
        </button>
      </Section>
      <Section title="Result set">
        {SETS.map(([key, label]) => (
          <label className="radio" key={key}>
            <input
              type="checkbox"
              checked={config.include[key]}
              disabled={disabled || (key === "differing" && noCompare && !config.include.differing)}
              onChange={(e) =>
                onChange({ ...config, include: { ...config.include, [key]: e.target.checked } })
              }
            />
            {label}
          </label>
        ))}
        {noCompare && <p className={config.include.differing ? "field-error" : "muted"}>{DIFFERING_NOTE}</p>}
      </Section>
      <Section title="Layout">
        {(
          [
            ["single", "Single combined table"],
            ["separate", "Separate tables"],
          ] as const
        ).map(([layout, label]) => (
          <label className="radio" key={layout}>
            <input
              type="radio"
              name="compare-layout"
              checked={config.layout === layout}
              disabled={disabled}
              onChange={() => onChange({ ...config, layout })}
            />
            {label}
          </label>
        ))}
        <label className="radio">
          <input
            type="checkbox"
            checked={config.options.caseInsensitive}
            disabled={disabled}
            onChange={(e) =>
              onChange({ ...config, options: { ...config.options, caseInsensitive: e.target.checked } })
            }
          />
          Case-insensitive
        </label>
        <label className="radio">
          <input
            type="checkbox"
            checked={config.options.trim}
            disabled={disabled}
            onChange={(e) => onChange({ ...config, options: { ...config.options, trim: e.target.checked } })}
          />
          Trim whitespace
        </label>
      </Section>
    </div>
  );
}

function PairRow(props: {
  pair: ComparePair;
  A: Table | undefined;
  B: Table;
  disabled: boolean;
  removeLabel: string;
  onChange(pair: ComparePair): void;
  onRemove(): void;
  tolerance?: ReactNode;
}) {
  const { pair, A, B } = props;
  const issue = comparePairIssue(pair.a, pair.b, A, B);
  return (
    <div className={issue ? "pair-row invalid" : "pair-row"}>
      <div className="row">
        <ColumnSelect
          label="A column"
          columns={A?.columns ?? []}
          value={pair.a}
          invalid={!!issue}
          disabled={props.disabled}
          onChange={(a) => props.onChange({ ...pair, a })}
        />
        <span aria-hidden>→</span>
        <ColumnSelect
          label="B column"
          columns={B.columns}
          value={pair.b}
          invalid={!!issue}
          disabled={props.disabled}
          onChange={(b) => props.onChange({ ...pair, b })}
        />
        {props.tolerance}
        <button
          type="button"
          className="icon-btn"
          aria-label={props.removeLabel}
          disabled={props.disabled}
          onClick={props.onRemove}
        >
          <Trash2 size={14} aria-hidden />
        </button>
      </div>
      {issue && <p className="field-error">{issue}</p>}
    </div>
  );
}

function ToleranceInput(props: {
  column: CompareColumn;
  shared: number | undefined;
  disabled: boolean;
  onChange(t: number | undefined): void;
}) {
  const shown = props.column.tolerance ?? props.shared;
  return (
    <label className="row tolerance">
      <span className="muted">Allowed difference (±)</span>
      <input
        className="input"
        type="number"
        min={0}
        step="any"
        placeholder="Exact"
        title="Values this far apart or closer count as equal. Empty means they must be exactly equal."
        value={shown ?? ""}
        disabled={props.disabled}
        onChange={(e) => {
          const n = e.target.value === "" ? undefined : Number(e.target.value);
          props.onChange(n === undefined || !Number.isFinite(n) || n < 0 ? undefined : n);
        }}
      />
    </label>
  );
}
