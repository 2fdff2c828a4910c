// Running command text from a view: the runner as a job of the window, and opening what the run
// produced. The run's reply refreshes the cache (domain/freshness).
import { api } from "./api";
import { randomId } from "./format";
import { type TableRef, tableKey } from "./ipc/ids";
import type { CommandRunResult } from "./runner";
import { useJobsStore } from "./stores/jobs";
import { usePreviewsStore } from "./stores/previews";
import { openTabAndGoToWorkspace } from "./stores/tabs";

export interface CommandRunRequest {
  text: string;
  workspaceId: string;
  table?: TableRef | null;
  mergeOutputs?: boolean;
  label?: string;
  signal?: AbortSignal;
}

export interface CommandRunOutcome extends CommandRunResult {
  /** Opens every session result as a preview, or else the output table; false when nothing opened. */
  openOutputs(command: string): boolean;
}

/** Opens a session result in a preview tab of its own. */
export function openResultPreview(result: TableRef, title: string, command: string) {
  const id = randomId("prv");
  usePreviewsStore.getState().addPreview(id, {
    title,
    columns: [],
    rows: [],
    tessraCommand: command,
    createdAt: new Date().toISOString(),
    resultTableId: tableKey(result),
  });
  openTabAndGoToWorkspace({ kind: "preview", previewId: id, title });
}

export function openRunOutputs(r: CommandRunResult, command: string): boolean {
  const results = r.outputs.filter((o) => !o.permanent);
  for (const o of results) openResultPreview(o.table, o.name || "Tessra result", command);
  if (results.length > 0) return true;
  if (r.outputTable) {
    openTabAndGoToWorkspace({ kind: "table", table: r.outputTable, title: r.outputName || "Result" });
    return true;
  }
  return false;
}

/** Runs command text as a job of the window. */
export async function runCommandText(req: CommandRunRequest): Promise<CommandRunOutcome> {
  const controller = new AbortController();
  const forward = () => controller.abort();
  req.signal?.addEventListener("abort", forward, { once: true });
  // The run is a job of the window: the jobs indicator shows it, its waiting turn and its cancel.
  const jobs = useJobsStore.getState();
  const job = jobs.start(req.label ?? "Tessra command", forward);
  try {
    const r = await api.tessra.run({
      text: req.text,
      workspaceId: req.workspaceId,
      table: req.table ?? null,
      mergeOutputs: req.mergeOutputs,
      signal: controller.signal,
      onWaiting: (waiting) => jobs.setWaiting(job, waiting),
    });
    return { ...r, openOutputs: (command: string) => openRunOutputs(r, command) };
  } finally {
    jobs.finish(job);
    req.signal?.removeEventListener("abort", forward);
  }
}
