// Script steps as the editor holds them: typed operations bound to workspace tables or to an earlier
// step's output, that output's columns as a later step sees them, the checks that stop a save, and
// the script as blocks of text lines.
import type { Table } from "../../domain/adapters";
import type { ColumnModel } from "../../domain/columns";
import { operationCommandResultFirst, operationPreview } from "../../domain/operations/commandText";
import { newScriptStep } from "../../domain/operations/defaults";
import { parseStepLine } from "../../domain/operations/textLine";
import { valueCaption } from "../../domain/operations/pivot";
import {
  isOperationType,
  OPERATION_LABELS,
  type OperationRecord,
  type OperationType,
} from "../../domain/operations/types";
import { distinctMessages, operationIssues } from "../../domain/operations/validate";
import { type ScriptStep, scriptStepSchema } from "../../domain/schemas";

export { STEP_OPERATION_TYPES } from "../../domain/operations/defaults";

export const STEP_PREFIX = "__step__";
const NOT_A_STEP = new Set(["import", "export", "filter"]);
export const UNAVAILABLE_STEP = "This operation type isn't available as a script step.";

export const isStepValue = (value: string) => value.startsWith(STEP_PREFIX);
export const stepValue = (stepId: string) => `${STEP_PREFIX}${stepId}`;

export const stepTypeOf = (s: ScriptStep): OperationType | undefined =>
  isOperationType(s.operation.type) ? s.operation.type : undefined;

export const stepLabel = (type: string) =>
  isOperationType(type) ? OPERATION_LABELS[type] : type.charAt(0).toUpperCase() + type.slice(1);

export function newStep(type: OperationType): ScriptStep {
  return newScriptStep(type) as ScriptStep;
}

const bindingKeys = (s: ScriptStep) =>
  Object.keys(s.inputBinding).sort((a, b) => Number(a) - Number(b) || a.localeCompare(b));

/** The editor's value of each input: a table id, "__step__" and an earlier step's id, or "" when unbound. */
export function bindingValues(s: ScriptStep): string[] {
  const ids = s.operation.inputTableIds;
  let next = 0;
  return bindingKeys(s).map((k) => {
    const b = s.inputBinding[k];
    return b === "table" ? (ids[next++] ?? "") : stepValue(b.fromStepId);
  });
}

/** The step with its inputs bound to these values. */
export function withBindingValues(s: ScriptStep, values: string[]): ScriptStep {
  return {
    ...s,
    inputBinding: Object.fromEntries(
      values.map((v, i) => [
        String(i),
        isStepValue(v) ? { fromStepId: v.slice(STEP_PREFIX.length) } : "table",
      ]),
    ),
    operation: { ...s.operation, inputTableIds: values.filter((v) => v !== "" && !isStepValue(v)) },
  } as ScriptStep;
}

