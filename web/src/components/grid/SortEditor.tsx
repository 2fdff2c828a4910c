// Edits a list of sort keys; every change applies at once.
import { ArrowDown, ArrowUp, Plus, X } from "lucide-react";
import type { ColumnModel } from "../../domain/columns";
import type { SortKey } from "../../domain/filters";
import { addSortKey, moveSortKey } from "./editors";

export function SortEditor({
  keys,
  columns,
  onChange,
}: {
  keys: SortKey[];
  columns: ColumnModel[];
  onChange(keys: SortKey[]): void;
}) {
  const set = (i: number, key: SortKey) => onChange(keys.map((k, j) => (j === i ? key : k)));
  return (
    <div className="sort-editor">
      {keys.length === 0 && <p className="muted">No sort keys. Rows come back in their natural order.</p>}
      {keys.map((k, i) => (
        <div key={k.column} className="sort-line" data-testid="sort-key">
          <span className="muted">{i + 1}</span>
          <select
            className="input"
            aria-label="Sort column"
            value={k.column}
            onChange={(e) => set(i, { ...k, column: e.target.value })}
          >
            {columns.map((c) => (
              <option
                key={c.name}
                value={c.name}
                disabled={c.name !== k.column && keys.some((o) => o.column === c.name)}
              >
                {c.label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn"
            onClick={() => set(i, { ...k, direction: k.direction === "asc" ? "desc" : "asc" })}
          >
            {k.direction === "asc" ? "Ascending" : "Descending"}
          </button>
          <button
            type="button"
            className="icon-btn"
            aria-label="Move up"
            disabled={i === 0}
            onClick={() => onChange(moveSortKey(keys, i, -1))}
          >
            <ArrowUp size={14} aria-hidden />
          </button>
          <button
            type="button"
            className="icon-btn"
            aria-label="Move down"
            disabled={i === keys.length - 1}
            onClick={() => onChange(moveSortKey(keys, i, 1))}
          >
            <ArrowDown size={14} aria-hidden />
          </button>
          <button
            type="button"
            className="icon-btn"
            aria-label="Remove sort key"
            onClick={() => onChange(keys.filter((_, j) => j !== i))}
          >
            <X size={14} aria-hidden />
          </button>
        </div>
      ))}
      <button
        type="button"
        className="btn"
        disabled={keys.length >= columns.length}
        onClick={() => onChange(addSortKey(keys, columns))}
      >
        <Plus size={14} aria-hidden /> Sort key
      </button>
    </div>
  );
}
