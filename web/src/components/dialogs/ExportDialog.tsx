// Writes a table, its filtered view or the selected rows to a file through the back end.
import { type GridView, viewHeaderGroup } from "../grid/DataGrid";
import { useQuery } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { api } from "../../domain/api";
import { formatInteger } from "../../domain/format";
import { userMessage } from "../../domain/ipc/errors";
import { queryKeys } from "../../domain/queryKeys";
import { useGridViewsStore } from "../../domain/stores/gridViews";
import { useExportStore } from "../../domain/stores/requests";
import { type TableRef, tableKey } from "../../domain/ipc/ids";
import { useTabsStore } from "../../domain/stores/tabs";
import { saveDialog } from "../../platform/bridge";
import { StatusBadge } from "../StatusBadge";
import {
  DEFAULT_EXPORT,
  EXCEL_ROWS,
  estimatedRows,
  type ExportConfig,
  exportColumns,
  exportFileName,
  exportQuery,
  FORMATS,
  type GridViewOfTab,
  recordNumbers,
  sheetsFor,
  viewIsActive,
} from "./exportModel";
import { Field, Modal } from "./Modal";

type Phase = "configure" | "validating" | "running" | "completed" | "failed" | "cancelled";

interface Outcome {
  rows?: number;
  path?: string;
  sheets?: number;
  truncated_cells?: number;
}

export function ExportDialog() {
  const request = useExportStore((s) => s.request);
  const close = useExportStore((s) => s.close);
  if (!request) return null;
  return (
    <ExportDialogBody
      key={`${tableKey(request.table)}|${request.tabId ?? ""}`}
      table={request.table}
      tabId={request.tabId}
      onClose={close}
    />
  );
}