export function moveStep(steps: ScriptStep[], from: number, to: number): ScriptStep[] {
  if (from === to || from < 0 || to < 0 || from >= steps.length || to >= steps.length) return steps;
  const next = [...steps];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// ---- step outputs as tables ------------------------------------------------------------------

const column = (tableId: string, c: Omit<ColumnModel, "id" | "position" | "nullable">, position: number) =>
  ({ ...c, id: `col_${tableId}_${c.name}`, nullable: true, position }) as ColumnModel;

function renumber(tableId: string, columns: ColumnModel[]): ColumnModel[] {
  return columns.map((c, i) => column(tableId, c, i));
}

function outputColumns(op: OperationRecord, inputs: (Table | undefined)[]): ColumnModel[] {
  const first = inputs[0]!;
  switch (op.type) {
    case "extract":
    case "query": {
      const chosen = op.configuration.columns;
      return chosen?.length ? first.columns.filter((c) => chosen.includes(c.name)) : first.columns;
    }
    case "join": {
      const c = op.configuration;
      const right = inputs[1];
      const pick = (t: Table | undefined, names: string[] | undefined) =>
        !t ? [] : names?.length ? t.columns.filter((x) => names.includes(x.name)) : t.columns;
      const left = pick(first, c.leftColumns);
      const rightCols = pick(right, c.rightColumns);
      const leftNames = new Set(left.map((x) => x.name));
      const rightNames = new Set(rightCols.map((x) => x.name));
      const suffixed = (x: ColumnModel, suffix: string, clash: boolean) =>
        clash ? { ...x, name: x.name + suffix, label: `${x.label} ${suffix}` } : x;
      return [
        ...left.map((x) => suffixed(x, c.collision?.leftSuffix ?? "", rightNames.has(x.name))),
        ...rightCols.map((x) => suffixed(x, c.collision?.rightSuffix ?? "", leftNames.has(x.name))),
      ];
    }
    case "consolidate": {
      const all = inputs.filter((t): t is Table => t !== undefined);
      if (op.configuration.matchBy === "position") {
        const k = Math.min(...all.map((t) => t.columns.length));
        return first.columns.slice(0, k);
      }
      const seen = new Map<string, ColumnModel>();
      for (const t of all) for (const x of t.columns) if (!seen.has(x.name)) seen.set(x.name, x);
      const union = [...seen.values()];
      if (op.configuration.columnPolicy !== "intersection") return union;
      return union.filter((x) => all.every((t) => t.columns.some((y) => y.name === x.name)));
    }
    case "pivot": {
      const c = op.configuration;
      const text = (name: string) => ({ name, label: name, type: "string" as const });
      const rows = c.rows.map((r) => {
        const found = first.columns.find((x) => x.name === r);
        return found ? { ...found, type: "string" as const } : text(r);
      });
      const values =
        c.columns.length === 0
          ? c.values.map((v) => {
              const name = valueCaption(v, first.columns);
              return { name, label: name, type: "decimal" as const };
            })
          : [];
      return [
        ...rows,
        ...values,
        text("Row Type"),
        { name: "Level", label: "Level", type: "integer" as const },
      ] as ColumnModel[];
    }
    default:
      return first.columns;
  }
}

/** A step's output as a later step reads it; none while its first input does not resolve. */
function virtualOutput(step: ScriptStep, inputs: (Table | undefined)[]): Table | undefined {
  const first = inputs[0];
  const type = stepTypeOf(step);
  if (!first || !type) return undefined;
  const id = stepValue(step.id);
  const columns = renumber(id, outputColumns(step.operation as OperationRecord, inputs));
  return {
    ref: null,
    id,
    workspaceId: first.workspaceId,
    folderId: first.folderId,
    name: step.operation.label ?? `${OPERATION_LABELS[type]} output (step)`,
    rowCount: first.rowCount,
    columnCount: columns.length,
    columns,
    source: { type: "generated" },
    status: "ready",
    tags: [],
    createdAt: first.createdAt,
    updatedAt: first.updatedAt,
  };
}

/**
 * The table an input value stands for: a workspace table, or an earlier step's output worked out
 * from that step's own inputs. A step met again while it is being resolved resolves to nothing.
 */
export function resolveValue(
  value: string,
  steps: ScriptStep[],
  tables: Table[],
  seen: ReadonlySet<string> = new Set(),
): Table | undefined {
  if (!value) return undefined;
  if (!isStepValue(value)) return tables.find((t) => t.id === value);
  const id = value.slice(STEP_PREFIX.length);
  const step = steps.find((s) => s.id === id);
  if (!step || seen.has(id)) return undefined;
  const inner = new Set(seen).add(id);
  return virtualOutput(
    step,
    bindingValues(step).map((v) => resolveValue(v, steps, tables, inner)),
  );
}

/** The tables a step's inputs stand for, in order. */
export const stepInputs = (step: ScriptStep, steps: ScriptStep[], tables: Table[]) =>
  bindingValues(step).map((v) => resolveValue(v, steps, tables, new Set([step.id])));

/** What step `index` may read: the workspace's tables, then the outputs of the steps before it. */
export function offeredInputs(steps: ScriptStep[], index: number, tables: Table[]): Table[] {
  const outputs = steps
    .slice(0, Math.max(0, index))
    .map((s) => resolveValue(stepValue(s.id), steps, tables))
    .filter((t): t is Table => t !== undefined);
  return [...tables, ...outputs];
}

// ---- checks and command text ------------------------------------------------------------------

/** The operation as the checks and the writers see it: every bound input counted. */
const operationOf = (step: ScriptStep): OperationRecord =>
  ({ ...step.operation, inputTableIds: bindingValues(step).filter((v) => v !== "") }) as OperationRecord;

/** The step's distinct problems; `extra` adds the checks of its form, which need the tables. */
export function stepErrors(
  step: ScriptStep,
  steps: ScriptStep[],
  tables: Table[],
  extra: (op: OperationRecord, inputs: (Table | undefined)[]) => string[] = () => [],
): string[] {
  const type = step.operation.type;
  if (!isOperationType(type) || NOT_A_STEP.has(type)) return [UNAVAILABLE_STEP];
  const messages: string[] = [];
  const shape = scriptStepSchema.safeParse(step);
  if (!shape.success) messages.push(...shape.error.issues.map((i) => i.message));
  const inputs = stepInputs(step, steps, tables);
  const op = operationOf(step);
  messages.push(...distinctMessages(operationIssues(op, inputs)));
  const index = steps.indexOf(step);
  for (const v of bindingValues(step)) {
    if (!isStepValue(v)) continue;
    const at = steps.findIndex((s) => stepValue(s.id) === v);
    if (at < 0 || at >= index) messages.push("This step reads a step that no longer comes before it.");
  }
  if (messages.length === 0) messages.push(...extra(op, inputs));
  return [...new Set(messages)];
}

/** The command text a saved step runs (its output a session result first), or "" when it has none. */
export function stepCommand(step: ScriptStep, steps: ScriptStep[], tables: Table[]): string {
  if (!stepTypeOf(step)) return step.operation.tessraCommand ?? "";
  return operationCommandResultFirst(operationOf(step), stepInputs(step, steps, tables)) ?? "";
}

/** The step's one-line summary and its line in the text view. */
export function stepPreview(step: ScriptStep, inputs: (Table | undefined)[]) {
  if (!stepTypeOf(step))
    return { summary: "Unsupported step type", tessra: step.operation.tessraCommand?.trim() || "—" };
  return operationPreview(operationOf(step), inputs);
}

// ---- the script as text ----------------------------------------------------------------------

// Lines of these types carry what the line grammar can't say: a condition, or several tables.
const READ_ONLY = new Set([
  "extract",
  "matchedValues",
  "query",
  "classify",
  "join",
  "compare",
  "consolidate",
  "postActivation",
]);

/** Whether a step's line can be edited as text; an extract without condition or scope can. */
export function isReadOnlyLine(step: ScriptStep): boolean {
  const type = step.operation.type;
  if (!isOperationType(type) || NOT_A_STEP.has(type)) return true;
  if (type === "extract") {
    const c = step.operation.configuration as { condition?: unknown; scope?: unknown };
    return c.condition !== undefined || c.scope !== undefined;
  }
  return READ_ONLY.has(type);
}

export interface TextBlock {
  /** The table every step of the block reads first; undefined when it does not resolve. */
  table: Table | undefined;
  openLine: string;
  steps: { step: ScriptStep; position: number; inputs: (Table | undefined)[] }[];
}

/** Consecutive steps whose first input is the same table form one block under its OPEN line. */
export function textBlocks(steps: ScriptStep[], tables: Table[]): TextBlock[] {
  const blocks: TextBlock[] = [];
  steps.forEach((step, position) => {
    const inputs = stepInputs(step, steps, tables);
    const table = inputs[0];
    const last = blocks.at(-1);
    if (last && last.table?.id === table?.id) last.steps.push({ step, position, inputs });
    else
      blocks.push({ table, openLine: `OPEN "${table?.name ?? "?"}"`, steps: [{ step, position, inputs }] });
  });
  return blocks;
}

export const scriptAsText = (blocks: TextBlock[]) =>
  blocks.flatMap((b) => [b.openLine, ...b.steps.map((s) => stepPreview(s.step, s.inputs).tessra)]).join("\n");

/** The table an OPEN line names: the text between OPEN and optional quotes, or the whole text. */
export function openLineName(text: string): string {
  const t = text.trim();
  const m = /^OPEN\s+"?([^"]*)"?\s*$/i.exec(t);
  return (m ? m[1] : t).trim();
}

