import { useEffect, useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { useRefresh } from "../../domain/hooks";
import { invalidations } from "../../domain/queryKeys";
import { useNewWorkspaceStore } from "../../domain/stores/requests";
import { useTabsStore } from "../../domain/stores/tabs";
import { useWorkspaceTreeStore } from "../../domain/stores/workspaceTree";
import { Field, Modal } from "./Modal";
import { useSubmit } from "./useSubmit";

export function NewWorkspaceDialog() {
  const open = useNewWorkspaceStore((s) => s.request !== null);
  const close = useNewWorkspaceStore((s) => s.close);
  const refresh = useRefresh();
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const { busy, error, run, reset } = useSubmit();

  useEffect(() => {
    if (!open) return;
    setName("");
    setDescription("");
    reset();
  }, [open]);

  const submit = () => {
    const trimmed = name.trim();
    if (trimmed === "") return;
    return run(async () => {
      const created = await api.workspaces.create({ name: trimmed, description: description.trim() || null });
      useWorkspaceTreeStore.getState().selectWorkspace(created.id);
      useTabsStore.getState().closeAll();
      close();
      toast.success(`Workspace “${created.name}” created`);
      await refresh(invalidations.workspaceCreated());
    });
  };

  return (
    <Modal
      open={open}
      onOpenChange={(o) => !o && close()}
      title="New workspace"
      description="A workspace holds its own folders, tables and scripts."
      onSubmit={() => void submit()}
      footer={
        <>
          <button type="button" className="btn" onClick={close}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={name.trim() === "" || busy}>
            {busy ? "Creating…" : "Create"}
          </button>
        </>
      }
    >
      <Field label="Name">
        <input
          autoFocus
          className="input"
          maxLength={120}
          placeholder="e.g. FY2026 Internal Audit"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </Field>
      <Field label="Description (optional)" error={error}>
        <textarea
          className="input"
          rows={3}
          maxLength={500}
          placeholder="What is this workspace for?"
          value={description}
          onChange={(e) => setDescription(e.target.value)}
        />
      </Field>
    </Modal>
  );
}
