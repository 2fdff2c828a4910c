// The value list of a pivot filter: the field's distinct values, each ticked when the filter keeps it.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { api } from "../../../domain/api";
import type { FilterValue } from "../../../domain/filters";
import { filterKeeps, isBlankValue, toggleFilterValue } from "../../../domain/operations/pivot";
import type { PivotFilter } from "../../../domain/operations/types";
import { queryKeys } from "../../../domain/queryKeys";
import type { TableRef } from "../../../domain/ipc/ids";

const DISTINCT_LIMIT = 200;
const SEARCH_DELAY_MS = 150;
const DISTINCT_FRESH_MS = 60_000;

export const valueDisplay = (v: FilterValue) => (isBlankValue(v) ? "(blank)" : String(v));

function useSettled(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return settled;
}

export interface FilterValuePickerProps {
  filter: PivotFilter;
  /** The table whose distinct values are offered; without it the values are typed in. */
  table?: TableRef;
  onChange(filter: PivotFilter): void;
  disabled?: boolean;
}

export function FilterValuePicker({ filter, table, onChange, disabled = false }: FilterValuePickerProps) {
  const [search, setSearch] = useState("");
  const [typed, setTyped] = useState("");
  const settled = useSettled(search.trim(), SEARCH_DELAY_MS);
  const values = useQuery({
    queryKey: table ? queryKeys.tables.distinct(table, filter.column, settled) : ["tables", "distinct", null],
    queryFn: ({ signal }) =>
      api.tables.distinct(
        table!,
        { column: filter.column, search: settled || undefined, limit: DISTINCT_LIMIT },
        signal,
      ),
    enabled: table !== undefined,
    staleTime: DISTINCT_FRESH_MS,
  });
  const exclude = filter.exclude ?? false;
  const hidesNothing = exclude && filter.values.length === 0;
  const keepsNothing = !exclude && filter.values.length === 0;
  const listed = ((values.data?.values ?? []) as FilterValue[]).map((v) => (v === undefined ? null : v));

  return (
    <div className="set-filter pivot-values" data-testid="pivot-values">
      {table === undefined ? (
        <input
          className="input"
          placeholder="Type a value to keep, then Enter"
          aria-label="Type a value to keep, then Enter"
          value={typed}
          disabled={disabled}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            const v = typed.trim();
            if (v === "") return;
            onChange(
              exclude
                ? { ...filter, values: [v], exclude: false }
                : { ...filter, values: [...filter.values, v] },
            );
            setTyped("");
          }}
        />
      ) : (
        <>
          <input
            className="input"
            type="search"
            placeholder="Search…"
            aria-label="Search values"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {values.isLoading ? (
            <p className="muted">Loading values…</p>
          ) : values.error ? (
            <p className="field-error">Couldn't load the values.</p>
          ) : (
            <div className="set-list" role="group" aria-label="Values">
              <label className="set-item">
                <input
                  type="checkbox"
                  disabled={disabled}
                  checked={hidesNothing}
                  ref={(el) => {
                    if (el) el.indeterminate = !hidesNothing;
                  }}
                  onChange={() => onChange({ ...filter, values: [], exclude: !hidesNothing })}
                />
                (Select all)
              </label>
              {listed.map((v) => (
                <label className="set-item" key={`${typeof v}:${String(v)}`}>
                  <input
                    type="checkbox"
                    disabled={disabled}
                    checked={filterKeeps(filter, v)}
                    onChange={() => onChange(toggleFilterValue(filter, v))}
                  />
                  {valueDisplay(v)}
                </label>
              ))}
              {values.data?.truncated && <p className="muted">More values exist; search to find them.</p>}
            </div>
          )}
        </>
      )}
      {table === undefined && filter.values.length > 0 && (
        <div>
          {filter.values.map((v, i) => (
            <span className="chip" key={i}>
              {valueDisplay(v)}
            </span>
          ))}
        </div>
      )}
      {keepsNothing && <p className="field-error">Tick at least one value.</p>}
    </div>
  );
}
