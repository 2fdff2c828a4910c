// Creates a saved script in a folder, empty or with one Extract step on a seed table.
import { useEffect, useMemo, useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { useCurrentWorkspace, useRefresh, useWorkspaceTree } from "../../domain/hooks";
import { userMessage } from "../../domain/ipc/errors";
import { invalidations } from "../../domain/queryKeys";
import { useNewScriptStore } from "../../domain/stores/requests";
import { openTabAndGoToWorkspace } from "../../domain/stores/tabs";
import { Field, Modal } from "../dialogs/Modal";
import { folderChoices } from "../tree/rows";
import { newStep, withBindingValues } from "./steps";

export function NewScriptDialog() {
  const request = useNewScriptStore((s) => s.request);
  const close = useNewScriptStore((s) => s.close);
  const { current } = useCurrentWorkspace();
  const tree = useWorkspaceTree(current?.id);
  const choices = useMemo(() => {
    const list = folderChoices(tree.data ?? []);
    return list.length > 0 ? list : [{ id: "", name: "Workspace" }];
  }, [tree.data]);
  const [name, setName] = useState("");
  const [folder, setFolder] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const refresh = useRefresh();

  useEffect(() => {
    if (!request) return;
    setName(request.seedTableName ? `${request.seedTableName} script` : "New script");
    setError(null);
    setBusy(false);
  }, [request]);
  useEffect(() => {
    if (request) setFolder(request.folderId ?? choices[0]?.id ?? "");
  }, [request, choices]);

  if (!request) return null;
  const seed =
    request.seedTableId && request.seedTableName
      ? { id: request.seedTableId, name: request.seedTableName }
      : null;

  const submit = async () => {
    if (name.trim() === "" || !folder || busy) return;
    setBusy(true);
    setError(null);
    try {
      const steps = seed ? [withBindingValues(newStep("extract"), [seed.id])] : [];
      const script = await api.scripts.create({ folderId: folder, name: name.trim(), steps });
      await refresh(invalidations.scriptSaved());
      close();
      toast.success(`Script “${script.name}” created`);
      openTabAndGoToWorkspace({ kind: "script", scriptId: script.id, title: script.name });
    } catch (e) {
      setError(userMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      onOpenChange={(open) => !open && close()}
      title="New script"
      locked={busy}
      onSubmit={() => void submit()}
      description={
        seed
          ? `Starts with one Extract step bound to “${seed.name}”.`
          : "An empty script — add steps once it opens."
      }
      footer={
        <>
          <button type="button" className="btn" onClick={close} disabled={busy}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={busy || name.trim() === "" || !folder}>
            {busy ? "Creating…" : "Create"}
          </button>
        </>
      }
    >
      {error && (
        <div className="field-error" role="alert">
          {error}
        </div>
      )}
      <Field label="Name">
        <input
          className="input"
          autoFocus
          maxLength={160}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </Field>
      <Field label="Folder">
        <select className="input" value={folder} onChange={(e) => setFolder(e.target.value)}>
          {choices.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
      </Field>
    </Modal>
  );
}
