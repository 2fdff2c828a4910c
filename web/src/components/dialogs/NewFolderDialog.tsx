import { useEffect, useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { useCurrentWorkspace, useRefresh } from "../../domain/hooks";
import { userMessage } from "../../domain/ipc/errors";
import { invalidations } from "../../domain/queryKeys";
import { useNewFolderStore } from "../../domain/stores/requests";
import { useWorkspaceTreeStore } from "../../domain/stores/workspaceTree";
import { Field, Modal } from "./Modal";

export function NewFolderDialog() {
  const request = useNewFolderStore((s) => s.request);
  const close = useNewFolderStore((s) => s.close);
  const { current } = useCurrentWorkspace();
  const refresh = useRefresh();
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!request) return;
    setName("");
    setError(null);
  }, [request]);

  const submit = async () => {
    const trimmed = name.trim();
    if (!request || !current || trimmed === "" || busy) return;
    setBusy(true);
    setError(null);
    try {
      const folder = await api.folders.create({ workspaceId: current.id, name: trimmed, parentId: request.parentId });
      // Show the new folder where it was made.
      if (request.parentId) useWorkspaceTreeStore.getState().setFolderExpanded(request.parentId, true);
      close();
      toast.success(`Folder “${folder.name}” created`);
      await refresh(invalidations.folderChanged());
    } catch (e) {
      setError(userMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={request !== null}
      onOpenChange={(o) => !o && close()}
      title="New folder"
      description={request?.parentId ? `Inside “${request.parentName ?? ""}”.` : "At the top level of the workspace."}
      onSubmit={submit}
      footer={
        <>
          <button type="button" className="btn" onClick={close}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={name.trim() === "" || busy || !current}>
            {busy ? "Creating…" : "Create"}
          </button>
        </>
      }
    >
      <Field label="Name" error={error}>
        <input
          autoFocus
          className="input"
          maxLength={120}
          placeholder="e.g. Revenue FY2025"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </Field>
    </Modal>
  );
}
