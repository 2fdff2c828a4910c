// Runs a saved script and tells the user how it ended: the script tab and the table view's script
// menus report a run the same way.
import { useCallback } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { openResultPreview } from "../../domain/commandRun";
import { readTableKey } from "../../domain/ipc/ids";
import { useRefresh } from "../../domain/hooks";
import { userMessage } from "../../domain/ipc/errors";
import { queryKeys } from "../../domain/queryKeys";
import type { ScriptExecution } from "../../domain/scriptRun";
import { openTabAndGoToWorkspace } from "../../domain/stores/tabs";

export interface RunnableScript {
  id: string;
  name: string;
}

/** Resolves to the finished execution, or undefined when the run could not start. */
export function useRunScript() {
  const refresh = useRefresh();
  return useCallback(
    async (script: RunnableScript): Promise<ScriptExecution | undefined> => {
      toast(`Running ${script.name}…`);
      let done: ScriptExecution;
      try {
        done = await api.scripts.execute(script.id);
      } catch (e) {
        toast.error(userMessage(e));
        return undefined;
      }
      // The run's reply has refreshed what the commands changed; the script's own runs are listed here.
      await refresh([queryKeys.scripts.executions(script.id), queryKeys.scripts.detail(script.id)]);
      reportRun(script, done);
      return done;
    },
    [refresh],
  );
}

async function commandsOf(scriptId: string): Promise<string> {
  try {
    const script = await api.scripts.get(scriptId);
    return script.steps
      .filter((s) => s.enabled)
      .map((s) => s.operation.tessraCommand ?? "")
      .filter((t) => t.trim() !== "")
      .join("\n");
  } catch {
    return "";
  }
}

function reportRun(script: RunnableScript, done: ScriptExecution) {
  const status = done.status as string;
  if (status === "failed") {
    toast.error(done.error?.message || `${script.name} failed`);
  } else if (status === "cancelled") {
    toast.info(`${script.name} cancelled`);
  } else if (done.resultId && readTableKey(done.resultId)) {
    // The run's record keeps its outputs in their text form.
    const result = readTableKey(done.resultId)!;
    void commandsOf(script.id).then((command) => {
      openResultPreview(result, `${script.name} result`, command);
      toast.success(`${script.name} completed. Review the result, then save it as a table.`);
    });
  } else if (done.outputTableId && readTableKey(done.outputTableId)) {
    const table = readTableKey(done.outputTableId)!;
    toast.success(`${script.name} completed`, {
      action: {
        label: "Open table",
        onClick: () => openTabAndGoToWorkspace({ kind: "table", table, title: "Table" }),
      },
    });
  } else {
    toast.success(`${script.name} completed`);
  }
}