function ExportDialogBody({
  table: ref,
  tabId,
  onClose,
}: {
  table: TableRef;
  tabId?: string;
  onClose(): void;
}) {
  const table = useQuery({
    queryKey: queryKeys.tables.detail(ref),
    queryFn: () => api.tables.get(ref),
  });
  const tab = useTabsStore((s) => s.tabs.find((t) => t.id === tabId));
  const grid = useGridViewsStore((s) => (tabId ? s.views[tabId] : undefined));
  const [config, setConfig] = useState<ExportConfig>(DEFAULT_EXPORT);
  const [phase, setPhase] = useState<Phase>("configure");
  const [processed, setProcessed] = useState(0);
  const [total, setTotal] = useState(0);
  const [outcome, setOutcome] = useState<Outcome>({});
  const [error, setError] = useState<string | null>(null);
  const run = useRef(0);
  const running = phase === "running" || phase === "validating";

  const viewState = (tab?.kind === "table" ? tab.viewState : {}) as GridViewOfTab;
  // The tab's own header filters when its grid is not built (the export started from another sub-view).
  const headerFilters =
    grid?.headerFilters ?? viewHeaderGroup(viewState as GridView, table.data?.columns ?? []);
  const view: GridViewOfTab = { ...viewState, headerFilters };
  const selected = grid?.selectedCount ?? 0;

  // Closing the dialog while a file is written stops the write.
  const runningRef = useRef(false);
  runningRef.current = running;
  useEffect(
    () => () => {
      if (runningRef.current) {
        run.current += 1;
        void api.exports.cancel();
      }
    },
    [],
  );

  if (!table.data) return null;
  const t = table.data;
  const set = (change: Partial<ExportConfig>) => setConfig((c) => ({ ...c, ...change }));
  const estimate = estimatedRows(config.scopeKind, t.rowCount, grid?.totalRows, selected);
  const sheets = sheetsFor(estimate);
  const delimited = config.format === "csv" || config.format === "txt";

  const start = async () => {
    let numbers: number[] | null = null;
    if (config.scopeKind === "selected") {
      numbers = recordNumbers(
        tabId ? (useGridViewsStore.getState().apis[tabId]?.getSelectedRows() ?? []) : [],
      );
      if (numbers.length === 0) {
        toast.info("No rows are selected in the grid.");
        return;
      }
    }
    const columns = exportColumns(t.columns, config.columns);
    const label = FORMATS.find(([f]) => f === config.format)![2];
    setPhase("validating");
    const path = await saveDialog({
      title: `Export ${t.name}`,
      defaultPath: exportFileName(t.name, config.format),
      filters: [{ name: label, extensions: [config.format] }],
    }).catch(() => null);
    if (!path) {
      setPhase("configure");
      return;
    }
    const mine = ++run.current;
    setProcessed(0);
    setTotal(config.format === "xlsx" ? estimate : 0);
    setError(null);
    setPhase("running");
    const stop = api.exports.onProgress((p) => {
      if (run.current === mine) setProcessed(p.rows);
    });
    try {
      const reply = (await api.exports.toFile(ref, {
        path,
        format: config.format,
        query: {
          ...exportQuery(
            config.scopeKind,
            view,
            columns.map((c) => c.name),
          ),
          offset: 0,
          limit: 0,
        },
        recordNumbers: numbers,
        headers: columns.map((c) => (config.headerMode === "label" ? c.label || c.name : c.name)),
        delimiter: delimited ? config.delimiter : null,
        includeHeader: delimited ? config.includeHeader : true,
        guardFormulas: delimited ? config.guardFormulas : false,
      })) as Outcome;
      if (run.current !== mine) return;
      setOutcome(reply);
      setPhase("completed");
    } catch (e) {
      if (run.current !== mine) return;
      setError(userMessage(e));
      setPhase("failed");
    } finally {
      void stop.then((s) => s());
    }
  };

  const cancel = () => {
    run.current += 1;
    void api.exports.cancel();
    setError(null);
    setPhase("cancelled");
  };

  const filteredOff = !viewIsActive(view);
  const title = `Export ${t.name}`;
  return (
    <Modal
      open
      onOpenChange={(o) => !o && onClose()}
      title={title}
      description={`${formatInteger(t.rowCount)} rows · ${formatInteger(t.columnCount)} columns`}
      onSubmit={() => phase === "configure" && void start()}
      footer={
        phase === "configure" || phase === "validating" ? (
          <>
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn primary" disabled={phase === "validating"}>
              {phase === "validating" && <Loader2 size={14} className="spin" aria-hidden />} Export…
            </button>
          </>
        ) : phase === "running" ? (
          <button type="button" className="btn" onClick={cancel}>
            Cancel
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={onClose}>
              Close
            </button>
            {phase !== "completed" && (
              <button type="button" className="btn" onClick={() => setPhase("configure")}>
                Edit configuration
              </button>
            )}
            <button type="button" className="btn primary" onClick={() => void start()}>
              {phase === "failed" ? "Retry" : "Export again"}
            </button>
          </>
        )
      }
    >
      {phase !== "configure" && (
        <StatusBadge
          status={phase === "validating" ? "queued" : phase === "running" ? "processing" : phase}
        />
      )}
      {phase === "configure" || phase === "validating" ? (
        <div className="export-form" data-testid="export-form">
          <Field label="Format">
            <select
              className="input"
              value={config.format}
              onChange={(e) => set({ format: e.target.value as ExportConfig["format"] })}
            >
              {FORMATS.map(([f, label]) => (
                <option key={f} value={f}>
                  {label}
                </option>
              ))}
            </select>
          </Field>
          <fieldset className="field">
            <legend className="field-label">Scope</legend>
            {(
              [
                ["all", `Entire dataset (${formatInteger(t.rowCount)} rows)`, false],
                [
                  "filtered",
                  `Current filtered view${filteredOff ? " (no filter, sort or search active)" : ""}`,
                  filteredOff,
                ],
                [
                  "selected",
                  `Selected rows${selected > 0 ? ` (${formatInteger(selected)})` : ""}`,
                  selected === 0,
                ],
              ] as const
            ).map(([value, label, disabled]) => (
              <label key={value} className="radio">
                <input
                  type="radio"
                  name="scope"
                  value={value}
                  disabled={disabled}
                  checked={config.scopeKind === value}
                  onChange={() => set({ scopeKind: value })}
                />
                {label}
              </label>
            ))}
          </fieldset>
          <fieldset className="field">
            <legend className="field-label">Columns</legend>
            <div className="column-picker">
              {t.columns.map((c) => (
                <label key={c.name} className="check">
                  <input
                    type="checkbox"
                    checked={!config.columns?.length || config.columns.includes(c.name)}
                    onChange={(e) => {
                      const current = config.columns?.length ? config.columns : t.columns.map((x) => x.name);
                      set({
                        columns: e.target.checked
                          ? [...current, c.name]
                          : current.filter((n) => n !== c.name),
                      });
                    }}
                  />
                  {c.label}
                </label>
              ))}
            </div>
          </fieldset>
          {config.format === "xlsx" && sheets > 1 && (
            <p className="warning" role="note">
              About {formatInteger(estimate)} rows exceeds Excel's {formatInteger(EXCEL_ROWS)}-row sheet
              limit. The workbook will be split across {sheets} sheets, and a file this large may be slow to
              open. CSV handles any size.
            </p>
          )}
          <Field label="Column headers">
            <select
              className="input"
              value={config.headerMode}
              onChange={(e) => set({ headerMode: e.target.value as "label" | "name" })}
            >
              <option value="label">Display labels</option>
              <option value="name">Field names</option>
            </select>
          </Field>
          {delimited && (
            <>
              <label className="check">
                <input
                  type="checkbox"
                  checked={config.guardFormulas}
                  onChange={(e) => set({ guardFormulas: e.target.checked })}
                />
                Protect against formulas
              </label>
              <Field label="Delimiter">
                <input
                  className="input"
                  maxLength={4}
                  value={config.delimiter}
                  onChange={(e) => set({ delimiter: e.target.value })}
                  onBlur={() => config.delimiter === "" && set({ delimiter: "," })}
                />
              </Field>
              <label className="check">
                <input
                  type="checkbox"
                  checked={config.includeHeader}
                  onChange={(e) => set({ includeHeader: e.target.checked })}
                />
                Include header row
              </label>
            </>
          )}
        </div>
      ) : phase === "running" ? (
        <div className="export-run" data-testid="export-run">
          <p>
            <Loader2 size={14} className="spin" aria-hidden /> Writing file…
          </p>
          {total > 0 && <progress max={total} value={processed} />}
          <p className="muted">
            {total > 0
              ? `${formatInteger(processed)} / ${formatInteger(total)} rows`
              : `${formatInteger(processed)} rows`}
          </p>
        </div>
      ) : phase === "completed" ? (
        <div className="export-done" data-testid="export-done">
          <p>Exported {formatInteger(outcome.rows ?? 0)} rows</p>
          <p className="mono">{outcome.path}</p>
          {(outcome.sheets ?? 1) > 1 && <p>Split across {outcome.sheets} sheets.</p>}
          {(outcome.truncated_cells ?? 0) > 0 && (
            <p>
              {formatInteger(outcome.truncated_cells!)} cells were longer than Excel's 32,767-character limit
              and were cut.
            </p>
          )}
        </div>
      ) : (
        <div className="export-done" data-testid="export-done">
          <p>{phase === "failed" ? "This export failed" : "Cancelled"}</p>
          {error && <p className="field-error">{error}</p>}
        </div>
      )}
    </Modal>
  );
}
