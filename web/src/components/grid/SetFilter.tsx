// The header filter of text and boolean columns: a tick list over the column's distinct values, with
// an optional text condition. The community grid has no set filter of its own.
import { useQuery } from "@tanstack/react-query";
import { type CustomFilterProps, useGridFilter } from "ag-grid-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../domain/api";
import type { ColumnModel } from "../../domain/columns";
import type { FilterValue } from "../../domain/filters";
import { queryKeys } from "../../domain/queryKeys";
import {
  isKept,
  KEEP_ALL,
  NOTHING_TICKED,
  publishedSetModel,
  selectAllSet,
  selectAllState,
  type SetFilterModel,
  setValueText,
  sortSetValues,
  toggleSetValue,
} from "./gridModel";

export const DISTINCT_FRESH_MS = 60_000;
const DISTINCT_LIMIT = 200;
const SEARCH_DEBOUNCE_MS = 250;
const TEXT_DEBOUNCE_MS = 300;

const TEXT_OPERATORS = [
  ["contains", "Contains"],
  ["notContains", "Does not contain"],
  ["equals", "Equals"],
  ["notEqual", "Does not equal"],
  ["startsWith", "Begins with"],
  ["endsWith", "Ends with"],
  ["blank", "Blank"],
  ["notBlank", "Not blank"],
] as const;

export interface SetFilterParams {
  tableId: string;
  column: ColumnModel;
}

function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return settled;
}

export function SetFilter(props: CustomFilterProps<Record<string, unknown>, unknown, SetFilterModel> & SetFilterParams) {
  const { tableId, column, onModelChange } = props;
  const boolean = column.type === "boolean";
  // An unfiltered column publishes nothing, but the list still remembers a nothing-ticked state.
  const [model, setModel] = useState<SetFilterModel>(props.model ?? KEEP_ALL(boolean));
  const published = useRef(props.model);
  useEffect(() => {
    if (props.model !== published.current) {
      published.current = props.model;
      setModel(props.model ?? KEEP_ALL(boolean));
    }
  }, [props.model, boolean]);

  const change = useCallback(
    (next: SetFilterModel) => {
      setModel(next);
      const out = publishedSetModel(next);
      published.current = out;
      onModelChange(out);
    },
    [onModelChange],
  );
  // The grid asks the back end for its rows; no row is ever filtered here.
  useGridFilter({ doesFilterPass: () => true });

  const [search, setSearch] = useState("");
  const [resets, setResets] = useState(0);
  const settled = useDebounced(search.trim(), SEARCH_DEBOUNCE_MS);
  const searching = settled !== "";
  const values = useQuery({
    queryKey: queryKeys.tables.distinct(tableId, column.name, settled),
    queryFn: ({ signal }) =>
      api.tables.distinct(tableId, { column: column.name, search: settled || undefined, limit: DISTINCT_LIMIT }, signal),
    staleTime: DISTINCT_FRESH_MS,
  });
  const listed: FilterValue[] = boolean
    ? [true, false]
    : sortSetValues(((values.data?.values ?? []) as FilterValue[]).filter((v) => v !== null && v !== undefined));
  const all = selectAllState(model, listed, searching);

  return (
    <div className="set-filter" data-testid="set-filter">
      {!boolean && (
        <input
          className="input"
          type="search"
          placeholder="Search…"
          aria-label="Search values"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      )}
      {!boolean && values.isLoading ? (
        <p className="muted">Loading values…</p>
      ) : !boolean && values.error ? (
        <p className="field-error">{(values.error as Error).message || "Could not load values"}</p>
      ) : (
        <div className="set-list" role="group" aria-label="Values">
          {listed.length === 0 ? (
            <p className="muted">{searching ? "No matching values" : "No values"}</p>
          ) : (
            <label className="set-item">
              <input
                type="checkbox"
                checked={all === "checked"}
                ref={(el) => {
                  if (el) el.indeterminate = all === "mixed";
                }}
                onChange={() => change(selectAllSet(model, listed, searching))}
              />
              {searching ? "(Select all results)" : "(Select all)"}
            </label>
          )}
          {listed.map((v) => (
            <label key={`${typeof v}:${String(v)}`} className="set-item">
              <input type="checkbox" checked={isKept(model, v)} onChange={() => change(toggleSetValue(model, v))} />
              {setValueText(v)}
            </label>
          ))}
          {!searching && (
            <label className="set-item">
              <input type="checkbox" checked={model.blanks} onChange={() => change({ ...model, blanks: !model.blanks })} />
              (Blanks)
            </label>
          )}
        </div>
      )}
      {values.data?.truncated && (
        <p className="muted">Showing the {listed.length} most common values. Search to find others.</p>
      )}
      {isNothingTicked(model) && <p className="muted">Nothing ticked, so the list doesn't filter.</p>}
      {!boolean && <TextPart key={resets} model={model} onChange={change} />}
      <button
        type="button"
        className="btn"
        onClick={() => {
          setSearch("");
          setResets((n) => n + 1);
          change(KEEP_ALL(boolean));
        }}
      >
        Reset
      </button>
    </div>
  );
}

const isNothingTicked = (m: SetFilterModel) => {
  const n = NOTHING_TICKED();
  return m.mode === n.mode && m.values.length === 0 && !m.blanks;
};

function TextPart({ model, onChange }: { model: SetFilterModel; onChange(m: SetFilterModel): void }) {
  const [open, setOpen] = useState(model.text !== undefined);
  const [type, setType] = useState<string>(model.text?.type ?? "contains");
  const [value, setValue] = useState(String(model.text?.filter ?? ""));
  const latest = useRef(model);
  latest.current = model;
  const needsValue = type !== "blank" && type !== "notBlank";

  const apply = useCallback(
    (t: string, v: string) => {
      const { text: _old, ...rest } = latest.current;
      const hasValue = t === "blank" || t === "notBlank" || v.trim() !== "";
      onChange(hasValue ? { ...rest, text: { filterType: "text", type: t, ...(t === "blank" || t === "notBlank" ? {} : { filter: v.trim() }) } } : rest);
    },
    [onChange],
  );
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const timer = setTimeout(() => apply(type, value), TEXT_DEBOUNCE_MS);
    return () => clearTimeout(timer);
    // Only typing waits; operator changes apply at once below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);

  return (
    <div className="set-text">
      <button type="button" className="link" aria-expanded={open} onClick={() => setOpen(!open)}>
        Text filter{model.text ? " (on)" : ""}
      </button>
      {open && (
        <div className="set-text-body">
          <select
            className="input"
            aria-label="Text filter operator"
            value={type}
            onChange={(e) => {
              setType(e.target.value);
              apply(e.target.value, value);
            }}
          >
            {TEXT_OPERATORS.map(([t, label]) => (
              <option key={t} value={t}>
                {label}
              </option>
            ))}
          </select>
          {needsValue && (
            <input className="input" placeholder="Filter…" aria-label="Text filter value" value={value} onChange={(e) => setValue(e.target.value)} />
          )}
        </div>
      )}
    </div>
  );
}
