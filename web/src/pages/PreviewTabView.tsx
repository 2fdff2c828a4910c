// A session result shown before it is kept: its rows in the grid, its command, and "Save as table".
import { useQuery } from "@tanstack/react-query";
import { useMemo, useRef, useState } from "react";
import { DataGrid, type GridView } from "../components/grid/DataGrid";
import { Modal } from "../components/dialogs/Modal";
import { type Destination, DestinationForm } from "../components/import/DestinationForm";
import { folderChoices } from "../components/tree/rows";
import { PivotFilterBar, type PivotRerun } from "../components/operations/pivot/PivotFilterBar";
import { PivotFiltersNote } from "../components/operations/pivot/PivotFiltersNote";
import { rowsText } from "../components/operations/exceptionLimit";
import { EmptyState, DetailSkeleton } from "../components/EmptyState";
import type { StoredTable as Table } from "../domain/adapters";
import { api } from "../domain/api";
import { splitTags } from "../domain/format";
import { useRefresh, useWorkspaceTree } from "../domain/hooks";
import { userMessage } from "../domain/ipc/errors";
import { invalidations, queryKeys } from "../domain/queryKeys";
import { useGridViewsStore } from "../domain/stores/gridViews";
import { useOperationDialogStore } from "../domain/stores/requests";
import { previewResult, usePreviewsStore } from "../domain/stores/previews";
import { type PreviewTab, useTabsStore } from "../domain/stores/tabs";

type Rerun = PivotRerun;

export function PreviewTabView({ tab }: { tab: PreviewTab }) {
  const record = usePreviewsStore((s) => s.previews[tab.previewId]);
  const resultKey = record?.resultTableId;
  const result = useMemo(() => previewResult(record), [resultKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const rerun = record?.rerun as Rerun | undefined;
  const query = useQuery({
    queryKey: result ? queryKeys.tables.detail(result) : ["tables", "detail", null],
    queryFn: () => api.tables.get(result!),
    enabled: !!result,
    retry: false,
  });
  const [view, setView] = useState<GridView>({});
  const [saving, setSaving] = useState(false);
  const total = useGridViewsStore((s) => s.views[tab.id]?.totalRows);

  if (!record || !result) {
    return (
      <EmptyState
        title="Preview no longer available"
        description="This preview's rows aren't stored anywhere permanent — re-run the operation or script to see them again."
      />
    );
  }
  const editAgain = rerun
    ? () =>
        useOperationDialogStore.getState().open({
          type: rerun.type,
          inputTableIds: rerun.inputTableIds ?? [],
          prefill: { configuration: rerun.configuration, inputTableIds: rerun.inputTableIds },
        })
    : undefined;
  if (query.isLoading) return <DetailSkeleton />;
  if (query.error || !query.data) {
    return (
      <EmptyState
        title="Result no longer available"
        description="Session results are cleared when the app restarts. Run the operation again to see it."
        action={
          editAgain && (
            <button type="button" className="btn" onClick={editAgain}>
              Edit &amp; run again
            </button>
          )
        }
      />
    );
  }
  const table = query.data;
  const command = String(record.tessraCommand ?? table.source.command ?? "");
  const rows = total ?? table.rowCount;
  return (
    <div className="table-tab" data-testid="preview-tab">
      <header className="table-header">
        <div className="table-title-line preview-title-line">
          <span className="badge">Preview — not saved</span>
          <span data-testid="preview-rows">
            {rows === undefined || rows === null ? "Loading…" : rowsText(rows, record.exceptionLimit)}
          </span>
          <span className="preview-command mono" title={command}>
            {command.split(/\r?\n/).join(" · ")}
          </span>
          <div className="spacer" />
          {editAgain && (
            <button type="button" className="btn" onClick={editAgain}>
              Edit &amp; run again
            </button>
          )}
          <button type="button" className="btn primary" onClick={() => setSaving(true)}>
            Save as table
          </button>
        </div>
        {rerun?.type === "pivot" && rerun.configuration ? (
          <PivotFilterBar previewId={tab.previewId} rerun={rerun} />
        ) : (
          <PivotFiltersNote command={command} />
        )}
      </header>
      <DataGrid
        tabId={tab.id}
        table={table.ref}
        columns={table.columns}
        sourceCommand={command}
        groupColumn={table.source.groupColumn}
        version={`${table.rowCount}`}
        view={view}
        onViewChange={(change) => setView((v) => ({ ...v, ...change }))}
        sortOnly
      />
      <SaveAsTableDialog open={saving} onClose={() => setSaving(false)} tab={tab} table={table} />
    </div>
  );
}

function SaveAsTableDialog({
  open,
  onClose,
  tab,
  table,
}: {
  open: boolean;
  onClose(): void;
  tab: PreviewTab;
  table: Table;
}) {
  const tree = useWorkspaceTree(table.workspaceId);
  // A session result is saved in the folder it was computed in: that folder is the only choice.
  const choices = useMemo(() => {
    const known = folderChoices(tree.data ?? []).find((c) => c.id === table.folderId);
    return [known ?? { id: table.folderId, name: table.folderId }];
  }, [tree.data, table.folderId]);
  const [form, setForm] = useState<Destination>({
    tableName: tab.title,
    folderId: table.folderId,
    description: "",
    tags: "",
  });
  const [invalid, setInvalid] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  const folderField = useRef<HTMLSelectElement>(null);
  const refresh = useRefresh();

  const save = async () => {
    if (busy) return;
    setError(null);
    const name = form.tableName.trim();
    if (name === "" || !form.folderId) {
      setInvalid(true);
      const field = name === "" ? nameField.current : folderField.current;
      field?.scrollIntoView({ block: "nearest" });
      if (name === "") nameField.current?.focus();
      return;
    }
    setInvalid(false);
    if (table.columns.length === 0) {
      setError("This result has no columns to save yet. Wait for it to finish loading, or run it again.");
      return;
    }
    setBusy(true);
    try {
      let saved = await api.results.save(table.ref, name);
      const description = form.description.trim();
      const tags = splitTags(form.tags);
      if (description !== "" || tags.length > 0) {
        saved = await api.tables.update(saved.ref, {
          ...(description !== "" ? { description } : {}),
          ...(tags.length > 0 ? { tags } : {}),
        });
      }
      await refresh([...invalidations.importCompleted(), queryKeys.sessions.all]);
      usePreviewsStore.getState().removePreview(tab.previewId);
      const tabs = useTabsStore.getState();
      tabs.closeTab(tab.id);
      tabs.openTab({ kind: "table", table: saved.ref, title: saved.name });
      onClose();
    } catch (e) {
      setError(userMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onOpenChange={(o) => !o && !busy && onClose()}
      title="Save as table"
      description="The table is saved in the same folder as the table the operation ran on."
      onSubmit={() => void save()}
      locked={busy}
      footer={
        <>
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={busy}>
            {busy ? "Saving" : "Save"}
          </button>
        </>
      }
    >
      {error && (
        <p className="field-error" role="alert" data-testid="save-error">
          {error}
        </p>
      )}
      <DestinationForm
        value={form}
        onChange={(change) => setForm((f) => ({ ...f, ...change }))}
        choices={choices}
        showErrors={invalid}
        folderError="Choose the folder to save the table in."
        folderFixed
        nameRef={nameField}
        folderRef={folderField}
      />
    </Modal>
  );
}
