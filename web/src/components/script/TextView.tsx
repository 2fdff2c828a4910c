// The script as lines: one OPEN line per block of steps on the same table and one line per step.
// Editing a line reads it back into that step; editing an OPEN line moves its block to another
// table; the two lines at the end add a step.
import { type KeyboardEvent, useRef, useState } from "react";
import { toast } from "sonner";
import type { Table } from "../../domain/adapters";
import { parseStepLine } from "../../domain/operations/textLine";
import type { OperationRecord } from "../../domain/operations/types";
import { tablesNamed } from "../../domain/runner";
import type { ScriptStep } from "../../domain/schemas";
import { type ScriptTab, type TextComposer, useTabsStore } from "../../domain/stores/tabs";
import {
  isReadOnlyLine,
  moveBlock,
  stepFromLine,
  openLineName,
  scriptAsText,
  stepPreview,
  textBlocks,
} from "./steps";

const READ_ONLY_TIP =
  "This step has a filter condition and/or multiple tables — use the visual builder to edit it. You can still select and copy this line.";

/**
 * One line of the text view. It shows `value` until the user types; `onCommit` runs on Enter and when
 * the line loses the keyboard, and answers whether the text was taken (the line then shows `value`
 * again). A step line holding several lines (a computed column's conditions) grows to fit them;
 * Shift+Enter adds a line break.
 */
