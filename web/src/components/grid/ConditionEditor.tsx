// Edits a filter group: conditions line by line, nested groups up to two levels deep.
import { Plus, Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { type ColumnModel, comparableColumns, isNumericType } from "../../domain/columns";
import {
  type FilterGroup,
  type FilterRule,
  type FilterValue,
  isFilterGroup,
  NO_VALUE_OPERATORS,
  OPERATOR_WORDS,
  type Operator,
  operatorsForType,
} from "../../domain/filters";
import {
  canCompare,
  changeColumn,
  changeOperator,
  MAX_GROUP_DEPTH,
  newCondition,
  newGroup,
  replaceEntry,
  splitList,
} from "./editors";

interface Props {
  group: FilterGroup;
  columns: ColumnModel[];
  onChange(group: FilterGroup): void;
  allowColumnCompare?: boolean;
  depth?: number;
  onRemove?(): void;
}

export function ConditionEditor({
  group,
  columns,
  onChange,
  allowColumnCompare = false,
  depth = 0,
  onRemove,
}: Props) {
  const set = (index: number, entry: FilterRule | FilterGroup | undefined) =>
    onChange(replaceEntry(group, index, entry));
  return (
    <div className={depth === 0 ? "cond-group" : "cond-group nested"}>
      <div className="cond-head">
        <span>{depth === 0 ? "Match" : "Group:"}</span>
        {(["and", "or"] as const).map((logic) => (
          <button
            key={logic}
            type="button"
            className={group.logic === logic ? "toggle on" : "toggle"}
            aria-pressed={group.logic === logic}
            onClick={() => onChange({ ...group, logic })}
          >
            {logic === "and" ? "All (AND)" : "Any (OR)"}
          </button>
        ))}
        {onRemove && (
          <button type="button" className="icon-btn" aria-label="Remove group" onClick={onRemove}>
            <Trash2 size={14} aria-hidden />
          </button>
        )}
      </div>
      {group.conditions.length === 0 && <p className="muted">No conditions. Add one below.</p>}
      {group.conditions.map((entry, i) =>
        isFilterGroup(entry) ? (
          <ConditionEditor
            key={i}
            group={entry}
            columns={columns}
            allowColumnCompare={allowColumnCompare}
            depth={depth + 1}
            onChange={(g) => set(i, g)}
            onRemove={() => set(i, undefined)}
          />
        ) : (
          <ConditionLine
            key={i}
            rule={entry}
            columns={columns}
            allowColumnCompare={allowColumnCompare}
            onChange={(r) => set(i, r)}
            onRemove={() => set(i, undefined)}
          />
        ),
      )}
      <div className="cond-add">
        <button
          type="button"
          className="btn"
          onClick={() => onChange({ ...group, conditions: [...group.conditions, newCondition(columns)] })}
        >
          <Plus size={14} aria-hidden /> Condition
        </button>
        {depth < MAX_GROUP_DEPTH && (
          <button
            type="button"
            className="btn"
            onClick={() =>
              onChange({ ...group, conditions: [...group.conditions, newGroup(group, columns)] })
            }
          >
            <Plus size={14} aria-hidden /> Group
          </button>
        )}
      </div>
    </div>
  );
}

function inputType(column: ColumnModel | undefined): string {
  if (!column) return "text";
  if (isNumericType(column.type)) return "number";
  return column.type === "date" || column.type === "datetime" ? "date" : "text";
}

/** A typed number stays a number; anything else is kept as typed. */
function typed(text: string, column: ColumnModel | undefined): FilterValue {
  if (column && isNumericType(column.type) && text.trim() !== "" && Number.isFinite(Number(text)))
    return Number(text);
  return text;
}

function ConditionLine({
  rule,
  columns,
  allowColumnCompare,
  onChange,
  onRemove,
}: {
  rule: FilterRule;
  columns: ColumnModel[];
  allowColumnCompare: boolean;
  onChange(rule: FilterRule): void;
  onRemove(): void;
}) {
  const column = columns.find((c) => c.name === rule.column);
  const operators = column ? operatorsForType(column.type) : (["eq"] as Operator[]);
  const compare = allowColumnCompare && canCompare(rule, columns);
  const kind = inputType(column);
  return (
    <div className="cond-line" data-testid="condition">
      <select
        className="input"
        aria-label="Column"
        value={rule.column}
        onChange={(e) => {
          const next = columns.find((c) => c.name === e.target.value);
          if (next) onChange(changeColumn(rule, next));
        }}
      >
        {columns.map((c) => (
          <option key={c.name} value={c.name}>
            {c.label}
          </option>
        ))}
      </select>
      <select
        className="input"
        aria-label="Operator"
        value={rule.operator}
        onChange={(e) => onChange(changeOperator(rule, e.target.value as Operator))}
      >
        {operators.map((op) => (
          <option key={op} value={op}>
            {OPERATOR_WORDS[op]}
          </option>
        ))}
      </select>
      {compare && column && (
        <select
          className="input"
          aria-label="Compare with a value or a column"
          value={rule.valueColumn !== undefined ? "column" : "value"}
          onChange={(e) =>
            onChange(
              e.target.value === "column"
                ? {
                    column: rule.column,
                    operator: rule.operator,
                    valueColumn: comparableColumns(column, columns)[0].name,
                  }
                : { column: rule.column, operator: rule.operator },
            )
          }
        >
          <option value="value">Value</option>
          <option value="column">Column</option>
        </select>
      )}
      {rule.valueColumn !== undefined && column ? (
        <select
          className="input"
          aria-label="Other column"
          value={rule.valueColumn}
          onChange={(e) => onChange({ ...rule, valueColumn: e.target.value })}
        >
          {comparableColumns(column, columns).map((c) => (
            <option key={c.name} value={c.name}>
              {c.label}
            </option>
          ))}
        </select>
      ) : NO_VALUE_OPERATORS.includes(rule.operator) ? null : rule.operator === "between" ? (
        <>
          <input
            className="input"
            type={kind}
            aria-label="From"
            value={String(rule.values?.[0] ?? "")}
            onChange={(e) =>
              onChange({ ...rule, values: [typed(e.target.value, column), rule.values?.[1] ?? ""] })
            }
          />
          <span>and</span>
          <input
            className="input"
            type={kind}
            aria-label="To"
            value={String(rule.values?.[1] ?? "")}
            onChange={(e) =>
              onChange({ ...rule, values: [rule.values?.[0] ?? "", typed(e.target.value, column)] })
            }
          />
        </>
      ) : rule.operator === "in" || rule.operator === "notIn" ? (
        <ListInput rule={rule} column={column} onChange={onChange} />
      ) : (
        <input
          className="input"
          type={kind}
          aria-label="Value"
          value={rule.value === undefined || rule.value === null ? "" : String(rule.value)}
          onChange={(e) => onChange({ ...rule, value: typed(e.target.value, column) })}
        />
      )}
      <button type="button" className="icon-btn" aria-label="Remove condition" onClick={onRemove}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

/** The list is taken when the field loses focus, so a half-typed item is not sent. */
function ListInput({
  rule,
  column,
  onChange,
}: {
  rule: FilterRule;
  column?: ColumnModel;
  onChange(rule: FilterRule): void;
}) {
  const shown = (rule.values ?? []).map(String).join(", ");
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  return (
    <input
      className="input"
      aria-label="Values, comma separated"
      placeholder="value, value, …"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => onChange({ ...rule, values: splitList(text).map((t) => typed(t, column)) })}
    />
  );
}
