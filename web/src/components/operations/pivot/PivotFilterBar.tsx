// The filters of a pivot result's preview: one chip per value filter, each opening the builder's value
// list; a changed selection runs the pivot again and the preview shows the new result.
import { useQuery } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { useMemo, useState } from "react";
import { toast } from "sonner";
import { api } from "../../../domain/api";
import { filterText } from "../../../domain/filters";
import { runCommandText } from "../../../domain/commandRun";
import { userMessage } from "../../../domain/ipc/errors";
import { operationCommandResultFirst } from "../../../domain/operations/commandText";
import { fieldLabel } from "../../../domain/operations/pivot";
import type { PivotConfig, PivotFilter } from "../../../domain/operations/types";
import { queryKeys } from "../../../domain/queryKeys";
import { readTableKey, resultNameOf, type TableRef, tableKey } from "../../../domain/ipc/ids";
import { usePreviewsStore } from "../../../domain/stores/previews";
import { Popover } from "../../Popover";
import { FilterValuePicker } from "./FilterValuePicker";
import "./pivot.css";

export interface PivotRerun {
  type: string;
  inputTableIds?: string[];
  configuration?: Record<string, unknown>;
}

const sameFilter = (a: PivotFilter, b: PivotFilter) =>
  (a.exclude ?? false) === (b.exclude ?? false) &&
  a.values.length === b.values.length &&
  a.values.every((v, i) => v === b.values[i]);

export function PivotFilterBar({ previewId, rerun }: { previewId: string; rerun: PivotRerun }) {
  const config = rerun.configuration as unknown as PivotConfig;
  const inputIds = rerun.inputTableIds ?? [];
  // The rerun keeps its input in the text form of the operation it repeats.
  const first = inputIds[0];
  const inputRef = useMemo(() => readTableKey(first), [first]);
  const input = useQuery({
    queryKey: inputRef ? queryKeys.tables.detail(inputRef) : ["tables", "detail", null],
    queryFn: () => api.tables.get(inputRef!),
    enabled: inputRef !== undefined,
  });
  const run = runCommandText;
  const [busy, setBusy] = useState(false);
  const columns = input.data?.columns ?? [];
  const filters = config.filters ?? [];
  const condition =
    config.condition && config.condition.conditions.length > 0 ? filterText(config.condition, columns) : "";

  const rerunWith = async (filter: PivotFilter, index: number) => {
    const table = input.data;
    if (!table) return;
    const next: PivotConfig = { ...config, filters: filters.map((f, i) => (i === index ? filter : f)) };
    // A session-result input is named by its result name, as the runner knows it.
    const named = { ...table, name: resultNameOf(table.ref) ?? table.name };
    const text = operationCommandResultFirst(
      { type: "pivot", inputTableIds: inputIds, configuration: next, output: { type: "result" } },
      [named],
    );
    setBusy(true);
    try {
      if (!text)
        throw new Error(
          "These settings can't be turned into a command. Check the configuration and try again.",
        );
      const r = await run({
        text,
        workspaceId: table.workspaceId,
        table: table.ref,
        label: `Pivot table on ${table.name}`,
      });
      const last = r.outputs[r.outputs.length - 1];
      if (!last) throw new Error("The pivot returned no table.");
      usePreviewsStore.getState().updatePreview(previewId, {
        resultTableId: tableKey(last.table),
        tessraCommand: r.script,
        rerun: { ...rerun, configuration: next },
      });
    } catch (e) {
      toast.error(`Could not update the pivot: ${userMessage(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const close = (original: PivotFilter, draft: PivotFilter, index: number) => {
    if (sameFilter(original, draft)) return;
    if (!(draft.exclude ?? false) && draft.values.length === 0) {
      toast.error(`Tick at least one ${fieldLabel(draft.column, columns)} value.`);
      return;
    }
    void rerunWith(draft, index);
  };

  return (
    <div className="pivot-filter-bar" data-testid="pivot-filter-bar">
      <span className="field-label">Filters:</span>
      {filters.length === 0 && !condition && <span className="muted">none (all records)</span>}
      {filters.map((f, i) => (
        <FilterChip
          key={`${f.column}:${i}`}
          filter={f}
          label={fieldLabel(f.column, columns)}
          table={inputRef}
          disabled={busy}
          onClose={(draft) => close(f, draft, i)}
        />
      ))}
      {condition && (
        <span className="chip" title={condition}>
          {condition.replace(/[[\]]/g, "")}
        </span>
      )}
      {busy && (
        <span className="muted" role="status">
          <Loader2 size={12} className="spin" aria-hidden /> Updating…
        </span>
      )}
    </div>
  );
}

function FilterChip(props: {
  filter: PivotFilter;
  label: string;
  table: TableRef | undefined;
  disabled: boolean;
  onClose(draft: PivotFilter): void;
}) {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState(props.filter);
  const toggle = (next: boolean) => {
    if (next) setDraft(props.filter);
    else props.onClose(draft);
    setOpen(next);
  };
  return (
    <Popover
      open={open}
      onOpenChange={toggle}
      label={`${props.label} values`}
      trigger={
        <button type="button" className="chip" disabled={props.disabled} onClick={() => toggle(!open)}>
          {props.label}
        </button>
      }
    >
      <FilterValuePicker filter={draft} table={props.table} onChange={setDraft} />
    </Popover>
  );
}
