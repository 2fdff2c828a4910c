// The work surface: the strip of open documents and the view of the active one.
import * as ContextMenu from "@radix-ui/react-context-menu";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { useDeleteStore, useRenameStore } from "../components/dialogs/TreeDialogs";
import { OPERATION_CATALOGUE } from "../domain/catalogue";
import { useLayoutStore } from "../domain/stores/layout";
import { useExportStore, useOperationDialogStore } from "../domain/stores/requests";
import { FileCode2, Home, LayoutGrid, Pin, Sheet, SquareDashed, X } from "lucide-react";
import { type KeyboardEvent, useCallback, useEffect, useRef, useState } from "react";
import { EmptyState } from "../components/EmptyState";
import { StatusBadge } from "../components/StatusBadge";
import { ScriptEditor } from "../components/script/ScriptEditor";
import { confirmClosingTabs } from "../domain/unsavedScripts";
import { ErrorBoundary } from "../components/errors";
import { ErrorPanel } from "../components/ErrorPanel";
import { DataGrid, type GridView, useFirstPage } from "../components/grid/DataGrid";
import type { StoredTable as Table } from "../domain/adapters";
import { api } from "../domain/api";
import { type ColumnModel, titleCase, TYPE_LABELS } from "../domain/columns";
import { formatBytes, formatCount, formatDate } from "../domain/format";
import { queryKeys } from "../domain/queryKeys";
import type { TableRef } from "../domain/ipc/ids";
import { CommandRegistry } from "../domain/shortcuts";
import { activeTab, type Tab, type TableTab, tabKey, useTabsStore } from "../domain/stores/tabs";
import { tabFromAddress } from "./tabAddress";
import { HomeContainer } from "./HomeContainer";
import { PreviewTabView } from "./PreviewTabView";
import { DetailsView } from "./table/DetailsView";
import { SOURCE_BADGES } from "./table/labels";
import { PivotFiltersNote } from "../components/operations/pivot/PivotFiltersNote";
import { LineageView } from "./table/LineageView";
import { ProfileView } from "./table/ProfileView";
import { ScriptsView, useTableScriptRun, useTableScripts } from "./table/ScriptsView";

function useAddressSync() {
  const active = useTabsStore((s) => activeTab(s));
  const restored = useRef(false);
  useEffect(() => {
    if (restored.current) return;
    restored.current = true;
    const target = tabFromAddress(window.location.search);
    if (target) useTabsStore.getState().openTab(target);
  }, []);
  const key = active ? tabKey(active) : undefined;
  useEffect(() => {
    const url = new URL(window.location.href);
    if (key) url.searchParams.set("tab", key);
    else url.searchParams.delete("tab");
    if (url.href !== window.location.href) window.history.replaceState(window.history.state, "", url);
  }, [key]);
}

const tabTitle = (t: Tab) => (t.kind === "home" ? "Home" : t.title);

function TabIcon({ tab }: { tab: Tab }) {
  const Icon = { table: Sheet, script: FileCode2, preview: SquareDashed, result: SquareDashed, home: Home }[
    tab.kind
  ];
  return <Icon size={14} aria-hidden />;
}

