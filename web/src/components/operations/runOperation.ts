// What the operation dialog's Run does, apart from drawing: validate, write the command, run it as a
// job of the window, and open what it produced. The dialog may close while the run goes on, so
// everything the run reports goes through the callbacks, never through the dialog's own state.
import type { Table } from "../../domain/adapters";
import { isApiError, userMessage } from "../../domain/ipc/errors";
import type { OperationOutput, OperationRecord, OperationType } from "../../domain/operations/types";
import { readTableKey, resultNameOf, type TableRef, tableKey } from "../../domain/ipc/ids";
import { type CommandRunResult, formatScalars, type RunRequest } from "../../domain/runner";
import type { PreviewRecord } from "../../domain/stores/previews";
import type { Phase } from "./dialogModel";
import { previewTitle } from "./dialogModel";
import { exceptionLimitOf } from "./exceptionLimit";

export interface RunState {
  phase: Phase;
  /** Validation messages, shown above the form. */
  errors: string[];
  runError?: string;
  jobId?: string;
  /** When the phase left configure; the clock runs from here. */
  startedAt?: number;
  endedAt?: number;
  writtenTable?: { table: TableRef; name: string };
  resultText?: string;
  /** The title "View result" gives the result tab, when the form names it itself. */
  resultTitle?: string;
  /** The result tabs the run opened, for "View result". */
  previewIds: string[];
  output?: OperationOutput;
}

export const initialRunState = (): RunState => ({ phase: "configure", errors: [], previewIds: [] });

export interface RunParams {
  type: OperationType;
  label: string;
  inputTableIds: string[];
  configuration: OperationRecord["configuration"];
  output?: OperationOutput;
  /** The inputs' records in order. */
  inputs: readonly (Table | undefined)[];
  workspaceId: string | undefined;
  /** Table-aware checks of the form, added to the type's own rules. */
  formIssues: string[];
  resultText?: string;
  /** The title of the tab "View result" opens, when the form names it itself. */
  resultTitle?: string;
}

export interface Notice {
  kind: "message" | "success" | "info" | "error";
  text: string;
  description?: string;
  copy?: string;
}

export interface RunDeps {
  validate(record: OperationRecord, inputs: readonly (Table | undefined)[]): string[];
  /** The runnable text, result first; undefined when the settings can't be written. */
  commandText(record: OperationRecord, inputs: readonly (Table | undefined)[]): string | undefined;
  compareLabels(record: OperationRecord, inputs: readonly (Table | undefined)[]): string[];
  run(request: RunRequest): Promise<CommandRunResult>;
  jobs: {
    start(label: string, canceller: () => void): string;
    setWaiting(id: string, waiting: boolean): void;
    finish(id: string): void;
  };
  notify(notice: Notice): void;
  /** Stores a preview and opens it as a tab; answers the preview's id. */
  openPreview(record: PreviewRecord): string;
  openTable(table: TableRef, title: string): void;
  /** The command that made a session result, when a result tab of it is open. */
  commandOfResult(tableId: string): string | undefined;
  rememberExecution(execution: Record<string, unknown> & { id: string; status: string }): void;
  /** Whether this dialog is still the one shown. */
  isActive(): boolean;
  close(): void;
  update(patch: Partial<RunState>): void;
  now(): number;
  newId(prefix: string): string;
}

export const NO_COMMAND =
  "These settings can't be turned into a command. Check the configuration and try again.";
export const NO_WORKSPACE = "Choose a workspace first.";

/** The inputs as the command names them: a session result by its result name. */
export function commandInputs(inputs: readonly (Table | undefined)[]): (Table | undefined)[] {
  return inputs.map((t) => {
    const result = resultNameOf(t?.ref);
    return t && result ? { ...t, name: result } : t;
  });
}

const distinct = (messages: string[]) => [...new Set(messages)];

