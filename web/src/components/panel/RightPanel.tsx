// The context panel beside the work surface: operations on the active table, its columns and
// filters, the workspace's command history and the session results.
import { useQuery } from "@tanstack/react-query";
import { Columns3, Eye, EyeOff, Filter, History, Layers, ListChecks, PinIcon, X } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { OPERATION_CATALOGUE, searchCatalogue } from "../../domain/catalogue";
import { filterText, type FilterRule, flattenConditions } from "../../domain/filters";
import { type GridView, viewHeaderGroup } from "../grid/DataGrid";
import { formatDateTime, formatInteger, formatRelative } from "../../domain/format";
import { typeLabel } from "../../domain/columns";
import { useCurrentWorkspace, useRefresh } from "../../domain/hooks";
import { scalarText } from "../../domain/runner";
import { userMessage } from "../../domain/ipc/errors";
import { invalidations, queryKeys } from "../../domain/queryKeys";
import { gridPrefsFor, useGridPrefsStore } from "../../domain/stores/gridPrefs";
import { useGridViewsStore } from "../../domain/stores/gridViews";
import { RIGHT_PANEL_TABS, type RightPanelTab, useLayoutStore } from "../../domain/stores/layout";
import { previewResult, usePreviewsStore } from "../../domain/stores/previews";
import { logEntryKey, type TableRef, tableKey } from "../../domain/ipc/ids";
import { useExportStore, useOperationDialogStore } from "../../domain/stores/requests";
import { activeTab, type TableTab, useTabsStore } from "../../domain/stores/tabs";
import { EmptyState, ListSkeleton } from "../EmptyState";
import { ErrorPanel } from "../ErrorPanel";
import { useResultLabels } from "../operations/resultLabel";
import {
  activeCount,
  headerChips,
  preferredOrder,
  resultTableName,
  swapped,
  withoutCondition,
} from "./panelModel";

const TABS: Record<RightPanelTab, [string, typeof Layers]> = {
  operations: ["Operations", Layers],
  columns: ["Columns", Columns3],
  filters: ["Filters", Filter],
  history: ["History", History],
  results: ["Results", ListChecks],
};

/** The active tab's table: the table of a table tab, the result of a preview tab. */
function useInputTable(): { table?: TableRef; tab?: TableTab } {
  const tab = useTabsStore(activeTab);
  const previews = usePreviewsStore((s) => s.previews);
  if (tab?.kind === "table") return { table: tab.table, tab };
  if (tab?.kind === "preview") return { table: previewResult(previews[tab.previewId]) };
  return {};
}

function useTable(table: TableRef | undefined) {
  return useQuery({
    queryKey: table ? queryKeys.tables.detail(table) : ["tables", "detail", null],
    queryFn: () => api.tables.get(table!),
    enabled: !!table,
  });
}

export function RightPanel() {
  const current = useLayoutStore((s) => s.rightPanelTab);
  const setTab = useLayoutStore((s) => s.setRightPanelTab);
  return (
    <aside className="right-panel-body" aria-label="Context panel">
      <div role="tablist" className="panel-tabs">
        {RIGHT_PANEL_TABS.map((t) => {
          const [label, Icon] = TABS[t];
          return (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={t === current}
              className={t === current ? "panel-tab active" : "panel-tab"}
              title={label}
              onClick={() => setTab(t)}
            >
              <Icon size={14} aria-hidden />
              <span className="panel-tab-label">{label}</span>
            </button>
          );
        })}
      </div>
      <div className="panel-content">
        {current === "operations" && <OperationsTab />}
        {current === "columns" && <ColumnsTab />}
        {current === "filters" && <FiltersTab />}
        {current === "history" && <HistoryTab />}
        {current === "results" && <ResultsTab />}
      </div>
    </aside>
  );
}

