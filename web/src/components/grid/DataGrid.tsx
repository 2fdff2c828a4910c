// The table's rows on the grid's infinite row model: blocks fetched through the query cache, header
// filters and sort turned into the query model, and the status line underneath.
import { useQueryClient } from "@tanstack/react-query";
import {
  AllCommunityModule,
  type CellContextMenuEvent,
  type ColDef,
  type ColumnMovedEvent,
  type ColumnResizedEvent,
  type GetRowIdParams,
  type GridApi,
  type GridReadyEvent,
  type IDatasource,
  type IGetRowsParams,
  ModuleRegistry,
  type RowClassParams,
  themeQuartz,
} from "ag-grid-community";
import { AgGridReact } from "ag-grid-react";
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { type ColumnModel, isNumericType } from "../../domain/columns";
import { conditionCount, type FilterGroup, type GridQuery, mergeGroups, type SortKey } from "../../domain/filters";
import { formatInteger } from "../../domain/format";
import { queryKeys } from "../../domain/queryKeys";
import { CommandRegistry } from "../../domain/shortcuts";
import { defaultColumnPrefs, useGridPrefsStore } from "../../domain/stores/gridPrefs";
import { useGridViewsStore } from "../../domain/stores/gridViews";
import { useLayoutStore } from "../../domain/stores/layout";
import { useOperationDialogStore } from "../../domain/stores/requests";
import { ErrorPanel } from "../ErrorPanel";
import { GridToolbar } from "./GridToolbar";
import {
  cellText,
  csvLines,
  defaultWidth,
  duplicateGroupColumn,
  type HeaderFilter,
  headerFilterGroup,
  NULL_TEXT,
  pivotRowTypeColumn,
  pruneCachedPages,
  rowStyle,
  type StatusInput,
  statusItems,
} from "./gridModel";
import { SetFilter } from "./SetFilter";

ModuleRegistry.registerModules([AllCommunityModule]);

const theme = themeQuartz.withParams({
  rowHeight: 28,
  headerHeight: 32,
  fontSize: 13,
  headerFontSize: 12,
  headerFontWeight: 600,
  cellHorizontalPadding: 8,
  columnBorder: false,
});

export const QUERY_FRESH_MS = 60_000;
export const QUERY_KEPT_MS = 300_000;
const ROW_COLUMN = "_row";

type Row = Record<string, unknown>;

export interface GridView {
  filters?: FilterGroup;
  sort?: SortKey[];
  search?: string;
}

interface Props {
  /** The tab showing the grid: what it reports and its handle are kept under this id. */
  tabId: string;
  tableId: string;
  columns: ColumnModel[];
  sourceCommand?: string;
  /** Shown between the toolbar and the rows. */
  note?: ReactNode;
  /** Changes whenever the table's rows or columns change; cached pages of older versions are dropped. */
  version: string;
  view: GridView;
  onViewChange(change: Partial<GridView>): void;
  /** A result preview: sorting only, no filters or search. */
  sortOnly?: boolean;
}

function filterFor(tableId: string, c: ColumnModel): Pick<ColDef, "filter" | "filterParams"> {
  if (isNumericType(c.type)) return { filter: "agNumberColumnFilter", filterParams: { maxNumConditions: 2 } };
  if (c.type === "date" || c.type === "datetime") {
    return { filter: "agDateColumnFilter", filterParams: { maxNumConditions: 2, browserDatePicker: true } };
  }
  return { filter: SetFilter, filterParams: { tableId, column: c } };
}

// Grid options are compared by identity: options made anew on each render reset the grid's state.
const ROW_SELECTION = { mode: "multiRow", checkboxes: true, headerCheckbox: false, enableClickSelection: false } as const;
const rowId = (p: GetRowIdParams<Row>) => String(p.data[ROW_COLUMN]);

function sortOfGrid(grid: GridApi<Row>): SortKey[] {
  return grid
    .getColumnState()
    .filter((s) => s.sort)
    .sort((a, b) => (a.sortIndex ?? 0) - (b.sortIndex ?? 0))
    .map((s) => ({ column: s.colId, direction: s.sort! }));
}

const sameSort = (a: SortKey[], b: SortKey[]) =>
  a.length === b.length && a.every((k, i) => k.column === b[i].column && k.direction === b[i].direction);

async function copy(text: string, what: string) {
  try {
    await navigator.clipboard.writeText(text);
    toast.success(`${what} copied`);
  } catch {
    toast.error("Could not copy");
  }
}

