import { useEffect, useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { useCurrentWorkspace, useRefresh } from "../../domain/hooks";
import { invalidations } from "../../domain/queryKeys";
import { useNewFolderStore } from "../../domain/stores/requests";
import { useWorkspaceTreeStore } from "../../domain/stores/workspaceTree";
import { Field, Modal } from "./Modal";
import { useSubmit } from "./useSubmit";

export function NewFolderDialog() {
  const request = useNewFolderStore((s) => s.request);
  const close = useNewFolderStore((s) => s.close);
  const { current } = useCurrentWorkspace();
  const refresh = useRefresh();
  const [name, setName] = useState("");
  const { busy, error, run, reset } = useSubmit();

  useEffect(() => {
    if (!request) return;
    setName("");
    reset();
  }, [request]);

  const submit = () => {
    const trimmed = name.trim();
    if (!request || !current || trimmed === "") return;
    return run(async () => {
      const folder = await api.folders.create({
        workspaceId: current.id,
        name: trimmed,
        parentId: request.parentId,
      });
      // Show the new folder where it was made.
      if (request.parentId) useWorkspaceTreeStore.getState().setFolderExpanded(request.parentId, true);
      close();
      toast.success(`Folder “${folder.name}” created`);
      await refresh(invalidations.folderChanged());
    });
  };

  return (
    <Modal
      open={request !== null}
      onOpenChange={(o) => !o && close()}
      title="New folder"
      description={
        request?.parentId ? `Inside “${request.parentName ?? ""}”.` : "At the top level of the workspace."
      }
      onSubmit={() => void submit()}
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
