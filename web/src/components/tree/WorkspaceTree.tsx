import * as ContextMenu from "@radix-ui/react-context-menu";
import { ChevronRight, FileCode2, Folder, FolderOpen, Sheet, Table2, X } from "lucide-react";
import { type DragEvent, type KeyboardEvent, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { useCurrentWorkspace, useRefresh, useWorkspaceTree } from "../../domain/hooks";
import { invalidations } from "../../domain/queryKeys";
import { useLayoutStore } from "../../domain/stores/layout";
import { useImportWizardStore, useNewFolderStore, useNewScriptStore } from "../../domain/stores/requests";
import { openTabAndGoToWorkspace } from "../../domain/stores/tabs";
import { useWorkspaceTreeStore } from "../../domain/stores/workspaceTree";
import { EmptyState, TreeSkeleton } from "../EmptyState";
import { ErrorPanel } from "../ErrorPanel";
import { type TreeItem, useDeleteStore, useRenameStore } from "../dialogs/TreeDialogs";
import { flattenTree, type TreeRow } from "./rows";

const DRAG_TYPE = "application/x-wyl-tree-row";

function activate(row: TreeRow, toggle: (id: string) => void) {
  useWorkspaceTreeStore.getState().selectNode(row.id);
  const node = row.node;
  if (node?.type === "table") openTabAndGoToWorkspace({ kind: "table", table: node.ref, title: node.name });
  else if (node?.type === "script")
    openTabAndGoToWorkspace({ kind: "script", scriptId: node.id, title: node.name });
  else if (row.hasChildren) toggle(row.id);
}

async function copyName(name: string) {
  try {
    await navigator.clipboard.writeText(name);
    toast.success("Name copied");
  } catch {
    toast.error("Could not copy");
  }
}

function RowIcon({ row }: { row: TreeRow }) {
  if (row.kind === "folder")
    return row.expanded ? <FolderOpen size={15} aria-hidden /> : <Folder size={15} aria-hidden />;
  if (row.kind === "group")
    return row.label === "Tables" ? <Sheet size={15} aria-hidden /> : <FileCode2 size={15} aria-hidden />;
  if (row.kind === "table") return <Table2 size={15} aria-hidden />;
  return <FileCode2 size={15} aria-hidden />;
}

export function WorkspaceTree() {
  const { current, isLoading: listLoading } = useCurrentWorkspace();
  const tree = useWorkspaceTree(current?.id);
  const expandedIds = useWorkspaceTreeStore((s) => s.expandedFolderIds);
  const selectedId = useWorkspaceTreeStore((s) => s.selectedNodeId);
  const toggle = useWorkspaceTreeStore((s) => s.toggleFolder);
  const filter = useLayoutStore((s) => s.treeFilter);
  const setFilter = useLayoutStore((s) => s.setTreeFilter);
  const refresh = useRefresh();

  const rows = useMemo(
    () => flattenTree(tree.data ?? [], expandedIds, filter),
    [tree.data, expandedIds, filter],
  );
  const [focus, setFocus] = useState(0);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [menuRow, setMenuRow] = useState<TreeRow | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const focusIndex = Math.min(focus, Math.max(rows.length - 1, 0));

  useEffect(() => {
    if (focus !== focusIndex) setFocus(focusIndex);
  }, [focus, focusIndex]);

  const moveFocus = (i: number) => {
    setFocus(i);
    const el = listRef.current?.querySelector<HTMLElement>(`[data-index="${i}"]`);
    el?.focus();
  };

  const onKeyDown = (e: KeyboardEvent, index: number) => {
    const row = rows[index];
    switch (e.key) {
      case "ArrowDown":
        moveFocus(Math.min(index + 1, rows.length - 1));
        break;
      case "ArrowUp":
        moveFocus(Math.max(index - 1, 0));
        break;
      case "Home":
        moveFocus(0);
        break;
      case "End":
        moveFocus(rows.length - 1);
        break;
      case "ArrowRight":
        if (row.hasChildren && !row.expanded) toggle(row.id);
        else if (row.expanded) moveFocus(Math.min(index + 1, rows.length - 1));
        break;
      case "ArrowLeft": {
        if (row.hasChildren && row.expanded) toggle(row.id);
        else {
          const parent = rows.findIndex((r) => r.id === row.parentId);
          if (parent >= 0) moveFocus(parent);
        }
        break;
      }
      case "Enter":
      case " ":
        activate(row, toggle);
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  const onDrop = async (e: DragEvent, target: TreeRow) => {
    e.preventDefault();
    setDropTarget(null);
    let data: { id?: string; kind?: string };
    try {
      data = JSON.parse(e.dataTransfer.getData(DRAG_TYPE));
    } catch {
      return;
    }
    const dragged = rows.find((r) => r.id === data.id);
    if (!dragged || dragged.id === target.id) return;
    try {
      if (dragged.node?.type === "table") {
        await api.tables.update(dragged.node.ref, { folderId: target.id });
        await refresh(invalidations.tableChanged(dragged.node.ref));
      } else if (dragged.kind === "script") {
        const script = await api.scripts.get(dragged.id);
        await api.scripts.update({ ...script, description: script.description ?? null, folderId: target.id });
        await refresh(invalidations.scriptSaved());
      } else if (dragged.kind === "folder") {
        await api.folders.update(dragged.id, { parentId: target.id });
        await refresh(invalidations.folderChanged());
      } else {
        return;
      }
      toast.success(`Moved "${dragged.label}"`);
    } catch {
      toast.error(`Could not move "${dragged.label}"`);
    }
  };

  let body;
  if (!current || listLoading || tree.isLoading) body = <TreeSkeleton />;
  else if (tree.isError)
    body = (
      <ErrorPanel
        compact
        title="Could not load the tree"
        error={tree.error}
        onRetry={() => void tree.refetch()}
      />
    );
  else if (rows.length === 0)
    body = filter.trim() ? (
      <EmptyState compact title="No matches" description="Try a different name." />
    ) : (
      <EmptyState compact title="Empty workspace" description="Import your first dataset to get started." />
    );
  else
    body = (
      <ContextMenu.Root onOpenChange={(open) => !open && setMenuRow(null)}>
        <ContextMenu.Trigger asChild>
          <div
            role="tree"
            aria-label="Workspace"
            className="tree"
            ref={listRef}
            onContextMenu={(e) => {
              // One menu serves every row: it opens for the row under the pointer.
              const id = (e.target as HTMLElement).closest<HTMLElement>("[data-id]")?.dataset.id;
              const hit = rows.find((r) => r.id === id);
              if (!hit) e.preventDefault();
              setMenuRow(hit ?? null);
            }}
          >
            {rows.map((row, index) => (
              <div
                key={row.id}
                role="treeitem"
                aria-level={row.depth + 1}
                aria-expanded={row.hasChildren ? row.expanded : undefined}
                aria-selected={row.id === selectedId}
                data-index={index}
                data-id={row.id}
                data-kind={row.kind}
                tabIndex={index === focusIndex ? 0 : -1}
                className={`tree-row${row.id === selectedId ? " selected" : ""}${dropTarget === row.id ? " drop" : ""}`}
                style={{ paddingLeft: 8 + 14 * row.depth }}
                onFocus={() => setFocus(index)}
                onClick={() => {
                  setFocus(index);
                  useWorkspaceTreeStore.getState().selectNode(row.id);
                  if (row.hasChildren) toggle(row.id);
                }}
                onDoubleClick={() => activate(row, toggle)}
                onKeyDown={(e) => onKeyDown(e, index)}
                draggable={row.kind !== "group"}
                onDragStart={(e) => {
                  e.dataTransfer.setData(DRAG_TYPE, JSON.stringify({ id: row.id, kind: row.kind }));
                  e.dataTransfer.effectAllowed = "move";
                }}
                onDragOver={(e) => {
                  if (row.kind !== "folder" || !e.dataTransfer.types.includes(DRAG_TYPE)) return;
                  e.preventDefault();
                  e.dataTransfer.dropEffect = "move";
                  setDropTarget(row.id);
                }}
                onDragLeave={() => setDropTarget((t) => (t === row.id ? null : t))}
                onDrop={(e) => row.kind === "folder" && void onDrop(e, row)}
              >
                <ChevronRight
                  size={14}
                  aria-hidden
                  className={`chevron${row.expanded ? " open" : ""}`}
                  style={{ visibility: row.hasChildren ? "visible" : "hidden" }}
                />
                <RowIcon row={row} />
                <span className="tree-label">{row.label}</span>
                {row.meta && <span className="tree-meta">{row.meta}</span>}
              </div>
            ))}
          </div>
        </ContextMenu.Trigger>
        <ContextMenu.Portal>
          <ContextMenu.Content className="menu">
            {menuRow && <RowMenu row={menuRow} toggle={toggle} />}
          </ContextMenu.Content>
        </ContextMenu.Portal>
      </ContextMenu.Root>
    );

  return (
    <div className="tree-panel">
      <div className="tree-filter">
        <input
          className="input small"
          placeholder="Filter tree…"
          aria-label="Filter workspace tree"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
        {filter !== "" && (
          <button type="button" className="icon-btn" aria-label="Clear filter" onClick={() => setFilter("")}>
            <X size={14} aria-hidden />
          </button>
        )}
      </div>
      <div className="tree-scroll">{body}</div>
    </div>
  );
}

const FOLDER_RENAME_OFF = "Renaming a folder is not available yet.";

function RowMenu({ row, toggle }: { row: TreeRow; toggle: (id: string) => void }) {
  const Item = ContextMenu.Item;
  if (row.kind === "group") {
    return (
      <Item className="menu-item" onSelect={() => toggle(row.id)}>
        {row.expanded ? "Collapse" : "Expand"}
      </Item>
    );
  }
  const node = row.node!;
  const item: TreeItem =
    node.type === "table"
      ? { kind: "table", id: row.id, table: node.ref, name: node.name }
      : { kind: row.kind as "folder" | "script", id: row.id, name: node.name };
  const common = (
    <>
      <Item className="menu-item" onSelect={() => void copyName(node.name)}>
        Copy name
      </Item>
      <ContextMenu.Separator className="menu-sep" />
      {row.kind === "folder" ? (
        // The back end keeps a folder's name: say so before the user tries.
        <Item className="menu-item" disabled title={FOLDER_RENAME_OFF}>
          Rename…
        </Item>
      ) : (
        <Item
          className="menu-item"
          onSelect={() => useRenameStore.getState().open({ ...item, name: row.label })}
        >
          Rename…
        </Item>
      )}
      <Item className="menu-item danger" onSelect={() => useDeleteStore.getState().open(item)}>
        Delete
      </Item>
    </>
  );
  if (row.kind === "folder") {
    return (
      <>
        <Item
          className="menu-item"
          onSelect={() => useImportWizardStore.getState().open({ folderId: row.id })}
        >
          Import data…
        </Item>
        <Item className="menu-item" onSelect={() => useNewScriptStore.getState().open({ folderId: row.id })}>
          New script…
        </Item>
        <Item
          className="menu-item"
          onSelect={() => useNewFolderStore.getState().open({ parentId: row.id, parentName: node.name })}
        >
          New folder…
        </Item>
        {common}
      </>
    );
  }
  return (
    <>
      <Item className="menu-item" onSelect={() => activate(row, toggle)}>
        Open
      </Item>
      {common}
    </>
  );
}