function OperationsTab() {
  const { table: input, tab } = useInputTable();
  const table = useTable(input);
  const named = useResultLabels();
  const [query, setQuery] = useState("");
  const found = query.trim() ? searchCatalogue(query) : OPERATION_CATALOGUE;
  const run = (type: string) => {
    if (!input) {
      toast.info("Open a table first.");
      return;
    }
    if (type === "export") {
      if (!tab) toast.info("Save the result as a table to export it.");
      else useExportStore.getState().open({ table: input, tabId: tab.id });
      return;
    }
    useOperationDialogStore.getState().open({ type, inputTableIds: [tableKey(input)] });
  };
  return (
    <div className="panel-section">
      <p className="muted">
        {table.data ? `Input: ${named(table.data)?.name}` : "Open a table to run operations on it."}
      </p>
      <input
        className="input"
        placeholder="Search operations…"
        aria-label="Search operations"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") setQuery("");
          if (e.key === "Enter" && found.length === 1 && input) run(found[0].type);
        }}
      />
      {found.length === 0 && <p className="muted">No operation matches “{query}”.</p>}
      <ul className="plain-list">
        {found.map((e) => (
          <li key={e.type}>
            <button type="button" className="op-entry" disabled={!input} onClick={() => run(e.type)}>
              <span className="op-label">{e.label}</span>
              <span className="muted">{e.description}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

function ColumnsTab() {
  const { tab } = useInputTable();
  const table = useTable(tab?.table);
  // The grid's layout is kept under the table's text form.
  const id = tab ? tableKey(tab.table) : undefined;
  const prefs = useGridPrefsStore((s) => (id ? gridPrefsFor(s, id) : undefined));
  const [search, setSearch] = useState("");
  if (!tab || !id || !table.data || !prefs) {
    return (
      <EmptyState
        compact
        title="No table open"
        description="Column visibility, pinning and order appear here for the active table."
      />
    );
  }
  const store = useGridPrefsStore.getState();
  const ordered = preferredOrder(table.data.columns, prefs.columnOrder);
  const needle = search.trim().toLowerCase();
  const shown = ordered.filter(
    (c) => !needle || c.label.toLowerCase().includes(needle) || c.name.toLowerCase().includes(needle),
  );
  const visible = ordered.filter((c) => !prefs.hidden.includes(c.name)).length;
  const move = (name: string, by: -1 | 1) => {
    const names = ordered.map((c) => c.name);
    store.setColumnOrder(id, swapped(names, names.indexOf(name), by));
  };
  return (
    <div className="panel-section" data-testid="columns-tab">
      <div className="row">
        <input
          className="input"
          placeholder="Find column"
          aria-label="Find column"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <button
          type="button"
          className="btn"
          title="Reset visibility, pins, order and widths"
          onClick={() => {
            store.resetTable(id);
            useGridViewsStore.getState().apis[tab.id]?.resetColumnState();
          }}
        >
          Reset columns
        </button>
      </div>
      <p className="muted">
        {visible} of {ordered.length} visible
      </p>
      <ul className="plain-list">
        {shown.map((c) => {
          const hidden = prefs.hidden.includes(c.name);
          const pin = prefs.pinned[c.name];
          const index = ordered.indexOf(c);
          return (
            <li key={c.name} className={hidden ? "column-line dim" : "column-line"}>
              <button
                type="button"
                className="toggle-line"
                aria-pressed={!hidden}
                aria-label={`${hidden ? "Show" : "Hide"} ${c.label}`}
                onClick={() => store.setHidden(id, c.name, !hidden)}
              >
                {hidden ? <EyeOff size={14} aria-hidden /> : <Eye size={14} aria-hidden />} {c.label}{" "}
                <span className="muted">{typeLabel(c.type)}</span>
              </button>
              {(["left", "right"] as const).map((side) => (
                <button
                  key={side}
                  type="button"
                  className={pin === side ? "icon-btn on" : "icon-btn"}
                  title={side === "left" ? "Pin left" : "Pin right"}
                  aria-label={pin === side ? "Unpin" : side === "left" ? "Pin left" : "Pin right"}
                  onClick={() => store.setPinned(id, c.name, pin === side ? null : side)}
                >
                  <PinIcon
                    size={12}
                    aria-hidden
                    style={side === "right" ? { transform: "scaleX(-1)" } : undefined}
                  />
                </button>
              ))}
              <button
                type="button"
                className="icon-btn"
                aria-label="Move up"
                disabled={index === 0 || needle !== ""}
                onClick={() => move(c.name, -1)}
              >
                ↑
              </button>
              <button
                type="button"
                className="icon-btn"
                aria-label="Move down"
                disabled={index === ordered.length - 1 || needle !== ""}
                onClick={() => move(c.name, 1)}
              >
                ↓
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function Chip({ text, onRemove }: { text: string; onRemove(): void }) {
  return (
    <span className="chip">
      {text}
      <button type="button" className="icon-btn" aria-label={`Remove ${text}`} onClick={onRemove}>
        <X size={10} aria-hidden />
      </button>
    </span>
  );
}

function FiltersTab() {
  const { tab } = useInputTable();
  const table = useTable(tab?.table);
  if (!tab)
    return (
      <EmptyState
        compact
        title="No table open"
        description="View filters of the active table appear here as editable chips."
      />
    );
  const view = tab.viewState as GridView;
  const columns = table.data?.columns ?? [];
  // Read from the tab's view, so they show while the grid is not built (another sub-view is open).
  const headerFilters = viewHeaderGroup(view, columns);
  const count = activeCount({ ...view, headerFilters });
  if (count === 0) {
    return (
      <EmptyState
        compact
        title="No active filters"
        description="Use the toolbar Filter, the column headers or the search box."
      />
    );
  }
  const setView = (change: Partial<GridView>) => useTabsStore.getState().setViewState(tab.id, change);
  const grid = () => useGridViewsStore.getState().apis[tab.id];
  const label = (name: string) => columns.find((c) => c.name === name)?.label ?? name;
  const one = (r: FilterRule) => filterText({ logic: "and", conditions: [r] }, columns);
  return (
    <div className="panel-section" data-testid="filters-tab">
      <div className="row">
        <strong>{count} active</strong>
        <button
          type="button"
          className="btn"
          onClick={() => {
            grid()?.setFilterModel(null);
            setView({ filters: undefined, sort: [], search: undefined, headerFilterModel: undefined });
          }}
        >
          Clear view
        </button>
      </div>
      {view.filters && flattenConditions(view.filters).length > 0 && (
        <section>
          <h4>Filter builder ({view.filters.logic.toUpperCase()})</h4>
          {flattenConditions(view.filters).map((r, i) => (
            <Chip
              key={i}
              text={one(r)}
              onRemove={() => setView({ filters: withoutCondition(view.filters!, r) })}
            />
          ))}
        </section>
      )}
      {headerFilters && (
        <section>
          <h4>Column headers</h4>
          {headerChips(headerFilters).map(([column, rules]) => (
            <Chip
              key={column}
              text={rules.map(one).join(" · ")}
              onRemove={() => {
                const { [column]: _gone, ...rest } = view.headerFilterModel ?? {};
                setView({ headerFilterModel: Object.keys(rest).length > 0 ? rest : undefined });
                const api = grid();
                if (api) void api.setColumnFilterModel(column, null).then(() => api.onFilterChanged());
              }}
            />
          ))}
        </section>
      )}
      {(view.search ?? "").trim() && (
        <section>
          <h4>Search</h4>
          <Chip text={`“${view.search}”`} onRemove={() => setView({ search: undefined })} />
        </section>
      )}
      {(view.sort?.length ?? 0) > 0 && (
        <section>
          <h4>Sort</h4>
          {view.sort!.map((k) => (
            <Chip
              key={k.column}
              text={`${label(k.column)} ${k.direction === "asc" ? "↑" : "↓"}`}
              onRemove={() => setView({ sort: view.sort!.filter((x) => x.column !== k.column) })}
            />
          ))}
        </section>
      )}
    </div>
  );
}

const HISTORY_PAGE = 25;

function HistoryTab() {
  const { current } = useCurrentWorkspace();
  const [limit, setLimit] = useState(HISTORY_PAGE);
  const query = useQuery({
    queryKey: queryKeys.activity.list({ workspaceId: current?.id, limit }),
    queryFn: () => api.activity.list({ workspaceId: current!.id, limit }),
    enabled: !!current,
    staleTime: 10_000,
    placeholderData: (previous) => previous,
  });
  if (query.isLoading || !current) return <ListSkeleton rows={6} />;
  if (query.error || !query.data)
    return (
      <ErrorPanel error={query.error} title="Could not load history" onRetry={() => void query.refetch()} />
    );
  if (query.data.items.length === 0) {
    return (
      <EmptyState
        compact
        title="No activity yet"
        description="Imports, operations and script runs are logged here."
      />
    );
  }
  return (
    <div className="panel-section" data-testid="history-tab">
      <ul className="plain-list">
        {query.data.items.map((e) => (
          <li key={logEntryKey(e.id)} className="history-line">
            <History size={12} aria-hidden />
            <span className="history-summary">{e.summary}</span>
            <span className="muted" title={formatDateTime(e.at)}>
              {formatRelative(e.at)}
            </span>
          </li>
        ))}
      </ul>
      {query.data.items.length >= limit && (
        <button
          type="button"
          className="btn"
          disabled={query.isFetching}
          onClick={() => setLimit((n) => n + HISTORY_PAGE)}
        >
          {query.isFetching ? "Loading…" : "Load more"}
        </button>
      )}
    </div>
  );
}

function ResultsTab() {
  const { current } = useCurrentWorkspace();
  const query = useQuery({
    queryKey: queryKeys.sessions.list({ workspaceId: current?.id }),
    queryFn: () => api.results.list(current!.id),
    enabled: !!current,
    staleTime: 5_000,
  });
  if (query.isLoading || !current) return <ListSkeleton rows={4} />;
  if (query.error || !query.data)
    return (
      <ErrorPanel error={query.error} title="Could not load results" onRetry={() => void query.refetch()} />
    );
  if (query.data.length === 0) {
    return (
      <EmptyState
        compact
        title="No results yet"
        description="Run a command without TO (for example EXTRACT IF Amount > 1000) and its result appears here for this session. COUNT and TOTAL values appear as variables."
      />
    );
  }
  return (
    <div className="panel-section" data-testid="results-tab">
      {query.data.map((f) => (
        <section key={f.folderId}>
          <h4>{f.folderName}</h4>
          <ul className="plain-list">
            {f.results.map((r) => (
              <ResultLine key={tableKey(r.ref)} result={r} />
            ))}
          </ul>
          {f.variables.length > 0 && (
            <>
              <h5>Variables</h5>
              <dl className="figures">
                {(f.variables as { name: string; value: unknown }[]).map((v) => (
                  <div key={v.name}>
                    <dt>{v.name}</dt>
                    <dd className="mono" title={String(v.value)}>
                      {scalarText(v.value)}
                    </dd>
                  </div>
                ))}
              </dl>
            </>
          )}
        </section>
      ))}
    </div>
  );
}

interface ResultInfo {
  ref: TableRef;
  label: string | null;
  command: string | null;
  source: string | null;
  rowCount: number;
  createdAt: string;
}

function ResultLine({ result }: { result: ResultInfo }) {
  const [form, setForm] = useState(false);
  const [name, setName] = useState(() => resultTableName(result.source, result.command));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<"save" | "delete" | null>(null);
  const refresh = useRefresh();
  const label = result.label || result.ref.id;
  const openTable = (table: TableRef, title: string) =>
    useTabsStore.getState().openTab({ kind: "table", table, title });

  const save = async () => {
    if (!name.trim()) {
      setError("Enter a table name.");
      return;
    }
    setBusy("save");
    setError(null);
    try {
      const saved = await api.results.save(result.ref, name.trim());
      await refresh([queryKeys.sessions.all, ...invalidations.importCompleted()]);
      setForm(false);
      toast.success(`Saved as table “${saved.name}”.`, {
        action: { label: "Open", onClick: () => openTable(saved.ref, saved.name) },
      });
    } catch (e) {
      setError(userMessage(e));
    } finally {
      setBusy(null);
    }
  };
  const remove = async () => {
    setBusy("delete");
    try {
      await api.tables.remove(result.ref);
      await refresh([queryKeys.sessions.all]);
      const tabs = useTabsStore.getState();
      tabs.closeTabsFor({ kind: "table", table: result.ref, title: "" });
    } catch (e) {
      toast.error(userMessage(e));
    } finally {
      setBusy(null);
    }
  };

  return (
    <li className="result-line" data-testid="result-line">
      <button type="button" className="link" onClick={() => openTable(result.ref, label)}>
        {label}
      </button>
      <span className="muted">
        {formatInteger(result.rowCount)} rows · from {result.source ?? "—"} ·{" "}
        {formatRelative(result.createdAt)}
      </span>
      <div className="row">
        <button type="button" className="btn" onClick={() => setForm(!form)}>
          Save result as table…
        </button>
        <button type="button" className="btn" disabled={busy !== null} onClick={() => void remove()}>
          Delete result
        </button>
      </div>
      {form && (
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <input
            className="input"
            aria-label="New table name"
            placeholder="Table name"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          {error && <p className="field-error">{error}</p>}
          <div className="row">
            <button type="submit" className="btn primary" disabled={busy !== null}>
              {busy === "save" ? "Saving…" : "Save as table"}
            </button>
            <button type="button" className="btn" onClick={() => setForm(false)}>
              Cancel
            </button>
          </div>
        </form>
      )}
    </li>
  );
}
