// Script steps as the editor builds them: each step holds one command of the language, run on its
// input table or on an earlier step's output.
import { randomId } from "../../domain/format";
import { operationLabel } from "../../domain/scriptRun";
import { scriptStepSchema, type ScriptStep } from "../../domain/schemas";

export const STEP_TYPES: { type: string; template: string }[] = [
  { type: "extract", template: "EXTRACT RECORD" },
  { type: "sort", template: "SORT ON " },
  { type: "summarize", template: "SUMMARIZE ON " },
  { type: "classify", template: "CLASSIFY ON " },
  { type: "statistics", template: "STATISTICS ON " },
  { type: "stratify", template: "STRATIFY ON " },
  { type: "duplicates", template: "DUPLICATES ON " },
  { type: "gaps", template: "GAPS ON " },
  { type: "benford", template: "BENFORD ON " },
  { type: "count", template: "COUNT" },
  { type: "total", template: "TOTAL FIELDS " },
];

const STEP_PREFIX = "__step__";

export function newStep(type: string, inputTableIds: string[]): ScriptStep {
  const template = STEP_TYPES.find((t) => t.type === type)?.template ?? "";
  return {
    id: randomId("step"),
    operation: {
      type,
      inputTableIds,
      configuration: { text: template },
      output: { type: "table", name: `${operationLabel(type)} output`, openAfterRun: false },
    },
    inputBinding: { "0": "table" },
    enabled: true,
  };
}

export const stepText = (s: ScriptStep) => String(s.operation.configuration.text ?? "");

/** The editor's value for the step's input: a table id, or "__step__" and an earlier step's id. */
export function inputValue(s: ScriptStep): string {
  const b = Object.values(s.inputBinding)[0];
  if (typeof b === "object") return `${STEP_PREFIX}${b.fromStepId}`;
  return s.operation.inputTableIds[0] ?? "";
}

export function withInput(s: ScriptStep, value: string): ScriptStep {
  if (value.startsWith(STEP_PREFIX)) {
    return {
      ...s,
      inputBinding: { "0": { fromStepId: value.slice(STEP_PREFIX.length) } },
      operation: { ...s.operation, inputTableIds: [] },
    };
  }
  return {
    ...s,
    inputBinding: { "0": "table" },
    operation: { ...s.operation, inputTableIds: value ? [value] : [] },
  };
}

export function stepErrors(s: ScriptStep, index: number, steps: ScriptStep[]): string[] {
  const errors = new Set<string>();
  const checked = scriptStepSchema.safeParse(s);
  if (!checked.success) for (const i of checked.error.issues) errors.add(i.message);
  const input = inputValue(s);
  if (!input) errors.add("Choose an input table for this step.");
  else if (input.startsWith(STEP_PREFIX)) {
    const at = steps.findIndex((x) => `${STEP_PREFIX}${x.id}` === input);
    if (at < 0 || at >= index) errors.add("This step reads a step that no longer comes before it.");
  }
  if (stepText(s).trim() === "") errors.add("Type the command this step runs.");
  return [...errors];
}

/** The command text a step runs: its own line, opened on its table when it reads one. */
export function commandFor(s: ScriptStep, tableName: (id: string) => string | undefined): string {
  const text = stepText(s).trim();
  const input = inputValue(s);
  if (!input || input.startsWith(STEP_PREFIX)) return text;
  const name = tableName(input);
  return name ? `OPEN "${name}"\n${text}` : text;
}

export function moveStep(steps: ScriptStep[], from: number, to: number): ScriptStep[] {
  if (from === to || from < 0 || to < 0 || from >= steps.length || to >= steps.length) return steps;
  const next = [...steps];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// ---- the script as text: blocks of consecutive steps on the same table ---------------------------

export interface TextBlock {
  tableId: string | null;
  openLine: string;
  steps: { step: ScriptStep; position: number }[];
}

/** The table a step reads in the end: its own table, or the table of the step whose output it reads. */
export function resolvedTable(
  steps: ScriptStep[],
  step: ScriptStep,
  seen = new Set<string>(),
): string | null {
  if (seen.has(step.id)) return null;
  seen.add(step.id);
  const input = inputValue(step);
  if (!input) return null;
  if (!input.startsWith(STEP_PREFIX)) return input;
  const from = steps.find((s) => s.id === input.slice(STEP_PREFIX.length));
  return from ? resolvedTable(steps, from, seen) : null;
}

export function textBlocks(steps: ScriptStep[], tableName: (id: string) => string | undefined): TextBlock[] {
  const blocks: TextBlock[] = [];
  steps.forEach((step, position) => {
    const table = resolvedTable(steps, step);
    const last = blocks.at(-1);
    if (last && last.tableId === table) last.steps.push({ step, position });
    else
      blocks.push({
        tableId: table,
        openLine: `OPEN "${(table && tableName(table)) ?? "?"}"`,
        steps: [{ step, position }],
      });
  });
  return blocks;
}

export const scriptAsText = (blocks: TextBlock[]) =>
  blocks.flatMap((b) => [b.openLine, ...b.steps.map((s) => stepText(s.step))]).join("\n");

/** The table an OPEN line names: the text between OPEN and optional quotes, or the whole text. */
export function openLineName(text: string): string {
  const t = text.trim();
  const m = /^OPEN\s+"?([^"]*)"?\s*$/i.exec(t);
  return (m ? m[1] : t).trim();
}

const TYPE_OF_WORD: Record<string, string> = Object.fromEntries(
  STEP_TYPES.map((t) => [t.template.split(" ")[0], t.type]),
);

/** A typed line as a new step on a table: its type is named by its command word. */
export function stepFromLine(line: string, tableId: string): ScriptStep {
  const word = line.trim().split(/\s+/)[0].toUpperCase();
  const step = newStep(TYPE_OF_WORD[word] ?? word.toLowerCase(), [tableId]);
  return { ...step, operation: { ...step.operation, configuration: { text: line.trim() } } };
}