export async function runOperation(p: RunParams, deps: RunDeps): Promise<void> {
  const record = {
    type: p.type,
    inputTableIds: p.inputTableIds,
    configuration: p.configuration,
    ...(p.output ? { output: p.output } : {}),
  } as OperationRecord;
  const issues = distinct([...deps.validate(record, p.inputs), ...p.formIssues]);
  if (issues.length > 0) {
    deps.update({ phase: "configure", errors: issues });
    return;
  }
  const startedAt = deps.now();
  deps.update({
    phase: "validating",
    errors: [],
    runError: undefined,
    output: p.output,
    startedAt,
    endedAt: undefined,
    writtenTable: undefined,
    resultText: undefined,
    previewIds: [],
  });

  const named = commandInputs(p.inputs);
  const text = deps.commandText(record, named);
  if (text !== undefined) record.tessraCommand = text;
  const fail = (message: string) => deps.update({ phase: "failed", runError: message, endedAt: deps.now() });
  if (text === undefined) return fail(NO_COMMAND);
  if (!p.workspaceId) return fail(NO_WORKSPACE);
  deps.notify({ kind: "message", text: "Tessra command sent", description: text, copy: text });

  const controller = new AbortController();
  const first = p.inputs[0];
  // The record keeps its inputs in their text form; the loaded input names the first one already.
  const firstInput = first?.ref ?? readTableKey(p.inputTableIds[0]);
  const jobId = deps.jobs.start(first ? `${p.label} on ${first.name}` : p.label, () => controller.abort());
  deps.update({ phase: "running", jobId });
  try {
    const r = await deps.run({
      text,
      workspaceId: p.workspaceId,
      table: firstInput ?? null,
      mergeOutputs: p.type === "compare" && (p.configuration as { layout?: string }).layout === "single",
      signal: controller.signal,
      onWaiting: (waiting) => deps.jobs.setWaiting(jobId, waiting),
    });
    let script = r.script;
    if (firstInput?.kind === "result") {
      const before = deps.commandOfResult(tableKey(firstInput));
      if (before) script = `${before}\n${script}`;
    }
    let shown = false;
    if (r.scalars.length > 0) {
      deps.notify({ kind: "success", text: formatScalars(r.scalars) });
      shown = true;
    }
    const last = r.outputs.at(-1);
    if (last?.permanent) {
      deps.rememberExecution({
        id: deps.newId("exe"),
        kind: "operation",
        operationType: p.type,
        status: "completed",
        inputTableIds: p.inputTableIds,
        outputTableId: tableKey(last.table),
        finishedAt: new Date(deps.now()).toISOString(),
      });
    }
    const results = r.outputs.filter((o) => !o.permanent);
    const compareLabels = p.type === "compare" ? deps.compareLabels(record, p.inputs) : [];
    const previewIds = results.map((o, i) => {
      const title =
        results.length === 1
          ? `${p.label} result`
          : `${p.label}: ${p.type === "compare" && compareLabels[i] ? compareLabels[i] : previewTitle(o)}`;
      return deps.openPreview({
        title,
        columns: [],
        rows: [],
        tessraCommand: script,
        createdAt: new Date(deps.now()).toISOString(),
        resultTableId: tableKey(o.table),
        ...exceptionLimitOf(o),
        rerun: { type: p.type, inputTableIds: p.inputTableIds, configuration: p.configuration },
      });
    });
    if (previewIds.length > 0) shown = true;
    let writtenTable: RunState["writtenTable"];
    if (results.length === 0 && last?.permanent) {
      writtenTable = { table: last.table, name: last.name };
      if (p.output?.openAfterRun) deps.openTable(last.table, last.name);
      else deps.notify({ kind: "success", text: `Wrote to ${last.name}` });
      shown = true;
    }
    deps.update({
      phase: "completed",
      endedAt: deps.now(),
      writtenTable,
      previewIds,
      resultText: previewIds.length > 0 ? p.resultText : undefined,
      resultTitle: previewIds.length > 0 ? p.resultTitle : undefined,
    });
    const active = deps.isActive();
    if (!active && !shown) deps.notify({ kind: "success", text: `${p.label} finished` });
    if (active) deps.close();
  } catch (e) {
    if (isApiError(e) && e.code === "ABORTED") {
      deps.update({ phase: "cancelled", runError: userMessage(e), endedAt: deps.now() });
      deps.notify({ kind: "info", text: `${p.label} cancelled` });
    } else {
      const message = userMessage(e);
      deps.update({ phase: "failed", runError: message, endedAt: deps.now() });
      if (!deps.isActive()) deps.notify({ kind: "error", text: `${p.label} failed: ${message}` });
    }
  } finally {
    deps.jobs.finish(jobId);
  }
}
