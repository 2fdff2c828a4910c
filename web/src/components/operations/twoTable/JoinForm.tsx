// The join form: a secondary table, the join category, key pairs and the columns to keep.
import { Plus, Trash2 } from "lucide-react";
import type { JoinConfig } from "../../../domain/operations/types";
import { ColumnPicker } from "../ColumnPicker";
import type { OperationFormProps } from "../forms/registry";
import { keyTypeNote } from "./model";
import { ColumnSelect, findTable, Section, TableChooser } from "./parts";

const CATEGORIES: [JoinConfig["joinType"], string, string][] = [
  ["inner", "Matched primary", "Only rows with a match in both tables"],
  ["left", "Include all primary", "Every row from the primary table"],
  ["right", "Include all secondary", "Every row from the secondary table"],
  ["full", "Full", "Every row from both tables"],
  ["anti", "Unmatched primary", "Primary rows with no match in secondary"],
];

export function JoinForm(props: OperationFormProps<"join">) {
  const { configuration: config, onChange, table, tables, inputs, inputTableIds, disabled } = props;
  const primaryId = inputTableIds[0];
  const secondaryId = inputTableIds[1];
  const secondary = findTable(secondaryId, tables, inputs);
  const left = table?.columns ?? [];
  const right = secondary?.columns ?? [];
  const setKey = (i: number, side: "left" | "right", name: string) =>
    onChange({ ...config, keys: config.keys.map((k, j) => (j === i ? { ...k, [side]: name } : k)) });

  return (
    <div className="two-table-form">
      <div className="field">
        <span className="field-label">Primary table</span>
        <span>{table?.name ?? "…"}</span>
      </div>
      <TableChooser
        label="Secondary table"
        tables={tables}
        value={secondaryId}
        exclude={primaryId ? [primaryId] : []}
        disabled={disabled}
        onChange={(id) => props.setInputTableIds([primaryId, id])}
      />
      <Section title="Join category">
        {CATEGORIES.map(([type, label, hint]) => (
          <label className="radio" key={type}>
            <input
              type="radio"
              name="join-category"
              checked={config.joinType === type}
              disabled={disabled}
              onChange={() => onChange({ ...config, joinType: type })}
            />
            <span>
              {label} <span className="muted">{hint}</span>
            </span>
          </label>
        ))}
        <label className="radio">
          <input
            type="checkbox"
            checked={config.manyToMany}
            disabled={disabled}
            onChange={(e) => onChange({ ...config, manyToMany: e.target.checked })}
          />
          Many-to-many (default: first match only)
        </label>
      </Section>
      <Section title="Keys">
        {!secondary ? (
          <p className="muted">Choose a secondary table first.</p>
        ) : (
          <>
            {config.keys.map((k, i) => {
              const note = keyTypeNote(table, secondary, k);
              return (
                <div key={i}>
                  <div className="row">
                    <ColumnSelect
                      label={`Primary key ${i + 1}`}
                      columns={left}
                      value={k.left}
                      disabled={disabled}
                      onChange={(n) => setKey(i, "left", n)}
                    />
                    <span aria-hidden>→</span>
                    <ColumnSelect
                      label={`Secondary key ${i + 1}`}
                      columns={right}
                      value={k.right}
                      disabled={disabled}
                      onChange={(n) => setKey(i, "right", n)}
                    />
                    <button
                      type="button"
                      className="icon-btn"
                      aria-label="Remove key"
                      disabled={disabled}
                      onClick={() => onChange({ ...config, keys: config.keys.filter((_, j) => j !== i) })}
                    >
                      <Trash2 size={14} aria-hidden />
                    </button>
                  </div>
                  {note && <p className="warning">{note}</p>}
                </div>
              );
            })}
            <button
              type="button"
              className="btn"
              disabled={disabled || left.length === 0 || right.length === 0}
              onClick={() =>
                onChange({ ...config, keys: [...config.keys, { left: left[0].name, right: right[0].name }] })
              }
            >
              <Plus size={14} aria-hidden /> Key
            </button>
          </>
        )}
      </Section>
      {secondary && (
        <>
          <ColumnPicker
            label="Columns from primary"
            columns={left}
            value={config.leftColumns}
            optional
            disabled={disabled}
            onChange={(v) => onChange(withColumns(config, "leftColumns", v))}
          />
          <ColumnPicker
            label="Columns from secondary"
            columns={right}
            value={config.rightColumns}
            optional
            disabled={disabled}
            onChange={(v) => onChange(withColumns(config, "rightColumns", v))}
          />
        </>
      )}
      <div className="row">
        <label className="field">
          <span className="field-label">Primary suffix on collision</span>
          <input
            className="input"
            value={config.collision.leftSuffix}
            disabled={disabled}
            onChange={(e) =>
              onChange({ ...config, collision: { ...config.collision, leftSuffix: e.target.value } })
            }
          />
        </label>
        <label className="field">
          <span className="field-label">Secondary suffix on collision</span>
          <input
            className="input"
            value={config.collision.rightSuffix}
            disabled={disabled}
            onChange={(e) =>
              onChange({ ...config, collision: { ...config.collision, rightSuffix: e.target.value } })
            }
          />
        </label>
      </div>
    </div>
  );
}

function withColumns(
  config: JoinConfig,
  key: "leftColumns" | "rightColumns",
  value: string[] | undefined,
): JoinConfig {
  const { [key]: _old, ...rest } = config;
  return value === undefined ? rest : { ...rest, [key]: value };
}