/**
 * The steps with a block moved onto another table: each step's line is read again against that
 * table and the step bound to it alone; the first line that does not read stops the move.
 */
export function moveBlock(
  steps: ScriptStep[],
  block: TextBlock,
  table: Table,
): { steps: ScriptStep[] } | { error: string } {
  const moved = new Map<string, ScriptStep>();
  for (const { step, position, inputs } of block.steps) {
    const line = stepPreview(step, inputs).tessra;
    const parsed = parseStepLine(line, table, step.operation as OperationRecord);
    if ("error" in parsed)
      return { error: `Can't move to "${table.name}" — step ${position + 1}: ${parsed.error}` };
    const operation = parsed.operation as ScriptStep["operation"];
    moved.set(step.id, withBindingValues({ ...step, operation }, [table.id]));
  }
  return { steps: steps.map((s) => moved.get(s.id) ?? s) };
}

/** A new step read from a typed line, bound to `table` (its further inputs left to choose). */
export function stepFromLine(
  line: string,
  table: Table | undefined,
): { step: ScriptStep } | { error: string } {
  const parsed = parseStepLine(line, table);
  if ("error" in parsed) return parsed;
  const fresh = newScriptStep(parsed.operation.type);
  const values = Object.keys(fresh.inputBinding).map((_, i) => (i === 0 && table ? table.id : ""));
  const step = { ...fresh, operation: parsed.operation } as ScriptStep;
  return { step: withBindingValues(step, values) };
}
