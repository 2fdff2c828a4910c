// The grid's toolbar: filter builder, sort editor, block size, columns, search, clear view and
// "Save view as Extract".
import { ArrowUpDown, Columns3, Filter, Search, X } from "lucide-react";
import { forwardRef, useCallback, useEffect, useState } from "react";
import type { ColumnModel } from "../../domain/columns";
import { conditionCount, emptyGroup, type FilterGroup, type SortKey } from "../../domain/filters";
import { Popover } from "../Popover";
import { ConditionEditor } from "./ConditionEditor";
import { SortEditor } from "./SortEditor";

export const BLOCK_SIZES = [50, 100, 250, 500];
export const SEARCH_DEBOUNCE_MS = 300;

interface Props {
  columns: ColumnModel[];
  filters?: FilterGroup;
  headerConditions: number;
  sort: SortKey[];
  search: string;
  pageSize: number;
  /** A result preview sorts in the view only: no filters, search or extract. */
  sortOnly?: boolean;
  onFilters(filters: FilterGroup | undefined): void;
  onSort(sort: SortKey[]): void;
  onSearch(search: string | undefined): void;
  onPageSize(size: number): void;
  onColumns(): void;
  onClearView(): void;
  onSaveExtract(): void;
}

export const GridToolbar = forwardRef<HTMLInputElement, Props>(function GridToolbar(p, searchRef) {
  const [filterOpen, setFilterOpen] = useState(false);
  const [sortOpen, setSortOpen] = useState(false);
  const [draft, setDraft] = useState<FilterGroup>(emptyGroup());
  const openFilter = useCallback(
    (open: boolean) => {
      if (open) setDraft(p.filters ?? emptyGroup());
      setFilterOpen(open);
    },
    [p.filters],
  );
  const active = conditionCount(p.filters) + p.headerConditions;
  const viewActive = active > 0 || p.sort.length > 0 || p.search.trim() !== "";

  return (
    <div className="grid-toolbar">
      {!p.sortOnly && (
        <Popover
          open={filterOpen}
          onOpenChange={openFilter}
          label="Filter rows"
          trigger={
            <button
              type="button"
              className={active > 0 ? "btn highlighted" : "btn"}
              onClick={() => openFilter(!filterOpen)}
            >
              <Filter size={14} aria-hidden /> Filter
              {active > 0 && <span className="badge">{active}</span>}
            </button>
          }
        >
          <ConditionEditor group={draft} columns={p.columns} onChange={setDraft} />
          {p.headerConditions > 0 && (
            <p className="muted">
              {p.headerConditions} column-header filter(s) are also active and combine with these using AND.
            </p>
          )}
          <div className="popover-foot">
            <button
              type="button"
              className="btn"
              onClick={() => {
                p.onFilters(undefined);
                setFilterOpen(false);
              }}
            >
              Clear
            </button>
            <button
              type="button"
              className="btn primary"
              onClick={() => {
                p.onFilters(conditionCount(draft) > 0 ? draft : undefined);
                setFilterOpen(false);
              }}
            >
              Apply
            </button>
          </div>
        </Popover>
      )}
      <Popover
        open={sortOpen}
        onOpenChange={setSortOpen}
        label="Sort rows"
        trigger={
          <button type="button" className="btn" onClick={() => setSortOpen(!sortOpen)}>
            <ArrowUpDown size={14} aria-hidden /> Sort
            {p.sort.length > 0 && <span className="badge">{p.sort.length}</span>}
          </button>
        }
      >
        <SortEditor keys={p.sort} columns={p.columns} onChange={p.onSort} />
      </Popover>
      <select
        className="input"
        aria-label="Rows per block"
        value={p.pageSize}
        onChange={(e) => p.onPageSize(Number(e.target.value))}
      >
        {BLOCK_SIZES.map((n) => (
          <option key={n} value={n}>
            {n} rows
          </option>
        ))}
      </select>
      <button
        type="button"
        className="btn"
        aria-label="Choose columns"
        title="Choose columns"
        onClick={p.onColumns}
      >
        <Columns3 size={14} aria-hidden /> <span className="btn-label">Columns</span>
      </button>
      {!p.sortOnly && <SearchBox ref={searchRef} value={p.search} onChange={p.onSearch} />}
      <button type="button" className="btn" disabled={!viewActive} onClick={p.onClearView}>
        Clear view
      </button>
      {!p.sortOnly && (
        <button type="button" className="btn" disabled={!viewActive} onClick={p.onSaveExtract}>
          Save view as Extract
        </button>
      )}
    </div>
  );
});

/** The view's search, sent 300 ms after the last keystroke; text typed and erased in that time sends nothing. */
const SearchBox = forwardRef<HTMLInputElement, { value: string; onChange(search: string | undefined): void }>(
  function SearchBox({ value, onChange }, ref) {
    const [text, setText] = useState(value);
    useEffect(() => setText(value), [value]);
    const send = useCallback((t: string) => onChange(t.trim() ? t : undefined), [onChange]);
    useEffect(() => {
      if (text === value) return;
      const timer = setTimeout(() => send(text), SEARCH_DEBOUNCE_MS);
      return () => clearTimeout(timer);
    }, [text, value, send]);
    return (
      <div className="grid-search">
        <Search size={14} aria-hidden />
        <input
          ref={ref}
          type="text"
          className="input"
          placeholder="Search in table"
          aria-label="Search in table"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") send(text);
            if (e.key === "Escape") {
              setText("");
              send("");
            }
          }}
        />
        {text !== "" && (
          <button
            type="button"
            className="icon-btn"
            aria-label="Clear search"
            onClick={() => {
              setText("");
              send("");
            }}
          >
            <X size={12} aria-hidden />
          </button>
        )}
      </div>
    );
  },
);
