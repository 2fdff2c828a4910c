// The script as lines: one OPEN line per block of steps on the same table and one line per step.
// Editing a line changes that step; editing an OPEN line moves its block to another table.
import { type KeyboardEvent, useState } from "react";
import { toast } from "sonner";
import type { ScriptStep } from "../../domain/schemas";
import { type ScriptTab, useTabsStore } from "../../domain/stores/tabs";
import { openLineName, scriptAsText, stepFromLine, stepText, textBlocks, withInput } from "./steps";

interface TableRef {
  id: string;
  name: string;
}

function LineInput({
  value,
  placeholder,
  error,
  disabled,
  label,
  onCommit,
  onEnter,
}: {
  value: string;
  placeholder?: string;
  error?: string | null;
  disabled?: boolean;
  label: string;
  onCommit: (text: string) => void;
  onEnter?: () => void;
}) {
  const [text, setText] = useState(value);
  const [shown, setShown] = useState(value);
  if (shown !== value) {
    setShown(value);
    setText(value);
  }
  const key = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    onCommit(text);
    onEnter?.();
  };
  return (
    <div className="text-line">
      <input
        className="input mono"
        aria-label={label}
        value={text}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => onCommit(text)}
        onKeyDown={key}
      />
      {error && <div className="field-error">{error}</div>}
    </div>
  );
}

export function TextView({
  tab,
  steps,
  tables,
  onChange,
}: {
  tab: ScriptTab;
  steps: ScriptStep[];
  tables: TableRef[];
  onChange: (steps: ScriptStep[]) => void;
}) {
  const name = (id: string) => tables.find((t) => t.id === id)?.name;
  const byName = (n: string) => tables.find((t) => t.name.toLowerCase() === n.toLowerCase());
  const blocks = textBlocks(steps, name);
  const composer = tab.textComposer ?? {
    openText: "",
    openError: null,
    lineText: "",
    lineError: null,
    pendingTableId: null,
  };
  const setComposer = (change: Partial<typeof composer>) =>
    useTabsStore.getState().setScriptTextComposer(tab.id, change);
  const [blockErrors, setBlockErrors] = useState<Record<number, string | null>>({});
  const [lineErrors, setLineErrors] = useState<Record<string, string | null>>({});

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(scriptAsText(blocks));
      toast.success("Script copied");
    } catch {
      toast.error("Could not copy");
    }
  };

  const moveBlock = (index: number, text: string) => {
    const block = blocks[index];
    const wanted = openLineName(text);
    if (wanted === "") return;
    const current = block.tableId ? name(block.tableId) : undefined;
    if (current && current.toLowerCase() === wanted.toLowerCase())
      return setBlockErrors({ ...blockErrors, [index]: null });
    const table = byName(wanted);
    if (!table) return setBlockErrors({ ...blockErrors, [index]: `Unknown table "${wanted}"` });
    const ids = new Set(block.steps.map((s) => s.step.id));
    onChange(steps.map((s) => (ids.has(s.id) ? withInput(s, table.id) : s)));
    setBlockErrors({ ...blockErrors, [index]: null });
  };

  const editLine = (step: ScriptStep, text: string) => {
    if (text.trim() === stepText(step).trim()) return setLineErrors({ ...lineErrors, [step.id]: null });
    if (text.trim() === "") return setLineErrors({ ...lineErrors, [step.id]: "Empty line" });
    onChange(
      steps.map((s) =>
        s.id === step.id
          ? {
              ...s,
              operation: {
                ...s.operation,
                configuration: { ...s.operation.configuration, text: text.trim() },
              },
            }
          : s,
      ),
    );
    setLineErrors({ ...lineErrors, [step.id]: null });
  };

  const commitOpen = (text: string) => {
    const wanted = openLineName(text);
    if (wanted === "") return setComposer({ openText: text, openError: null });
    const table = byName(wanted);
    if (!table) return setComposer({ openText: text, openError: `Unknown table "${wanted}"` });
    setComposer({ openText: `OPEN "${table.name}"`, openError: null, pendingTableId: table.id });
  };

  const commitLine = (text: string) => {
    if (text.trim() === "") return setComposer({ lineText: "", lineError: null });
    const tableId = composer.pendingTableId ?? blocks.at(-1)?.tableId ?? null;
    if (!tableId) return setComposer({ lineText: text, lineError: 'Type OPEN "<table name>" first' });
    onChange([...steps, stepFromLine(text, tableId)]);
    setComposer({ lineText: "", lineError: null, openText: "", openError: null, pendingTableId: null });
  };

  let number = 0;
  const known = composer.pendingTableId ?? blocks.at(-1)?.tableId;
  return (
    <div className="text-view" data-testid="script-text">
      <div className="row">
        <p className="muted">
          Edit a line to change that step, or a table name to move a block of steps. Add a new line to add a
          step — start with OPEN "table name" if the script is empty.
        </p>
        <button type="button" className="btn" onClick={() => void copy()}>
          Copy
        </button>
      </div>
      {blocks.map((b, i) => (
        <div key={`${i}-${b.tableId}`} className="text-block">
          <div className="row">
            <span className="line-no">on</span>
            <LineInput
              label={`Table of block ${i + 1}`}
              value={b.openLine}
              error={blockErrors[i]}
              onCommit={(t) => moveBlock(i, t)}
            />
          </div>
          {b.steps.map(({ step }) => {
            number += 1;
            return (
              <div key={step.id} className={`row${step.enabled ? "" : " dim"}`}>
                <span className="line-no">{String(number).padStart(2, "0")}</span>
                <LineInput
                  label={`Step ${number}`}
                  value={stepText(step)}
                  error={lineErrors[step.id]}
                  onCommit={(t) => editLine(step, t)}
                />
              </div>
            );
          })}
        </div>
      ))}
      <div className="text-block">
        <div className="row">
          <span className="line-no">on</span>
          <LineInput
            label="New block table"
            value={composer.openText}
            placeholder={'OPEN "Table name"'}
            error={composer.openError}
            onCommit={commitOpen}
          />
        </div>
        <div className="row">
          <span className="line-no">{String(number + 1).padStart(2, "0")}</span>
          <LineInput
            label="New step"
            value={composer.lineText}
            placeholder={known ? "Type a command, e.g. GAPS ON transaction_id" : "Open a table above first"}
            error={composer.lineError}
            onCommit={commitLine}
          />
        </div>
      </div>
    </div>
  );
}
