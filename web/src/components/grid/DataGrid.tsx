// The table's rows on the grid's infinite row model: blocks fetched through the query cache, header
// filters and sort turned into the query model, and the status line underneath.
import { type QueryClient, useQueryClient } from "@tanstack/react-query";
import {
  CellStyleModule,
  ColumnApiModule,
  createGrid,
  CustomFilterModule,
  DateFilterModule,
  GridStateModule,
  InfiniteRowModelModule,
  NumberFilterModule,
  RowApiModule,
  RowSelectionModule,
  RowStyleModule,
  TooltipModule,
  type CellContextMenuEvent,
  type ColDef,
  type ColumnMovedEvent,
  type ColumnResizedEvent,
  type GetRowIdParams,
  type GridApi,
  type GridOptions,
  type GridReadyEvent,
  type ICellRendererParams,
  type IDatasource,
  type IGetRowsParams,
  ModuleRegistry,
  type RowClassParams,
  themeQuartz,
} from "ag-grid-community";
import { type ReactNode, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { type ColumnModel, isNumericType, typeLabel } from "../../domain/columns";
import {
  conditionCount,
  type FilterGroup,
  type GridQuery,
  mergeGroups,
  type SortKey,
} from "../../domain/filters";
import { formatInteger } from "../../domain/format";
import { isApiError } from "../../domain/ipc/errors";
import { queryKeys } from "../../domain/queryKeys";
import { type TableRef, tableKey } from "../../domain/ipc/ids";
import { CommandRegistry } from "../../domain/shortcuts";
import { defaultColumnPrefs, useGridPrefsStore } from "../../domain/stores/gridPrefs";
import { useGridViewsStore } from "../../domain/stores/gridViews";
import { useLayoutStore } from "../../domain/stores/layout";
import { useOperationDialogStore } from "../../domain/stores/requests";
import { ErrorPanel } from "../ErrorPanel";
import { GridToolbar } from "./GridToolbar";
import {
  blocksInView,
  cellText,
  csvLines,
  defaultWidth,
  type HeaderFilter,
  headerFilterGroup,
  NULL_TEXT,
  pageQuery,
  pageShape,
  pivotRowTypeColumn,
  pruneCachedPages,
  rowStyle,
  type StatusInput,
  statusItems,
} from "./gridModel";
import { SetFilterComp } from "./SetFilter";

// Only the features this grid uses. The all-in-one bundle also brings the component's validation
// module, development checks of every option and column run again on each grid built (about a
// quarter of building a table's grid), and features no view here has.
ModuleRegistry.registerModules([
  InfiniteRowModelModule,
  RowSelectionModule,
  NumberFilterModule,
  DateFilterModule,
  CustomFilterModule,
  ColumnApiModule,
  RowApiModule,
  CellStyleModule,
  RowStyleModule,
  TooltipModule,
  GridStateModule,
]);

const ROW_HEIGHT = 28;
// Rows drawn beyond the viewport on either side. Every drawn row is built anew after a jump and when
// a tab opens, and building them is most of the page's own time there: 2 rather than the component's
// default 10 drew the first rows and a jump's rows about a fifth sooner.
const ROW_BUFFER = 2;
const MAX_REQUESTS = 2;
const isCancelled = (e: unknown) => isApiError(e) && e.code === "ABORTED";

const theme = themeQuartz.withParams({
  rowHeight: ROW_HEIGHT,
  headerHeight: 32,
  fontSize: 13,
  headerFontSize: 12,
  headerFontWeight: 600,
  cellHorizontalPadding: 8,
  columnBorder: false,
});

// The grid component takes its style sheets out of the document when its last grid is destroyed and
// puts them back when the next one is built, and the page then restyles everything: closing a table's
// tab and opening another, or leaving the Data view and coming back, cost about 30 ms each time. One
// empty grid, hidden and never destroyed, keeps the sheets in.
let styleKeeper: GridApi | null = null;
function keepGridStyles() {
  if (styleKeeper) return;
  const host = document.createElement("div");
  host.hidden = true;
  host.setAttribute("aria-hidden", "true");
  document.body.appendChild(host);
  styleKeeper = createGrid(host, { theme, rowModelType: "infinite", columnDefs: [] });
}

export const QUERY_FRESH_MS = 60_000;
export const QUERY_KEPT_MS = 300_000;
const ROW_COLUMN = "_row";

/**
 * A grid page through the query cache, where identical requests within a minute are answered from it
 * and a page already on its way is waited for rather than asked again. `run` starts the request.
 */
export function fetchPage(
  client: QueryClient,
  table: TableRef,
  model: GridQuery,
  signal: AbortSignal,
  run: <T>(ask: () => Promise<T>) => Promise<T> = (ask) => ask(),
) {
  return client.fetchQuery({
    queryKey: queryKeys.tables.query(table, model),
    queryFn: () => run(() => api.tables.query(table, model, signal)),
    staleTime: QUERY_FRESH_MS,
    gcTime: QUERY_KEPT_MS,
    // A cancelled request is not tried again: its signal stays aborted, and while the retry waited,
    // another request of the same page would wait on it and fail with it.
    retry: (failures, error) => failures < 1 && !isCancelled(error),
  });
}

type Row = Record<string, unknown>;

interface GridSource extends IDatasource {
  discard(): void;
  /** Starts the pages of the blocks in view at the viewport's scroll position. */
  prefetch(grid: GridApi<Row>, viewport: HTMLElement): void;
}

export interface GridView {
  filters?: FilterGroup;
  sort?: SortKey[];
  search?: string;
  /**
   * The column headers' filters as the grid keeps them, by column name. They belong to the tab, not
   * to the grid: a grid built again (another sub-view, a panel toggled, a tab switched) starts from
   * them, so the rows shown stay the rows the user filtered.
   */
  headerFilterModel?: Record<string, HeaderFilter>;
}

/** The header filters of a view that name columns the table still has; undefined when none. */
export function storedHeaderFilters(
  view: Pick<GridView, "headerFilterModel">,
  names: string[],
): Record<string, HeaderFilter> | undefined {
  const kept = Object.entries(view.headerFilterModel ?? {}).filter(([name]) => names.includes(name));
  return kept.length > 0 ? Object.fromEntries(kept) : undefined;
}

/** The header filters of a view as a filter group, whether or not its grid is built. */
export const viewHeaderGroup = (view: Pick<GridView, "headerFilterModel">, columns: ColumnModel[]) =>
  headerFilterGroup(view.headerFilterModel ?? {}, columns);

interface Props {
  /** The tab showing the grid: what it reports and its handle are kept under this id. */
  tabId: string;
  table: TableRef;
  columns: ColumnModel[];
  sourceCommand?: string;
  /** The column that numbers duplicate groups, as the back end names it: its rows are tinted by group. */
  groupColumn?: string;
  /** Shown between the toolbar and the rows. */
  note?: ReactNode;
  /** Changes whenever the table's rows or columns change; cached pages of older versions are dropped. */
  version: string;
  view: GridView;
  onViewChange(change: Partial<GridView>): void;
  /** A result preview: sorting only, no filters or search. */
  sortOnly?: boolean;
}

function filterFor(
  client: QueryClient,
  table: TableRef,
  c: ColumnModel,
): Pick<ColDef, "filter" | "filterParams"> {
  if (isNumericType(c.type)) return { filter: "agNumberColumnFilter", filterParams: { maxNumConditions: 2 } };
  if (c.type === "date" || c.type === "datetime") {
    return { filter: "agDateColumnFilter", filterParams: { maxNumConditions: 2, browserDatePicker: true } };
  }
  return { filter: SetFilterComp, filterParams: { table, column: c, client } };
}

function booleanCell(p: ICellRendererParams<Row>) {
  if (p.value !== true && p.value !== false) return NULL_TEXT;
  const mark = document.createElement("span");
  mark.setAttribute("aria-label", p.value ? "Yes" : "No");
  mark.textContent = p.value ? "✓" : "✗";
  return mark;
}

// Grid options are compared by identity: options made anew on each render reset the grid's state.
const ROW_SELECTION = {
  mode: "multiRow",
  checkboxes: true,
  headerCheckbox: false,
  enableClickSelection: false,
} as const;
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

export function DataGrid({
  tabId,
  table,
  columns,
  sourceCommand,
  groupColumn,
  note,
  version,
  view,
  onViewChange,
  sortOnly,
}: Props) {
  const client = useQueryClient();
  // The grid's layout is kept under the table's text form.
  const tableId = tableKey(table);
  const stored = useGridPrefsStore((s) => s.prefs[tableId]);
  const prefs = useMemo(() => stored ?? defaultColumnPrefs(), [stored]);
  const setWidth = useGridPrefsStore((s) => s.setWidth);
  const setPageSize = useGridPrefsStore((s) => s.setPageSize);
  const setColumnOrder = useGridPrefsStore((s) => s.setColumnOrder);
  const apiRef = useRef<GridApi<Row> | null>(null);
  const [total, setTotal] = useState<number | undefined>(undefined);
  const [headerGroup, setHeaderGroup] = useState<FilterGroup | undefined>(() =>
    viewHeaderGroup(view, columns),
  );
  const [gridSort, setGridSort] = useState<SortKey[]>(view.sort ?? []);
  const [selected, setSelected] = useState(0);
  const [error, setError] = useState<unknown>(null);
  const [generation, setGeneration] = useState(0);
  const [menu, setMenu] = useState<{ x: number; y: number; row: Row; column: string } | null>(null);
  // What the block requests last put into the state above. A setter called with the value the state
  // already holds still queues an update, kept until this component renders again, and scrolling
  // renders nothing here: one such update per block (an updater function keeps its whole request,
  // with the grid's block, row nodes and rows) made the page's memory grow with every block scrolled.
  const told = useRef<{ total?: number; error: unknown; group: string }>({
    error: null,
    group: JSON.stringify(headerGroup) ?? "",
  });

  // A page answered from the cache must never be older than the table: a new version drops the
  // table's cached pages and distinct values before the source is rebuilt.
  const seenVersion = useRef(version);
  useEffect(() => {
    if (seenVersion.current === version) return;
    seenVersion.current = version;
    client.removeQueries({ queryKey: queryKeys.tables.queries(table) });
    client.removeQueries({ queryKey: queryKeys.tables.distincts(table) });
    setGeneration((g) => g + 1);
  }, [client, tableId, version]);

  const names = useMemo(() => columns.map((c) => c.name), [columns]);
  const marks = useMemo(
    () => ({
      pivotColumn: pivotRowTypeColumn(sourceCommand, names),
      groupColumn,
    }),
    [sourceCommand, groupColumn, names],
  );
  const hidden = prefs.hidden;
  const pageSize = prefs.pageSize;
  const visible = useMemo(() => names.filter((n) => !hidden.includes(n)), [names, hidden]);
  const viewRef = useRef(view);
  viewRef.current = view;

  const columnDefs = useMemo<ColDef<Row>[]>(() => {
    const order = prefs.columnOrder?.length
      ? [
          ...prefs.columnOrder.filter((n) => names.includes(n)),
          ...names.filter((n) => !prefs.columnOrder!.includes(n)),
        ]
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
          headerTooltip: `${c.name} · ${typeLabel(c.type)}`,
          sortable: true,
          resizable: true,
          hide: prefs.hidden.includes(name),
          pinned: prefs.pinned[name] ?? null,
          width: prefs.widths[name] ?? defaultWidth(c),
          sort: sortOf.get(name)?.dir ?? null,
          sortIndex: sortOf.get(name)?.i ?? null,
          type: numeric ? "rightAligned" : undefined,
          ...(sortOnly ? { filter: false } : filterFor(client, table, c)),
          valueFormatter: (p) => cellText(p.value, c),
          // A cellClass of the column's own replaces the one its "rightAligned" type gives, so the
          // numbers keep their alignment under the right-aligned header only if it is named here.
          cellClass: (p) =>
            [
              numeric ? "ag-right-aligned-cell" : "",
              p.value === null || p.value === undefined ? "cell-null" : "",
              c.semantic === "id" ? "cell-mono" : "",
            ].join(" "),
          cellRenderer: c.type === "boolean" ? booleanCell : undefined,
        };
      }),
    ];
    // The definitions are rebuilt when the table's columns or the stored layout change, not on every sort.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [
    client,
    tableId,
    sortOnly,
    columns,
    names,
    prefs.columnOrder,
    prefs.hidden,
    prefs.pinned,
    prefs.widths,
  ]);

  // Every request of a source has its own controller; discarding the source aborts all that are still
  // running, so none keeps a run slot or the engine busy.
  const datasource = useMemo<GridSource>(() => {
    const live = new Set<AbortController>();
    let discarded = false;
    // The filters and sort of the newest request: an answer for an older header filter or sort can
    // arrive after the newer one's and must not put its total back in the status bar.
    let newest = "";
    // Requests this source has at the back end (a page it is already waiting for is not asked again),
    // and those waiting for one of the two slots.
    let running = 0;
    const waiting: (() => void)[] = [];
    const limited = <T,>(ask: () => Promise<T>): Promise<T> => {
      // A finished request hands its slot straight to the next in line.
      const release = () => {
        const next = waiting.shift();
        if (next) next();
        else running--;
      };
      const start = () => ask().finally(release);
      if (running < MAX_REQUESTS) {
        running++;
        return start();
      }
      return new Promise<void>((r) => waiting.push(r)).then(start);
    };
    const shapeOf = (sort: SortKey[], filterModel: unknown) => {
      const group = headerFilterGroup((filterModel ?? {}) as Record<string, HeaderFilter>, columns);
      return { group, shape: pageShape(viewRef.current, sort, group, names, hidden) };
    };
    const fetch = (model: GridQuery, controller: AbortController) => {
      live.add(controller);
      const ask = () => fetchPage(client, table, model, controller.signal, limited);
      return (
        ask()
          // A page already on its way when this request came is shared; when whoever started it
          // cancels it (a closed tab, a discarded source), this request asks for it again itself.
          .catch((e: unknown) => {
            if (isCancelled(e) && !controller.signal.aborted && !discarded) return ask();
            throw e;
          })
          .then((page) => {
            pruneCachedPages(client);
            return page;
          })
          .finally(() => live.delete(controller))
      );
    };
    return {
      discard() {
        discarded = true;
        for (const c of live) c.abort();
        live.clear();
      },
      // Starts the blocks a scroll brought into view while the grid still draws its loading rows; the
      // grid asks for them only after that drawing and then finds them answered or on their way.
      // Only free request slots are used, so the source never has more than the grid's own two.
      prefetch(grid: GridApi<Row>, viewport: HTMLElement) {
        if (discarded) return;
        const blocks = blocksInView(viewport, grid.getDisplayedRowCount(), ROW_HEIGHT, ROW_BUFFER, pageSize);
        const { shape } = shapeOf(sortOfGrid(grid), grid.getFilterModel());
        for (const b of blocks) {
          if (running >= MAX_REQUESTS) return;
          const model = pageQuery(shape, b * pageSize, pageSize);
          const state = client.getQueryState(queryKeys.tables.query(table, model));
          const fresh = state?.status === "success" && Date.now() - state.dataUpdatedAt < QUERY_FRESH_MS;
          if (fresh || state?.fetchStatus === "fetching") continue;
          fetch(model, new AbortController()).catch(() => {});
        }
      },
      getRows(params: IGetRowsParams) {
        const sort: SortKey[] = params.sortModel.map((s) => ({ column: s.colId, direction: s.sort }));
        const { group, shape } = shapeOf(sort, params.filterModel);
        const groupKey = JSON.stringify(group) ?? "";
        if (told.current.group !== groupKey) {
          told.current.group = groupKey;
          setHeaderGroup(group);
        }
        const model = pageQuery(shape, params.startRow, params.endRow - params.startRow);
        const key = JSON.stringify([model.sort, model.filters ?? null]);
        newest = key;
        const controller = new AbortController();
        fetch(model, controller)
          .then((r) => {
            if (discarded || controller.signal.aborted) return;
            // The record number is the row's identity: a sorted or filtered page carries its own.
            const rows = r.rows.map((row, i) => ({ [ROW_COLUMN]: params.startRow + i + 1, ...(row as Row) }));
            const known = r.totalRows >= 0 ? r.totalRows : undefined;
            if (key === newest) {
              if (told.current.total !== known) setTotal((told.current.total = known));
              useGridViewsStore.getState().report(tabId, { durationMs: r.durationMs });
              if (told.current.error !== null) setError((told.current.error = null));
            }
            params.successCallback(rows, known);
          })
          .catch((e: unknown) => {
            if (discarded || controller.signal.aborted) return;
            if (key === newest) setError((told.current.error = e));
            params.failCallback();
          });
      },
    };
    // A new source whenever the view's filters, search, visible columns or the column set change.
  }, [client, tabId, tableId, columns, names, hidden, view.filters, view.search, generation, pageSize]);

  useEffect(() => () => datasource.discard(), [datasource]);

  useEffect(() => {
    const grid = apiRef.current;
    if (grid && !grid.isDestroyed() && grid.getGridOption("datasource") !== datasource) {
      grid.setGridOption("datasource", datasource);
    }
  }, [datasource]);

  useEffect(() => {
    const grid = apiRef.current;
    if (grid && !grid.isDestroyed() && grid.getGridOption("columnDefs") !== columnDefs) {
      grid.setGridOption("columnDefs", columnDefs);
    }
  }, [columnDefs]);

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
      return s?.kind === "group"
        ? { background: `color-mix(in srgb, ${s.colour} 16%, var(--card))` }
        : undefined;
    },
    [marks],
  );
  useEffect(() => {
    const grid = apiRef.current;
    if (grid && !grid.isDestroyed() && grid.getGridOption("getRowClass") !== getRowClass) {
      grid.updateGridOptions({ getRowClass, getRowStyle });
    }
  }, [getRowClass, getRowStyle]);

  const onCellContextMenu = useCallback((e: CellContextMenuEvent<Row>) => {
    if (e.colDef.colId === ROW_COLUMN || !e.data) return;
    const ev = e.event as MouseEvent | undefined;
    ev?.preventDefault();
    setMenu({ x: ev?.clientX ?? 0, y: ev?.clientY ?? 0, row: e.data, column: e.colDef.colId! });
  }, []);

  const clearView = () => {
    apiRef.current?.setFilterModel(null);
    onViewChange({ filters: undefined, sort: [], search: undefined, headerFilterModel: undefined });
  };

  // Every header filter the user sets is written to the tab's view at once.
  const onFilterChanged = useCallback(() => {
    const grid = apiRef.current;
    if (!grid || grid.isDestroyed()) return;
    const model = grid.getFilterModel() as Record<string, HeaderFilter>;
    const stored = Object.keys(model).length > 0 ? model : undefined;
    if (JSON.stringify(stored) !== JSON.stringify(viewRef.current.headerFilterModel)) {
      onViewChange({ headerFilterModel: stored });
    }
  }, [onViewChange]);

  // What the right panel, the export dialog and the status bar read about this grid.
  const report = useGridViewsStore((s) => s.report);
  useEffect(() => {
    report(tabId, {
      totalRows: total ?? null,
      selectedCount: selected,
      headerFilters: headerGroup,
    });
  }, [report, tabId, total, selected, headerGroup]);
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
      {
        id: "table.focusSearch",
        title: "Search in table",
        group: "view",
        run: () => searchRef.current?.focus(),
      },
    ]);
  }, [tabId, sortOnly]);

  const labels = useMemo(() => Object.fromEntries(columns.map((c) => [c.name, c.label])), [columns]);
  const shown = columns.filter((c) => visible.includes(c.name));
  const rowLine = (row: Row) => shown.map((c) => row[c.name]);
  const selectedRows = () => apiRef.current?.getSelectedRows() ?? [];
  const filterCount =
    conditionCount(view.filters) + conditionCount(headerGroup) + (view.search?.trim() ? 1 : 0);
  // The grid draws a scroll's loading rows in the next animation frame and only then asks for their
  // blocks; the page's own scroll event comes before that frame, so the back end answers meanwhile.
  const bodyRef = useRef<HTMLDivElement>(null);
  const sourceRef = useRef(datasource);
  sourceRef.current = datasource;
  const stopPrefetch = useRef<() => void>(undefined);
  const onGridReady = useCallback(
    (e: GridReadyEvent<Row>) => {
      apiRef.current = e.api;
      useGridViewsStore.getState().setApi(tabId, e.api);
      const viewport = bodyRef.current?.querySelector<HTMLElement>(".ag-body-viewport");
      if (viewport) {
        const onScroll = () => sourceRef.current.prefetch(e.api, viewport);
        viewport.addEventListener("scroll", onScroll, { passive: true });
        stopPrefetch.current = () => viewport.removeEventListener("scroll", onScroll);
      }
      onViewport();
    },
    [tabId, onViewport],
  );
  const onGridPreDestroyed = useCallback(() => {
    stopPrefetch.current?.();
    apiRef.current = null;
    useGridViewsStore.getState().setApi(tabId, null);
  }, [tabId]);
  const onSelectionChanged = useCallback(
    () => setSelected(apiRef.current?.getSelectedRows().length ?? 0),
    [],
  );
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
      const order = e.api
        .getAllGridColumns()
        .map((c) => c.getColId())
        .filter((id) => id !== ROW_COLUMN);
      setColumnOrder(tableId, order);
    },
    [setColumnOrder, tableId],
  );

  // The grid draws its rows and cells as plain elements of its own, built once per table and block
  // size; later changes reach it as option updates, and its events call whichever handlers are current.
  const gridHost = useRef<HTMLDivElement>(null);
  const latest = useRef({ columnDefs, datasource, getRowClass, getRowStyle });
  latest.current = { columnDefs, datasource, getRowClass, getRowStyle };
  const current = {
    onGridReady,
    onGridPreDestroyed,
    onSortChanged,
    onViewport,
    onModelUpdated,
    onSelectionChanged,
    onColumnResized,
    onColumnMoved,
    onCellContextMenu,
    onFilterChanged,
  };
  const handlers = useRef(current);
  handlers.current = current;
  useLayoutEffect(() => {
    const on = () => handlers.current;
    const filterModel = storedHeaderFilters(viewRef.current, names);
    const options: GridOptions<Row> = {
      ...latest.current,
      // A rebuilt grid asks for its first rows already filtered as the view says.
      initialState: filterModel ? { filter: { filterModel } } : undefined,
      // Column names are the rows' keys as they are: "Inv. No" is one key, not a path into an object.
      suppressFieldDotNotation: true,
      theme,
      rowModelType: "infinite",
      cacheBlockSize: pageSize,
      maxBlocksInCache: 12,
      cacheOverflowSize: 1,
      maxConcurrentDatasourceRequests: MAX_REQUESTS,
      infiniteInitialRowCount: pageSize,
      rowBuffer: ROW_BUFFER,
      rowSelection: ROW_SELECTION,
      enableCellTextSelection: true,
      suppressContextMenu: true,
      suppressRowHoverHighlight: false,
      animateRows: false,
      tooltipShowDelay: 400,
      getRowId: rowId,
      onGridReady: (e) => on().onGridReady(e),
      onGridPreDestroyed: () => on().onGridPreDestroyed(),
      onSortChanged: () => on().onSortChanged(),
      onViewportChanged: () => on().onViewport(),
      onBodyScrollEnd: () => on().onViewport(),
      onModelUpdated: () => on().onModelUpdated(),
      onSelectionChanged: () => on().onSelectionChanged(),
      onColumnResized: (e) => on().onColumnResized(e),
      onColumnMoved: (e) => on().onColumnMoved(e),
      onCellContextMenu: (e) => on().onCellContextMenu(e),
      onFilterChanged: () => on().onFilterChanged(),
    };
    keepGridStyles();
    const grid = createGrid<Row>(gridHost.current!, options);
    apiRef.current = grid;
    return () => grid.destroy();
  }, [tableId, pageSize]);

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
      <div className="data-grid-body" ref={bodyRef}>
        {error !== null && (
          <div className="grid-overlay">
            <ErrorPanel
              error={error}
              title="Could not load rows"
              onRetry={() => setGeneration((g) => g + 1)}
            />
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
        <div key={`${tableId}:${pageSize}`} ref={gridHost} style={{ height: "100%" }} />
      </div>
      {menu && (
        <div className="menu grid-menu" role="menu" style={{ position: "fixed", left: menu.x, top: menu.y }}>
          <button
            type="button"
            role="menuitem"
            onClick={() => copy(valueText(menu.row[menu.column]), "Value")}
          >
            Copy value
          </button>
          <button
            type="button"
            role="menuitem"
            onClick={() => copy(JSON.stringify(strip(menu.row), null, 2), "Row")}
          >
            Copy row as JSON
          </button>
          <button
            type="button"
            role="menuitem"
            onClick={() =>
              copy(
                csvLines(
                  shown.map((c) => c.label),
                  [rowLine(menu.row)],
                ),
                "Row",
              )
            }
          >
            Copy row as CSV
          </button>
          {selected > 1 && (
            <>
              <hr />
              <button
                type="button"
                role="menuitem"
                onClick={() =>
                  copy(
                    csvLines(
                      shown.map((c) => c.label),
                      selectedRows().map(rowLine),
                    ),
                    `${selected} rows`,
                  )
                }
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
      />
    </div>
  );
}

/**
 * Starts the first page of a table's grid as soon as its tab opens, while the tab and the grid are
 * still being built; the grid's first request then finds it answered or on its way. Without the
 * table's columns a view that hides some cannot be asked for yet, and is left to the grid.
 */
export function useFirstPage(table: TableRef, view: GridView, names: string[] | undefined, enabled: boolean) {
  const client = useQueryClient();
  const tableId = tableKey(table);
  const latest = useRef({ view, names });
  latest.current = { view, names };
  useEffect(() => {
    if (!enabled) return;
    const { view, names } = latest.current;
    const prefs = useGridPrefsStore.getState().prefs[tableId] ?? defaultColumnPrefs();
    if (prefs.hidden.length > 0 && !names) return;
    const shape = pageShape(view, view.sort ?? [], undefined, names ?? [], prefs.hidden);
    const controller = new AbortController();
    fetchPage(client, table, pageQuery(shape, 0, prefs.pageSize), controller.signal).then(
      () => pruneCachedPages(client),
      () => {},
    );
    return () => controller.abort();
  }, [client, tableId, enabled]);
}

/**
 * The status line: the only part of the grid drawn again as the displayed range moves and as each
 * page arrives with its duration.
 */
function GridStatus({ tabId, ...rest }: Omit<StatusInput, "viewport" | "durationMs"> & { tabId: string }) {
  const viewport = useGridViewsStore((s) => s.views[tabId]?.viewport) ?? undefined;
  const durationMs = useGridViewsStore((s) => s.views[tabId]?.durationMs) ?? undefined;
  const status = statusItems({ ...rest, viewport, durationMs });
  const durationItem = durationMs !== undefined ? status.pop() : undefined;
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

const valueText = (v: unknown) =>
  v === null || v === undefined ? "" : typeof v === "object" ? JSON.stringify(v) : String(v);