export function DataGrid({ tabId, tableId, columns, sourceCommand, note, version, view, onViewChange, sortOnly }: Props) {
  const client = useQueryClient();
  const stored = useGridPrefsStore((s) => s.prefs[tableId]);
  const prefs = useMemo(() => stored ?? defaultColumnPrefs(), [stored]);
  const setWidth = useGridPrefsStore((s) => s.setWidth);
  const setPageSize = useGridPrefsStore((s) => s.setPageSize);
  const setColumnOrder = useGridPrefsStore((s) => s.setColumnOrder);
  const apiRef = useRef<GridApi<Row> | null>(null);
  const [total, setTotal] = useState<number | undefined>(undefined);
  const [duration, setDuration] = useState<number | undefined>(undefined);
  const [headerGroup, setHeaderGroup] = useState<FilterGroup | undefined>(undefined);
  const [gridSort, setGridSort] = useState<SortKey[]>(view.sort ?? []);
  const [selected, setSelected] = useState(0);
  const [error, setError] = useState<unknown>(null);
  const [generation, setGeneration] = useState(0);
  const [menu, setMenu] = useState<{ x: number; y: number; row: Row; column: string } | null>(null);

  // A page answered from the cache must never be older than the table: a new version drops the
  // table's cached pages and distinct values before the source is rebuilt.
  const seenVersion = useRef(version);
  useEffect(() => {
    if (seenVersion.current === version) return;
    seenVersion.current = version;
    client.removeQueries({ queryKey: queryKeys.tables.queries(tableId) });
    client.removeQueries({ queryKey: ["tables", "distinct", tableId] });
    setGeneration((g) => g + 1);
  }, [client, tableId, version]);

  const names = useMemo(() => columns.map((c) => c.name), [columns]);
  const marks = useMemo(
    () => ({ pivotColumn: pivotRowTypeColumn(sourceCommand, names), groupColumn: duplicateGroupColumn(sourceCommand, names) }),
    [sourceCommand, names],
  );
  const visible = useMemo(() => names.filter((n) => !prefs.hidden.includes(n)), [names, prefs.hidden]);
  const viewRef = useRef(view);
  viewRef.current = view;

  const columnDefs = useMemo<ColDef<Row>[]>(() => {
    const order = prefs.columnOrder?.length
      ? [...prefs.columnOrder.filter((n) => names.includes(n)), ...names.filter((n) => !prefs.columnOrder!.includes(n))]
      : names;
    const byName = new Map(columns.map((c) => [c.name, c]));
    const sortOf = new Map((view.sort ?? []).map((k, i) => [k.column, { dir: k.direction, i }]));
    return [
      {
        colId: ROW_COLUMN,
        field: ROW_COLUMN,
        headerName: "#",
        width: 72,
        minWidth: 56,
        pinned: "left",
        lockPinned: true,
        lockPosition: "left",
        suppressMovable: true,
        sortable: false,
        filter: false,
        suppressHeaderMenuButton: true,
        valueFormatter: (p) => (typeof p.value === "number" ? formatInteger(p.value) : ""),
        cellClass: "cell-number",
      },
      ...order.map((name): ColDef<Row> => {
        const c = byName.get(name)!;
        const numeric = isNumericType(c.type);
        return {
          colId: name,
          field: name,
          headerName: c.label,
          headerTooltip: `${c.name} · ${c.type}`,
          sortable: true,
          resizable: true,
          hide: prefs.hidden.includes(name),
          pinned: prefs.pinned[name] ?? null,
          width: prefs.widths[name] ?? defaultWidth(c),
          sort: sortOf.get(name)?.dir ?? null,
          sortIndex: sortOf.get(name)?.i ?? null,
          type: numeric ? "rightAligned" : undefined,
          ...(sortOnly ? { filter: false } : filterFor(tableId, c)),
          valueFormatter: (p) => cellText(p.value, c),
          // A cellClass of the column's own replaces the one its "rightAligned" type gives, so the
          // numbers keep their alignment under the right-aligned header only if it is named here.
          cellClass: (p) =>
            [
              numeric ? "ag-right-aligned-cell" : "",
              p.value === null || p.value === undefined ? "cell-null" : "",
              c.semantic === "id" ? "cell-mono" : "",
            ].join(" "),
          cellRenderer:
            c.type === "boolean"
              ? (p: { value: unknown }) =>
                  p.value === true ? (
                    <span aria-label="Yes">✓</span>
                  ) : p.value === false ? (
                    <span aria-label="No">✗</span>
                  ) : (
                    NULL_TEXT
                  )
              : undefined,
        };
      }),
    ];
    // The definitions are rebuilt when the table's columns or the stored layout change, not on every sort.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tableId, sortOnly, columns, names, prefs.columnOrder, prefs.hidden, prefs.pinned, prefs.widths]);

  // Every request of a source has its own controller; discarding the source aborts all that are still
  // running, so none keeps a run slot or the engine busy.
  const datasource = useMemo<IDatasource & { discard(): void }>(() => {
    const live = new Set<AbortController>();
    let discarded = false;
    // The filters and sort of the newest request: an answer for an older header filter or sort can
    // arrive after the newer one's and must not put its total back in the status bar.
    let newest = "";
    const search = view.search?.trim() || undefined;
    return {
      discard() {
        discarded = true;
        for (const c of live) c.abort();
        live.clear();
      },
      getRows(params: IGetRowsParams) {
        const group = headerFilterGroup(params.filterModel as Record<string, HeaderFilter>, columns);
        setHeaderGroup((old) => (JSON.stringify(old) === JSON.stringify(group) ? old : group));
        const sort: SortKey[] = params.sortModel.map((s) => ({ column: s.colId, direction: s.sort }));
        const filters = mergeGroups(viewRef.current.filters, group);
        const model: GridQuery = {
          offset: params.startRow,
          limit: params.endRow - params.startRow,
          sort,
          ...(filters ? { filters } : {}),
          ...(search ? { search } : {}),
          ...(visible.length < names.length ? { columns: visible } : {}),
        };
        const shape = JSON.stringify([model.sort, model.filters ?? null]);
        newest = shape;
        const controller = new AbortController();
        live.add(controller);
        client
          .fetchQuery({
            queryKey: queryKeys.tables.query(tableId, model),
            queryFn: () => api.tables.query(tableId, model, controller.signal),
            staleTime: QUERY_FRESH_MS,
            gcTime: QUERY_KEPT_MS,
          })
          .then((r) => {
            pruneCachedPages(client);
            if (discarded || controller.signal.aborted) return;
            // The record number is the row's identity: a sorted or filtered page carries its own.
            const rows = r.rows.map((row, i) => ({ [ROW_COLUMN]: params.startRow + i + 1, ...(row as Row) }));
            const known = r.totalRows >= 0 ? r.totalRows : undefined;
            if (shape === newest) {
              setTotal(known);
              setDuration(r.durationMs);
              setError(null);
            }
            params.successCallback(rows, known);
          })
          .catch((e: unknown) => {
            if (discarded || controller.signal.aborted) return;
            if (shape === newest) setError(e);
            params.failCallback();
          })
          .finally(() => live.delete(controller));
      },
    };
    // A new source whenever the view's filters, search, visible columns or the column set change.
  }, [client, tableId, columns, names, visible, view.filters, view.search, generation]);

  useEffect(() => () => datasource.discard(), [datasource]);

  useEffect(() => {
    const grid = apiRef.current;
    if (grid && !grid.isDestroyed()) grid.setGridOption("datasource", datasource);
  }, [datasource]);

  const onSortChanged = useCallback(() => {
    const grid = apiRef.current;
    if (!grid) return;
    const sort = sortOfGrid(grid);
    setGridSort(sort);
    if (!sameSort(sort, viewRef.current.sort ?? [])) onViewChange({ sort });
  }, [onViewChange]);

  // The displayed range changes on every scroll. It goes straight to the grid's report, which the
  // status line reads: held as this component's state, each scroll would render the whole grid again
  // and delay the block requests and the drawing of the rows the scroll brought into view.
  const onViewport = useCallback(() => {
    const grid = apiRef.current;
    if (!grid || grid.isDestroyed()) return;
    const first = grid.getFirstDisplayedRowIndex();
    const last = grid.getLastDisplayedRowIndex();
    const { views, report } = useGridViewsStore.getState();
    const old = views[tabId]?.viewport;
    if (!old || old.first !== first || old.last !== last) report(tabId, { viewport: { first, last } });
  }, [tabId]);

  // A block that arrives updates the model before its rows are drawn, so the displayed range read
  // at that moment is still the loading row's; read it again once the rows are on screen.
  const onModelUpdated = useCallback(() => {
    onViewport();
    requestAnimationFrame(onViewport);
  }, [onViewport]);

  const getRowClass = useCallback(
    (p: RowClassParams<Row>) => {
      const s = rowStyle(p.data, marks);
      return s ? (s.kind === "group" ? "row-group" : `row-${s.kind}`) : undefined;
    },
    [marks],
  );
  const getRowStyle = useCallback(
    (p: RowClassParams<Row>) => {
      const s = rowStyle(p.data, marks);
      return s?.kind === "group" ? { background: `color-mix(in srgb, ${s.colour} 16%, var(--card))` } : undefined;
    },
    [marks],
  );

  const onCellContextMenu = useCallback((e: CellContextMenuEvent<Row>) => {
    if (e.colDef.colId === ROW_COLUMN || !e.data) return;
    const ev = e.event as MouseEvent | undefined;
    ev?.preventDefault();
    setMenu({ x: ev?.clientX ?? 0, y: ev?.clientY ?? 0, row: e.data, column: e.colDef.colId! });
  }, []);

  const clearView = () => {
    apiRef.current?.setFilterModel(null);
    onViewChange({ filters: undefined, sort: [], search: undefined });
  };

  // What the right panel, the export dialog and the status bar read about this grid.
  const report = useGridViewsStore((s) => s.report);
  useEffect(() => {
    report(tabId, {
      totalRows: total ?? null,
      durationMs: duration ?? null,
      selectedCount: selected,
      headerFilters: headerGroup,
    });
  }, [report, tabId, total, duration, selected, headerGroup]);
  useEffect(() => () => useGridViewsStore.getState().remove(tabId), [tabId]);

  // A sort set elsewhere (the sort editor, the Filters panel) is shown on the column headers.
  useEffect(() => {
    const grid = apiRef.current;
    if (!grid || grid.isDestroyed()) return;
    const wanted = view.sort ?? [];
    if (sameSort(sortOfGrid(grid), wanted)) return;
    grid.applyColumnState({
      state: wanted.map((k, i) => ({ colId: k.column, sort: k.direction, sortIndex: i })),
      defaultState: { sort: null },
    });
  }, [view.sort]);

  const searchRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (sortOnly) return;
    return CommandRegistry.register(`grid:${tabId}`, [
      { id: "table.focusSearch", title: "Search in table", group: "view", run: () => searchRef.current?.focus() },
    ]);
  }, [tabId, sortOnly]);

  const labels = useMemo(() => Object.fromEntries(columns.map((c) => [c.name, c.label])), [columns]);
  const shown = columns.filter((c) => visible.includes(c.name));
  const rowLine = (row: Row) => shown.map((c) => row[c.name]);
  const selectedRows = () => apiRef.current?.getSelectedRows() ?? [];
  const filterCount = conditionCount(view.filters) + conditionCount(headerGroup) + (view.search?.trim() ? 1 : 0);
  const onGridReady = useCallback(
    (e: GridReadyEvent<Row>) => {
      apiRef.current = e.api;
      useGridViewsStore.getState().setApi(tabId, e.api);
      onViewport();
    },
    [tabId, onViewport],
  );
  const onGridPreDestroyed = useCallback(() => {
    apiRef.current = null;
    useGridViewsStore.getState().setApi(tabId, null);
  }, [tabId]);
  const onSelectionChanged = useCallback(() => setSelected(apiRef.current?.getSelectedRows().length ?? 0), []);
  const onColumnResized = useCallback(
    (e: ColumnResizedEvent<Row>) => {
      if (e.finished && e.column && e.column.getColId() !== ROW_COLUMN) {
        setWidth(tableId, e.column.getColId(), e.column.getActualWidth());
      }
    },
    [setWidth, tableId],
  );
  const onColumnMoved = useCallback(
    (e: ColumnMovedEvent<Row>) => {
      if (!e.finished) return;
      const order = e.api.getAllGridColumns().map((c) => c.getColId()).filter((id) => id !== ROW_COLUMN);
      setColumnOrder(tableId, order);
    },
    [setColumnOrder, tableId],
  );

  return (
    <div className="data-grid" data-testid="data-grid" onClick={() => setMenu(null)}>
      <GridToolbar
        ref={searchRef}
        columns={columns}
        filters={view.filters}
        headerConditions={conditionCount(headerGroup)}
        sort={view.sort ?? []}
        search={view.search ?? ""}
        pageSize={prefs.pageSize}
        sortOnly={sortOnly}
        onFilters={(filters) => onViewChange({ filters })}
        onSort={(sort) => onViewChange({ sort })}
        onSearch={(search) => onViewChange({ search })}
        onPageSize={(size) => setPageSize(tableId, size)}
        onColumns={() => useLayoutStore.getState().setRightPanelTab("columns")}
        onClearView={clearView}
        onSaveExtract={() =>
          useOperationDialogStore.getState().open({
            type: "extract",
            inputTableIds: [tableId],
            prefill: {
              condition: mergeGroups(view.filters, headerGroup),
              ...(visible.length < names.length ? { columns: visible } : {}),
            },
          })
        }
      />
      {note}
      <div className="data-grid-body">
        {error !== null && (
          <div className="grid-overlay">
            <ErrorPanel error={error} title="Could not load rows" onRetry={() => setGeneration((g) => g + 1)} />
          </div>
        )}
        {total === 0 && error === null && (
          <div className="grid-overlay">
            <p>No rows match the current filters</p>
            <button type="button" className="btn" onClick={clearView}>
              Clear view
            </button>
          </div>
        )}
        <AgGridReact<Row>
          theme={theme}
          columnDefs={columnDefs}
          rowModelType="infinite"
          datasource={datasource}
          cacheBlockSize={prefs.pageSize}
          maxBlocksInCache={12}
          cacheOverflowSize={1}
          maxConcurrentDatasourceRequests={2}
          infiniteInitialRowCount={prefs.pageSize}
          key={`${tableId}:${prefs.pageSize}`}
          rowSelection={ROW_SELECTION}
          enableCellTextSelection
          suppressContextMenu
          suppressRowHoverHighlight={false}
          animateRows={false}
          tooltipShowDelay={400}
          getRowId={rowId}
          getRowClass={getRowClass}
          getRowStyle={getRowStyle}
          onGridReady={onGridReady}
          onGridPreDestroyed={onGridPreDestroyed}
          onSortChanged={onSortChanged}
          onViewportChanged={onViewport}
          onBodyScrollEnd={onViewport}
          onModelUpdated={onModelUpdated}
          onSelectionChanged={onSelectionChanged}
          onColumnResized={onColumnResized}
          onColumnMoved={onColumnMoved}
          onCellContextMenu={onCellContextMenu}
        />
      </div>
      {menu && (
        <div className="menu grid-menu" role="menu" style={{ position: "fixed", left: menu.x, top: menu.y }}>
          <button type="button" role="menuitem" onClick={() => copy(valueText(menu.row[menu.column]), "Value")}>
            Copy value
          </button>
          <button type="button" role="menuitem" onClick={() => copy(JSON.stringify(strip(menu.row), null, 2), "Row")}>
            Copy row as JSON
          </button>
          <button
            type="button"
            role="menuitem"
            onClick={() => copy(csvLines(shown.map((c) => c.label), [rowLine(menu.row)]), "Row")}
          >
            Copy row as CSV
          </button>
          {selected > 1 && (
            <>
              <hr />
              <button
                type="button"
                role="menuitem"
                onClick={() => copy(csvLines(shown.map((c) => c.label), selectedRows().map(rowLine)), `${selected} rows`)}
              >
                Copy {selected} selected rows as CSV
              </button>
            </>
          )}
        </div>
      )}
      <GridStatus
        tabId={tabId}
        total={total}
        filterCount={filterCount}
        sort={gridSort}
        labels={labels}
        selected={selected}
        durationMs={duration}
      />
    </div>
  );
}

/** The status line: the only part of the grid drawn again as the displayed range moves. */
function GridStatus({ tabId, ...rest }: Omit<StatusInput, "viewport"> & { tabId: string }) {
  const viewport = useGridViewsStore((s) => s.views[tabId]?.viewport) ?? undefined;
  const status = statusItems({ ...rest, viewport });
  const durationItem = rest.durationMs !== undefined ? status.pop() : undefined;
  return (
    <div className="grid-status" data-testid="grid-status" role="status">
      <span>{status.join(" · ")}</span>
      {durationItem && <span className="grid-duration">{durationItem}</span>}
    </div>
  );
}

function strip(row: Row): Row {
  const { [ROW_COLUMN]: _n, ...rest } = row;
  return rest;
}

const valueText = (v: unknown) => (v === null || v === undefined ? "" : typeof v === "object" ? JSON.stringify(v) : String(v));