function TabStrip() {
  const tabs = useTabsStore((s) => s.tabs);
  const activeId = useTabsStore((s) => s.activeTabId);
  const store = useTabsStore.getState;
  const refs = useRef(new Map<string, HTMLDivElement>());
  // Closing a tab that holds an unsaved script asks first.
  const closing = (which: Tab[], close: () => void) => {
    if (confirmClosingTabs(which)) close();
  };
  const closeOne = (tab: Tab) => closing([tab], () => store().closeTab(tab.id));

  const go = (index: number) => {
    const t = tabs[Math.max(0, Math.min(tabs.length - 1, index))];
    if (!t) return;
    store().setActive(t.id);
    refs.current.get(t.id)?.focus();
  };
  const onKey = (e: KeyboardEvent, tab: Tab, index: number) => {
    const keys: Record<string, () => void> = {
      Enter: () => store().setActive(tab.id),
      " ": () => store().setActive(tab.id),
      ArrowRight: () => go(index + 1),
      ArrowLeft: () => go(index - 1),
      Home: () => go(0),
      End: () => go(tabs.length - 1),
      Delete: () => closeOne(tab),
      Backspace: () => closeOne(tab),
    };
    const action = keys[e.key];
    if (action) {
      e.preventDefault();
      action();
    }
  };

  return (
    <div className="tab-strip">
      <div role="tablist" aria-label="Open documents" className="tab-list">
        {tabs.map((tab, index) => (
          <ContextMenu.Root key={tab.id}>
            <ContextMenu.Trigger asChild>
              <div
                ref={(el) => {
                  if (el) refs.current.set(tab.id, el);
                  else refs.current.delete(tab.id);
                }}
                role="tab"
                aria-selected={tab.id === activeId}
                tabIndex={tab.id === activeId ? 0 : -1}
                className={tab.id === activeId ? "doc-tab active" : "doc-tab"}
                data-tab-key={tabKey(tab) ?? "home"}
                onClick={() => store().setActive(tab.id)}
                onAuxClick={(e) => e.button === 1 && closeOne(tab)}
                onKeyDown={(e) => onKey(e, tab, index)}
              >
                <TabIcon tab={tab} />
                <span className="doc-tab-title">{tabTitle(tab)}</span>
                {tab.kind === "script" && tab.dirty && (
                  <span className="dirty-dot" aria-label="Unsaved changes" />
                )}
                {tab.pinned ? (
                  <Pin size={12} aria-label="Pinned" />
                ) : (
                  <button
                    type="button"
                    className="icon-btn tab-close"
                    aria-label={`Close ${tabTitle(tab)}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      closeOne(tab);
                    }}
                  >
                    <X size={12} aria-hidden />
                  </button>
                )}
              </div>
            </ContextMenu.Trigger>
            <ContextMenu.Portal>
              <ContextMenu.Content className="menu">
                <ContextMenu.Item className="menu-item" onSelect={() => closeOne(tab)}>
                  Close
                </ContextMenu.Item>
                <ContextMenu.Item
                  className="menu-item"
                  onSelect={() =>
                    closing(
                      tabs.filter((t) => t.id !== tab.id),
                      () => store().closeOthers(tab.id),
                    )
                  }
                >
                  Close others
                </ContextMenu.Item>
                <ContextMenu.Item
                  className="menu-item"
                  onSelect={() => closing(tabs.slice(index + 1), () => store().closeToRight(tab.id))}
                >
                  Close to the right
                </ContextMenu.Item>
                <ContextMenu.Item
                  className="menu-item"
                  onSelect={() => closing(tabs, () => store().closeAll())}
                >
                  Close all
                </ContextMenu.Item>
                <ContextMenu.Separator className="menu-separator" />
                <ContextMenu.Item className="menu-item" onSelect={() => store().togglePin(tab.id)}>
                  {tab.pinned ? "Unpin" : "Pin"}
                </ContextMenu.Item>
              </ContextMenu.Content>
            </ContextMenu.Portal>
          </ContextMenu.Root>
        ))}
      </div>
      <button
        type="button"
        className="icon-btn"
        aria-label="Open something"
        onClick={() => void CommandRegistry.run("palette.open")}
      >
        +
      </button>
    </div>
  );
}

const SUB_VIEWS = [
  ["data", "Data"],
  ["schema", "Schema"],
  ["profile", "Profile"],
  ["lineage", "Lineage"],
  ["scripts", "Scripts"],
  ["details", "Details"],
] as const;

async function copyText(text: string, done: string) {
  try {
    await navigator.clipboard.writeText(text);
    toast.success(done);
  } catch {
    toast.error("Could not copy");
  }
}

function TableHeader({ table, tab }: { table: Table; tab: TableTab }) {
  const size = (table as Table & { sizeBytes?: number }).sizeBytes;
  const client = useQueryClient();
  const display = titleCase(table.name);
  const item = { kind: "table" as const, id: table.id, table: table.ref, name: display };
  const setSubTab = useTabsStore.getState().setTableSubTab;
  return (
    <header className="table-header">
      <div className="table-title-line">
        <h1
          className="table-title"
          title="Double-click to rename"
          onDoubleClick={() => useRenameStore.getState().open(item)}
        >
          {display}
        </h1>
        <span className="badge">{SOURCE_BADGES[table.source.type] ?? table.source.type}</span>
        <div className="spacer" />
        <button
          type="button"
          className="btn"
          onClick={() => {
            setSubTab(tab.id, "data");
            useLayoutStore.getState().setRightPanelOpen(false);
          }}
        >
          Open in Grid
        </button>
        <RunScriptMenu table={table.ref} />
        <Menu.Root>
          <Menu.Trigger className="btn">Actions</Menu.Trigger>
          <Menu.Portal>
            <Menu.Content className="menu" align="end" sideOffset={4} collisionPadding={8}>
              <Menu.Label className="menu-label">Analyse</Menu.Label>
              {OPERATION_CATALOGUE.filter((e) => e.type !== "export" && e.type !== "sort").map((e) => (
                <Menu.Item
                  key={e.type}
                  className="menu-item"
                  onSelect={() =>
                    useOperationDialogStore.getState().open({ type: e.type, inputTableIds: [table.id] })
                  }
                >
                  {e.label}…
                </Menu.Item>
              ))}
              <Menu.Separator className="menu-sep" />
              <Menu.Item
                className="menu-item"
                onSelect={() => useExportStore.getState().open({ table: table.ref, tabId: tab.id })}
              >
                Export…
              </Menu.Item>
              <Menu.Separator className="menu-sep" />
              <Menu.Item className="menu-item" onSelect={() => useRenameStore.getState().open(item)}>
                Rename…
              </Menu.Item>
              <Menu.Item
                className="menu-item"
                onSelect={() => {
                  setSubTab(tab.id, "details");
                  toast.info("Choose the new folder in the Folder field of Details.");
                }}
              >
                Move…
              </Menu.Item>
              <Menu.Item
                className="menu-item"
                onSelect={() => toast.info("Duplicating a table is not available yet.")}
              >
                Duplicate
              </Menu.Item>
              <Menu.Item className="menu-item" onSelect={() => useDeleteStore.getState().open(item)}>
                Delete…
              </Menu.Item>
            </Menu.Content>
          </Menu.Portal>
        </Menu.Root>
        <Menu.Root>
          <Menu.Trigger className="btn" aria-label="More">
            …
          </Menu.Trigger>
          <Menu.Portal>
            <Menu.Content className="menu" align="end" sideOffset={4} collisionPadding={8}>
              <Menu.Item className="menu-item" onSelect={() => void copyText(table.name, "Name copied")}>
                Copy name
              </Menu.Item>
              <Menu.Item
                className="menu-item"
                disabled={!table.source.filename}
                onSelect={() => void copyText(table.source.filename ?? "", "File name copied")}
              >
                Copy source file name
              </Menu.Item>
              <Menu.Item
                className="menu-item"
                onSelect={() => {
                  client.removeQueries({ queryKey: queryKeys.tables.profile(table.ref) });
                  setSubTab(tab.id, "profile");
                }}
              >
                Refresh profile
              </Menu.Item>
            </Menu.Content>
          </Menu.Portal>
        </Menu.Root>
      </div>
      <div className="table-meta" data-testid="table-meta">
        {formatCount(table.rowCount, "row")} · {formatCount(table.columnCount, "column")} · Updated{" "}
        {formatDate(table.updatedAt)}
        {size !== undefined ? ` · ${formatBytes(size)}` : ""}
      </div>
    </header>
  );
}

function RunScriptMenu({ table }: { table: TableRef }) {
  const scripts = useTableScripts(table).data ?? [];
  const { run, running } = useTableScriptRun();
  return (
    <Menu.Root>
      <Menu.Trigger className="btn" disabled={scripts.length === 0}>
        {running.size > 0 ? "Running…" : "Run Script"}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="end" sideOffset={4} collisionPadding={8}>
          <Menu.Label className="menu-label">Scripts using this table</Menu.Label>
          {scripts.map((s) => (
            <Menu.Item
              key={s.id}
              className="menu-item"
              disabled={running.has(s.id)}
              onSelect={() => void run(s)}
            >
              <span className="spacer">{s.name}</span>
              {s.lastExecutionStatus ? (
                <StatusBadge status={s.lastExecutionStatus} />
              ) : (
                <span className="muted">never run</span>
              )}
            </Menu.Item>
          ))}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function SchemaView({ table }: { table: Table }) {
  const [open, setOpen] = useState<ColumnModel | null>(null);
  // The back end gives no per-column statistics here: unknown counts show as a dash, never as 0.
  return (
    <div className="schema-view">
      <table className="schema-table">
        <thead>
          <tr>
            {[
              "#",
              "Column",
              "Type",
              "Nullable",
              "Nulls",
              "Distinct",
              "Uniqueness",
              "Sample values",
              "Semantic",
            ].map((h) => (
              <th key={h}>{h}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {table.columns.map((c) => (
            <tr key={c.id} className="clickable" onClick={() => setOpen(c)}>
              <td>{c.position + 1}</td>
              <td>
                {c.label}
                <div className="muted">{c.name}</div>
              </td>
              <td>{TYPE_LABELS[c.type] ?? c.type}</td>
              <td>{c.nullable ? "yes" : "no"}</td>
              <td>—</td>
              <td>—</td>
              <td>—</td>
              <td />
              <td>{c.semantic && c.semantic !== "none" ? c.semantic : "—"}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {open && (
        <aside className="side-sheet" aria-label={open.label}>
          <div className="row">
            <h3>{open.label}</h3>
            <div className="spacer" />
            <button type="button" className="icon-btn" aria-label="Close" onClick={() => setOpen(null)}>
              <X size={14} aria-hidden />
            </button>
          </div>
          <p className="muted">{open.name}</p>
          <dl className="figures">
            {(
              [
                ["Type", TYPE_LABELS[open.type] ?? open.type],
                ["Semantic", open.semantic && open.semantic !== "none" ? open.semantic : "—"],
                ["Nullable", open.nullable ? "yes" : "no"],
                ["Null count", "—"],
                ["Distinct", "—"],
                ["Uniqueness", "—"],
                ["Format", open.format ? JSON.stringify(open.format) : "—"],
                ["Column id", open.id],
              ] as const
            ).map(([k, v]) => (
              <div key={k}>
                <dt>{k}</dt>
                <dd>{v}</dd>
              </div>
            ))}
          </dl>
        </aside>
      )}
    </div>
  );
}

function TableTabView({ tab }: { tab: TableTab }) {
  const query = useQuery({
    queryKey: queryKeys.tables.detail(tab.table),
    queryFn: () => api.tables.get(tab.table),
  });
  const table = query.data;
  const scripts = useTableScripts(tab.table);
  const setViewState = useTabsStore((s) => s.setViewState);
  const setSubTab = useTabsStore((s) => s.setTableSubTab);
  const renameTab = useTabsStore((s) => s.renameTab);
  const onViewChange = useCallback(
    (change: Partial<GridView>) => setViewState(tab.id, change),
    [setViewState, tab.id],
  );
  useFirstPage(
    tab.table,
    tab.viewState as GridView,
    table?.columns.map((c) => c.name),
    tab.subTab === "data",
  );

  useEffect(() => {
    if (table && tab.title !== titleCase(table.name)) renameTab(tab.id, titleCase(table.name));
  }, [table, tab.id, tab.title, renameTab]);

  if (query.isLoading) return <div className="skeleton-detail" aria-busy="true" />;
  if (query.error || !table) {
    return (
      <ErrorPanel error={query.error} title="Could not load the table" onRetry={() => void query.refetch()} />
    );
  }
  const view = tab.viewState as GridView;
  return (
    <div className="table-tab">
      <TableHeader table={table} tab={tab} />
      <div role="tablist" aria-label="Table sections" className="sub-tabs">
        {SUB_VIEWS.map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab.subTab === key}
            className={tab.subTab === key ? "sub-tab active" : "sub-tab"}
            onClick={() => setSubTab(tab.id, key)}
          >
            {label}
            {key === "schema" && <span className="badge">{table.columnCount}</span>}
            {key === "scripts" && <span className="badge">{scripts.data?.length ?? 0}</span>}
          </button>
        ))}
      </div>
      <ErrorBoundary key={tab.subTab} scope={`the ${tab.subTab} tab`}>
        {tab.subTab === "data" && (
          <DataGrid
            tabId={tab.id}
            table={table.ref}
            columns={table.columns}
            sourceCommand={table.source.command}
            groupColumn={table.source.groupColumn}
            note={<PivotFiltersNote command={table.source.command} />}
            version={`${table.updatedAt}|${table.rowCount}`}
            view={view}
            onViewChange={onViewChange}
          />
        )}
        {tab.subTab === "schema" && <SchemaView table={table} />}
        {tab.subTab === "profile" && <ProfileView table={table} />}
        {tab.subTab === "lineage" && <LineageView table={table} />}
        {tab.subTab === "scripts" && <ScriptsView table={table} />}
        {tab.subTab === "details" && <DetailsView table={table} />}
      </ErrorBoundary>
    </div>
  );
}

function ActiveView({ tab }: { tab: Tab }) {
  if (tab.kind === "table") return <TableTabView tab={tab} />;
  if (tab.kind === "home") return <HomeContainer />;
  if (tab.kind === "preview") return <PreviewTabView tab={tab} />;
  if (tab.kind === "script") return <ScriptEditor key={tab.id} tab={tab} />;
  return <EmptyState icon={<LayoutGrid size={32} aria-hidden />} title={tab.title} />;
}

export function WorkspaceSurfaceContainer() {
  useAddressSync();
  const tab = useTabsStore((s) => activeTab(s));
  return (
    <div className="surface" data-testid="workspace-surface">
      <TabStrip />
      <div className="surface-view">
        {tab ? (
          <ErrorBoundary key={tab.id} scope="this tab">
            <ActiveView tab={tab} />
          </ErrorBoundary>
        ) : (
          <EmptyState
            icon={<LayoutGrid size={32} aria-hidden />}
            title="Nothing open"
            description="Double-click a table or script in the tree, or search with the command palette."
            action={
              <button type="button" className="btn" onClick={() => void CommandRegistry.run("palette.open")}>
                Open command palette
              </button>
            }
          />
        )}
      </div>
    </div>
  );
}