function Line({
  value,
  label,
  placeholder,
  error,
  readOnly,
  title,
  onCommit,
  onEnter,
  onType,
  inputRef,
}: {
  value: string;
  label: string;
  placeholder?: string;
  error?: string | null;
  readOnly?: boolean;
  title?: string;
  onCommit: (text: string) => boolean;
  onEnter?: () => void;
  onType?: (text: string) => void;
  inputRef?: React.Ref<HTMLTextAreaElement>;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const text = onType ? value : (draft ?? value);
  const commit = (t: string) => {
    if (onCommit(t)) setDraft(null);
  };
  const key = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || readOnly) return;
    e.preventDefault();
    commit(e.currentTarget.value);
    onEnter?.();
  };
  return (
    <div className="text-line">
      <textarea
        ref={inputRef}
        className={`input mono line-input${error ? " invalid" : ""}`}
        aria-label={label}
        aria-invalid={error ? true : undefined}
        rows={Math.max(1, text.split("\n").length)}
        value={text}
        placeholder={placeholder}
        readOnly={readOnly}
        title={title}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => (onType ? onType(e.target.value) : setDraft(e.target.value))}
        onBlur={(e) => !readOnly && commit(e.currentTarget.value)}
        onKeyDown={key}
      />
      {error && (
        <div className="field-error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

const NO_COMPOSER: TextComposer = {
  openText: "",
  openError: null,
  lineText: "",
  lineError: null,
  pendingTableId: null,
};

/** The workspace table an OPEN line names, or the message that says why there is none. */
function tableNamed(tables: Table[], name: string): Table | string {
  const found = tablesNamed(tables, name);
  if (found.length === 1) return found[0];
  if (found.length === 0) return `Unknown table "${name}"`;
  return `"${name}" could be ${found.map((t) => `"${t.name}"`).join(" or ")}; type the one you mean`;
}

/** The messages under the lines of the text view: step lines by step id, OPEN lines by block key. */
export interface LineErrors {
  lines: Record<string, string | null>;
  blocks: Record<string, string | null>;
}

/** Whether a message still stands under a line of these steps, which keeps the script from saving. */
export function hasLineErrors(errors: LineErrors, steps: ScriptStep[], composer: TextComposer | undefined) {
  const ids = new Set(steps.map((s) => s.id));
  return (
    Object.entries(errors.lines).some(([id, e]) => e && ids.has(id)) ||
    Object.entries(errors.blocks).some(([key, e]) => e && ids.has(key.slice(key.indexOf(":") + 1))) ||
    Boolean(composer?.lineError || composer?.openError)
  );
}

export function TextView({
  tab,
  steps,
  tables,
  onChange,
  errors,
  onErrors,
}: {
  tab: ScriptTab;
  steps: ScriptStep[];
  tables: Table[];
  onChange: (steps: ScriptStep[]) => void;
  errors: LineErrors;
  onErrors: (errors: LineErrors) => void;
}) {
  const blocks = textBlocks(steps, tables);
  const composer = tab.textComposer ?? NO_COMPOSER;
  const setComposer = (change: Partial<TextComposer>) =>
    useTabsStore.getState().setScriptTextComposer(tab.id, change);
  const blockErrors = errors.blocks;
  const lineErrors = errors.lines;
  const setBlockErrors = (blocks: LineErrors["blocks"]) => onErrors({ ...errors, blocks });
  const setLineErrors = (lines: LineErrors["lines"]) => onErrors({ ...errors, lines });
  const newLine = useRef<HTMLTextAreaElement>(null);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(scriptAsText(blocks));
      toast.success("Script copied");
    } catch {
      toast.error("Could not copy");
    }
  };

  const commitBlock = (key: string, index: number, text: string): boolean => {
    const block = blocks[index];
    const wanted = openLineName(text);
    if (wanted === "") return true;
    const here = block.table?.name;
    if (here !== undefined && here.toLowerCase() === wanted.toLowerCase()) {
      setBlockErrors({ ...blockErrors, [key]: null });
      return true;
    }
    const table = tableNamed(tables, wanted);
    if (typeof table === "string") {
      setBlockErrors({ ...blockErrors, [key]: table });
      return false;
    }
    if (table.id === block.table?.id) {
      setBlockErrors({ ...blockErrors, [key]: null });
      return true;
    }
    const moved = moveBlock(steps, block, table);
    if ("error" in moved) {
      setBlockErrors({ ...blockErrors, [key]: moved.error });
      return false;
    }
    onChange(moved.steps);
    setBlockErrors({ ...blockErrors, [key]: null });
    return true;
  };

  const editLine = (step: ScriptStep, inputs: (Table | undefined)[], text: string): boolean => {
    if (text.trim() === stepPreview(step, inputs).tessra.trim()) {
      setLineErrors({ ...lineErrors, [step.id]: null });
      return true;
    }
    const parsed = parseStepLine(text, inputs[0], step.operation as OperationRecord);
    if ("error" in parsed) {
      setLineErrors({ ...lineErrors, [step.id]: parsed.error });
      return false;
    }
    onChange(
      steps.map((s) =>
        s.id === step.id ? { ...s, operation: parsed.operation as ScriptStep["operation"] } : s,
      ),
    );
    setLineErrors({ ...lineErrors, [step.id]: null });
    return true;
  };

  const commitOpen = (text: string): boolean => {
    const wanted = openLineName(text);
    if (wanted === "") {
      setComposer({ openText: text, openError: null });
      return true;
    }
    const table = tableNamed(tables, wanted);
    if (typeof table === "string") {
      setComposer({ openText: text, openError: table });
      return false;
    }
    setComposer({ openText: `OPEN "${table.name}"`, openError: null, pendingTableId: table.id });
    return true;
  };

  const lastTable = blocks.at(-1)?.table;
  const pending = tables.find((t) => t.id === composer.pendingTableId);
  const target = pending ?? lastTable;

  const commitLine = (text: string): boolean => {
    if (text.trim() === "") {
      setComposer({ lineText: "", lineError: null });
      return true;
    }
    if (!pending && blocks.length === 0) {
      setComposer({ lineText: text, lineError: 'Type OPEN "<table name>" first' });
      return false;
    }
    const added = stepFromLine(text, target);
    if ("error" in added) {
      setComposer({ lineText: text, lineError: added.error });
      return false;
    }
    onChange([...steps, added.step]);
    setComposer({ lineText: "", lineError: null, openText: "", openError: null, pendingTableId: null });
    return true;
  };

  let number = 0;
  return (
    <div className="text-view" data-testid="script-text">
      <div className="row text-intro">
        <p className="muted">
          Edit a line to change that step, or a table name to move a block of steps. Add a new line to add a
          step — start with OPEN "table name" if the script is empty.
        </p>
        <button type="button" className="btn" onClick={() => void copy()}>
          Copy
        </button>
      </div>
      {blocks.map((b, i) => {
        const key = `${i}:${b.steps[0].step.id}`;
        return (
          <div key={key} className="text-block">
            <div className="row">
              <span className="line-no">on</span>
              <Line
                label={`Table of block ${i + 1}`}
                value={b.openLine}
                error={blockErrors[key]}
                onCommit={(t) => commitBlock(key, i, t)}
              />
            </div>
            {b.steps.map(({ step, inputs }) => {
              number += 1;
              const readOnly = isReadOnlyLine(step);
              return (
                <div key={step.id} className={`row${step.enabled ? "" : " dim"}`}>
                  <span className="line-no">{String(number).padStart(2, "0")}</span>
                  <Line
                    label={`Step ${number}`}
                    value={stepPreview(step, inputs).tessra}
                    error={lineErrors[step.id]}
                    readOnly={readOnly}
                    title={readOnly ? READ_ONLY_TIP : undefined}
                    onCommit={(t) => editLine(step, inputs, t)}
                  />
                </div>
              );
            })}
          </div>
        );
      })}
      <div className="text-block">
        <div className="row">
          <span className="line-no">on</span>
          <Line
            label="New block table"
            value={composer.openText}
            placeholder={'OPEN "Table name"'}
            error={composer.openError}
            onType={(t) => setComposer({ openText: t })}
            onCommit={commitOpen}
            onEnter={() => newLine.current?.focus()}
          />
        </div>
        <div className="row">
          <span className="line-no">{String(number + 1).padStart(2, "0")}</span>
          <Line
            label="New step"
            inputRef={newLine}
            value={composer.lineText}
            placeholder={target ? "Type a command, e.g. GAPS ON transaction_id" : "Open a table above first"}
            error={composer.lineError}
            onType={(t) => setComposer({ lineText: t })}
            onCommit={commitLine}
          />
        </div>
      </div>
    </div>
  );
}
