// Runs the enabled steps of a saved script one after the other through the command runner and
// keeps what happened as an execution record in memory.
import { executionMemory } from "./executions";
import { ApiError, isApiError, userMessage } from "./ipc/errors";
import { parseTableKey, type TableRef, tableKey } from "./ipc/ids";
import type { RunChanges } from "./freshness";
import { dropOpenLines, stripOutputTargets, tessra } from "./runner";
import type { Script, ScriptStep } from "./schemas";

const LABELS: Record<string, string> = {
  extract: "Extract",
  query: "Query",
  sort: "Sort",
  sample: "Sample",
  summarize: "Summarize",
  classify: "Classify",
  duplicates: "Duplicates",
  gaps: "Gaps",
  sequence: "Sequence",
  age: "Age",
  stratify: "Stratify",
  statistics: "Statistics",
  join: "Join",
  compare: "Compare",
  consolidate: "Consolidate",
  benford: "Benford",
  pivot: "Pivot",
  crosstab: "Cross-tab",
  count: "Count",
  total: "Total",
  command: "Command",
};

export const operationLabel = (type: string) => LABELS[type] ?? type.charAt(0).toUpperCase() + type.slice(1);

export interface ExecutionStep {
  index: number;
  operationType: string;
  status: "pending" | "completed" | "failed";
  outputTableId?: string;
}

export interface ScriptExecution {
  id: string;
  jobId: string;
  kind: "script";
  scriptId: string;
  inputTableIds: string[];
  status: "pending" | "completed" | "failed";
  createdAt: string;
  startedAt: string;
  finishedAt?: string;
  triggeredBy: "local";
  steps: ExecutionStep[];
  outputTableId?: string;
  resultId?: string;
  error?: { code: string; message: string };
  [key: string]: unknown;
}

const invalid = (message: string) => new ApiError(422, "VALIDATION_FAILED", message);

interface Planned {
  index: number;
  step: ScriptStep;
  text: string;
  readsStep?: number;
  /** The table the step's OPEN line names (as the script keeps it), so the name is looked up in that table's folder first. */
  tableKey?: string;
  merging: boolean;
}

function planSteps(steps: ScriptStep[]): Planned[] {
  const planned: Planned[] = [];
  const positions = new Map(steps.map((s, i) => [s.id, i]));
  steps.forEach((step, index) => {
    if (!step.enabled) return;
    const type = step.operation.type;
    const label = operationLabel(type);
    const raw = (step.operation.tessraCommand ?? "").trim();
    if (raw === "")
      throw invalid(
        `Step ${index + 1} (${label}) has no command to run. Check its settings, then save the script.`,
      );
    const text = type === "compare" ? raw : stripOutputTargets(raw);
    const bindings = Object.values(step.inputBinding);
    const fromSteps = bindings.filter((b): b is { fromStepId: string } => typeof b === "object");
    if (fromSteps.length === 0) {
      const merging =
        type === "compare" && step.operation.configuration.layout === "single" && !/\sTO\s/i.test(raw);
      planned.push({ index, step, text, tableKey: step.operation.inputTableIds[0], merging });
      return;
    }
    const openLines = raw.split("\n").filter((l) => /^\s*OPEN\b/i.test(l)).length;
    const from = positions.get(fromSteps[0].fromStepId);
    if (bindings.length !== 1 || openLines > 1 || from === undefined || from >= index) {
      throw invalid(
        `Step ${index + 1} (${label}) reads an earlier step's output as one of several tables, which the desktop app can't run yet. Save that output as a table and choose it instead.`,
      );
    }
    planned.push({ index, step, text: dropOpenLines(text), readsStep: from, merging: false });
  });
  if (planned.length === 0) throw invalid("The script has no enabled steps");
  return planned;
}

/** Runs the script's steps; `changes` learns whether the back end announced the last command sent. */
export async function executeScript(
  script: Script,
  changes: RunChanges = { announced: false },
): Promise<ScriptExecution> {
  const scriptId = script.id;
  const planned = planSteps(script.steps);
  const now = new Date().toISOString();
  const id = `exe_${randomHex(12)}`;
  const execution: ScriptExecution = {
    id,
    jobId: id,
    kind: "script",
    scriptId,
    inputTableIds: [...new Set(script.steps.flatMap((s) => s.operation.inputTableIds))],
    status: "pending",
    createdAt: now,
    startedAt: now,
    triggeredBy: "local",
    steps: planned.map((p) => ({ index: p.index, operationType: p.step.operation.type, status: "pending" })),
  };
  executionMemory.remember(execution);
  const outputs = new Map<number, { table: TableRef; permanent: boolean }>();
  let last: { table: TableRef; permanent: boolean } | undefined;
  const fail = (p: Planned, error: unknown) => {
    const record = execution.steps.find((s) => s.index === p.index);
    if (record) record.status = "failed";
    const code = isApiError(error) ? (error as ApiError).code : "ENGINE_ERROR";
    const message = userMessage(error).replace(/^Line \d+: /, "");
    execution.status = "failed";
    execution.error = {
      code,
      message: `Step ${p.index + 1} (${operationLabel(p.step.operation.type)}): ${message}`,
    };
  };
  for (const p of planned) {
    const record = execution.steps.find((s) => s.index === p.index)!;
    let table: TableRef | undefined;
    if (p.readsStep !== undefined) {
      const from = outputs.get(p.readsStep);
      if (!from) {
        record.status = "failed";
        execution.status = "failed";
        execution.error = {
          code: "VALIDATION_FAILED",
          message: `Step ${p.index + 1} (${operationLabel(p.step.operation.type)}) reads the output of step ${p.readsStep + 1}, which produced no table (it is disabled, or it only returns values).`,
        };
        break;
      }
      table = from.table;
    }
    changes.announced = false;
    try {
      const run = await tessra.run({
        text: p.text,
        workspaceId: script.workspaceId,
        table: table ?? (p.tableKey ? parseTableKey(p.tableKey) : null),
        mergeOutputs: p.merging,
      });
      changes.announced = run.announced;
      if (run.outputTable) {
        const out = { table: run.outputTable, permanent: run.outputIsPermanent };
        outputs.set(p.index, out);
        last = out;
        record.outputTableId = tableKey(out.table);
      }
      record.status = "completed";
    } catch (e) {
      fail(p, e);
      break;
    }
  }
  if (execution.status !== "failed") {
    execution.status = "completed";
    if (last?.permanent) execution.outputTableId = tableKey(last.table);
    else if (last) execution.resultId = tableKey(last.table);
  }
  execution.finishedAt = new Date().toISOString();
  executionMemory.remember(execution);
  return execution;
}

function randomHex(n: number): string {
  const bytes = crypto.getRandomValues(new Uint8Array(Math.ceil(n / 2)));
  return [...bytes]
    .map((b) => b.toString(16).padStart(2, "0"))
    .join("")
    .slice(0, n);
}
