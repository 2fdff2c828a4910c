// The header filter of text and boolean columns: a tick list over the column's distinct values, with
// an optional text condition. The community grid has no set filter of its own.
import { type QueryClient, QueryClientProvider, useQuery } from "@tanstack/react-query";
import type { IFilterComp, IFilterParams } from "ag-grid-community";
import { useCallback, useEffect, useRef, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { api } from "../../domain/api";
import type { ColumnModel } from "../../domain/columns";
import type { FilterValue } from "../../domain/filters";
import { queryKeys } from "../../domain/queryKeys";
import type { TableRef } from "../../domain/ipc/ids";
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
  table: TableRef;
  column: ColumnModel;
}

interface SetFilterProps extends SetFilterParams {
  /** The model the grid holds: null while the column is not filtered. */
  model: SetFilterModel | null;
  onModelChange(model: SetFilterModel | null): void;
}

function useDebounced<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return settled;
}

export function SetFilter(props: SetFilterProps) {
  const { table, column, onModelChange } = props;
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
  const [search, setSearch] = useState("");
  const [resets, setResets] = useState(0);
  const settled = useDebounced(search.trim(), SEARCH_DEBOUNCE_MS);
  const searching = settled !== "";
  const values = useQuery({
    queryKey: queryKeys.tables.distinct(table, column.name, settled),
    queryFn: ({ signal }) =>
      api.tables.distinct(
        table,
        { column: column.name, search: settled || undefined, limit: DISTINCT_LIMIT },
        signal,
      ),
    staleTime: DISTINCT_FRESH_MS,
  });
  const listed: FilterValue[] = boolean
    ? [true, false]
    : sortSetValues(
        ((values.data?.values ?? []) as FilterValue[]).filter((v) => v !== null && v !== undefined),
      );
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
              <input
                type="checkbox"
                checked={isKept(model, v)}
                onChange={() => change(toggleSetValue(model, v))}
              />
              {setValueText(v)}
            </label>
          ))}
          {!searching && (
            <label className="set-item">
              <input
                type="checkbox"
                checked={model.blanks}
                onChange={() => change({ ...model, blanks: !model.blanks })}
              />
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

/**
 * The set filter as one of the grid's own filter components: the grid holds the model and shows the
 * element, and the list inside it is drawn by React. It needs the page's query cache, which reaches it
 * through its filter parameters, since its React tree is not under the page's own.
 */
export class SetFilterComp implements IFilterComp<Record<string, unknown>> {
  private readonly gui = document.createElement("div");
  private readonly root: Root = createRoot(this.gui);
  private params!: IFilterParams<Record<string, unknown>> & SetFilterParams & { client: QueryClient };
  private model: SetFilterModel | null = null;

  init(params: IFilterParams<Record<string, unknown>> & SetFilterParams & { client: QueryClient }) {
    this.params = params;
    this.draw();
  }

  getGui() {
    return this.gui;
  }

  isFilterActive() {
    return this.model !== null;
  }

  // The back end filters the rows; the grid never filters any here.
  doesFilterPass() {
    return true;
  }

  getModel() {
    return this.model;
  }

  setModel(model: SetFilterModel | null) {
    this.model = model ?? null;
    this.draw();
  }

  refresh(params: IFilterParams<Record<string, unknown>> & SetFilterParams & { client: QueryClient }) {
    this.params = params;
    this.draw();
    return true;
  }

  destroy() {
    // The grid may be destroyed while React commits the page; unmounting then would be refused.
    const root = this.root;
    setTimeout(() => root.unmount());
  }

  private readonly change = (model: SetFilterModel | null) => {
    this.model = model;
    this.draw();
    this.params.filterChangedCallback();
  };

  private draw() {
    const { client, table, column } = this.params;
    this.root.render(
      <QueryClientProvider client={client}>
        <SetFilter table={table} column={column} model={this.model} onModelChange={this.change} />
      </QueryClientProvider>,
    );
  }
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
      onChange(
        hasValue
          ? {
              ...rest,
              text: {
                filterType: "text",
                type: t,
                ...(t === "blank" || t === "notBlank" ? {} : { filter: v.trim() }),
              },
            }
          : rest,
      );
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
            <input
              className="input"
              placeholder="Filter…"
              aria-label="Text filter value"
              value={value}
              onChange={(e) => setValue(e.target.value)}
            />
          )}
        </div>
      )}
    </div>
  );
}
