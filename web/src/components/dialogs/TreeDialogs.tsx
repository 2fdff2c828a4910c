// Rename and delete of tree items. The back end deletes for good, so the confirmation says so.
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { create } from "zustand";
import { api } from "../../domain/api";
import { titleCase } from "../../domain/columns";
import { useRefresh } from "../../domain/hooks";
import { userMessage } from "../../domain/ipc/errors";
import { sameTable, type TableRef } from "../../domain/ipc/ids";
import { invalidations, queryKeys } from "../../domain/queryKeys";
import { useTabsStore } from "../../domain/stores/tabs";
import { Field, Modal } from "./Modal";
import { useSubmit } from "./useSubmit";

export type ItemKind = "table" | "folder" | "script";
export type TreeItem =
  | { kind: "table"; id: string; table: TableRef; name: string }
  | { kind: "folder" | "script"; id: string; name: string };

export const useRenameStore = create<{ item: TreeItem | null; open(i: TreeItem): void; close(): void }>(
  (set) => ({
    item: null,
    open: (item) => set({ item }),
    close: () => set({ item: null }),
  }),
);
export const useDeleteStore = create<{ item: TreeItem | null; open(i: TreeItem): void; close(): void }>(
  (set) => ({
    item: null,
    open: (item) => set({ item }),
    close: () => set({ item: null }),
  }),
);

function retitle(item: TreeItem, title: string) {
  const tabs = useTabsStore.getState();
  for (const t of tabs.tabs) {
    if (
      (item.kind === "table" && t.kind === "table" && sameTable(t.table, item.table)) ||
      (item.kind === "script" && t.kind === "script" && t.scriptId === item.id)
    ) {
      tabs.renameTab(t.id, title);
    }
  }
}

const scriptFailure = (message: string) => void toast.error(message);

export function RenameDialog() {
  const item = useRenameStore((s) => s.item);
  const close = useRenameStore((s) => s.close);
  const refresh = useRefresh();
  const [name, setName] = useState("");
  const { busy, error, run, reset } = useSubmit(item?.kind === "script" ? scriptFailure : undefined);

  useEffect(() => {
    if (!item) return;
    setName(item.name);
    reset();
  }, [item]);

  const trimmed = name.trim();
  const submit = () => {
    if (!item || trimmed === "" || trimmed === item.name) return;
    return run(async () => {
      if (item.kind === "folder") {
        await api.folders.update(item.id, { name: trimmed });
      } else if (item.kind === "table") {
        const table = await api.tables.update(item.table, { name: trimmed });
        const shown = titleCase(table.name);
        retitle(item, shown);
        toast.success(`Renamed to “${shown}”`);
        await refresh(invalidations.tableChanged(item.table));
      } else {
        const script = await api.scripts.get(item.id);
        const saved = await api.scripts.update({
          ...script,
          name: trimmed,
          description: script.description ?? null,
        });
        retitle(item, saved.name);
        toast.success(`Renamed to “${saved.name}”`);
        await refresh(invalidations.scriptSaved());
      }
      close();
    });
  };

  return (
    <Modal
      open={item !== null}
      onOpenChange={(o) => !o && close()}
      title={`Rename ${item?.kind ?? ""}`}
      description={`Choose a new name for “${item?.name ?? ""}”.`}
      onSubmit={() => void submit()}
      footer={
        <>
          <button type="button" className="btn" onClick={close}>
            Cancel
          </button>
          <button
            type="submit"
            className="btn primary"
            disabled={trimmed === "" || trimmed === item?.name || busy}
          >
            {busy ? "Renaming…" : "Rename"}
          </button>
        </>
      }
    >
      <Field label="Name" error={error}>
        <input
          autoFocus
          className="input"
          maxLength={160}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </Field>
    </Modal>
  );
}

const DELETE_TEXT: Record<ItemKind, string> = {
  table:
    "The table and its data are deleted for good; this cannot be undone. Scripts that use it as input will fail.",
  folder:
    "The folder is deleted for good with everything in it: its sub-folders and all their tables and scripts. This cannot be undone.",
  script: "The script is deleted for good; this cannot be undone.",
};

export function DeleteDialog() {
  const item = useDeleteStore((s) => s.item);
  const close = useDeleteStore((s) => s.close);
  const refresh = useRefresh();
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    if (!item || busy) return;
    setBusy(true);
    try {
      const tabs = useTabsStore.getState();
      if (item.kind === "table") {
        await api.tables.remove(item.table);
        tabs.closeTabsFor({ kind: "table", table: item.table, title: "" });
        await refresh([...invalidations.tableChanged(item.table), queryKeys.tables.all]);
      } else if (item.kind === "folder") {
        await api.folders.remove(item.id);
        await refresh([...invalidations.folderChanged(), queryKeys.tables.all]);
      } else {
        await api.scripts.remove(item.id);
        tabs.closeTabsFor({ kind: "script", scriptId: item.id, title: "" });
        await refresh(invalidations.scriptSaved());
      }
      toast.success(`“${item.name}” deleted`);
      close();
    } catch (e) {
      toast.error(userMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={item !== null}
      onOpenChange={(o) => !o && !busy && close()}
      title={`Delete ${item?.kind ?? ""} “${item?.name ?? ""}”?`}
      description={item ? DELETE_TEXT[item.kind] : undefined}
      onSubmit={confirm}
      locked={busy}
      footer={
        <>
          <button type="button" className="btn" onClick={close} disabled={busy}>
            Cancel
          </button>
          <button type="submit" className="btn danger" disabled={busy}>
            {busy ? "Deleting…" : "Delete"}
          </button>
        </>
      }
    />
  );
}
