// The five-step import dialog over the staged import: choose a file, see what was detected, review
// and retype the fields, choose where the table goes, and create it.
import * as Dialog from "@radix-ui/react-dialog";
import { AlertTriangle, Check, FileUp, Loader2, X } from "lucide-react";
import { type ReactNode, useEffect, useMemo, useState } from "react";
import { COLUMN_TYPES, type ColumnType, isNumericType } from "../../domain/columns";
import { parseDateWithFormat } from "../../domain/dates";
import { formatClock, formatInteger } from "../../domain/format";
import { useCurrentWorkspace, useWorkspaceTree } from "../../domain/hooks";
import { useImportWizardStore } from "../../domain/stores/requests";
import { pressedOnJobs } from "../dialogs/Modal";
import { openTabAndGoToWorkspace } from "../../domain/stores/tabs";
import { onFileDrop, openDialog } from "../../platform/bridge";
import { folderChoices } from "../tree/rows";
import { DestinationForm, Labeled } from "./DestinationForm";
import {
  blankedNote,
  DATE_FORMAT_CHOICES,
  ENCODINGS,
  encodingLabel,
  extensionOf,
  FILE_EXTENSIONS,
  fieldWarnings,
  type Options,
  type ReadAs,
  STEPS,
  useWizard,
  WORKBOOK_EXTENSIONS,
} from "./wizardState";

const TYPE_LABELS: Record<ColumnType, string> = {
  string: "Text",
  integer: "Integer",
  decimal: "Decimal",
  currency: "Currency",
  boolean: "Boolean",
  date: "Date",
  datetime: "Date & time",
  time: "Time",
};

const SUPPORTED_TEXT = [".xlsx", ".xls", ".xlsm", ".xlsb", ".ods", ".csv", ".tsv", ".txt"].join(", ");

export function ImportWizardHost() {
  const request = useImportWizardStore((s) => s.request);
  const close = useImportWizardStore((s) => s.close);
  const { current } = useCurrentWorkspace();
  const workspaceId = current?.id ?? null;
  const reset = useWizard((s) => s.reset);

  // A new request starts afresh; closing abandons the read and discards what was staged.
  useEffect(() => {
    reset(request?.folderId ?? null, workspaceId);
  }, [request, reset, workspaceId]);
  useEffect(() => {
    const leave = () => useWizard.getState().reset(null, null);
    window.addEventListener("beforeunload", leave);
    return () => window.removeEventListener("beforeunload", leave);
  }, []);

  if (!request) return null;
  return <ImportWizard onClose={close} />;
}

function ImportWizard({ onClose }: { onClose: () => void }) {
  const w = useWizard();
  const busy = w.committing || w.waitingForRead;
  const step = STEPS[w.stepIndex].id;
  const tree = useWorkspaceTree(w.workspaceId ?? undefined);
  const choices = useMemo(() => folderChoices(tree.data ?? []), [tree.data]);

  useEffect(() => {
    if (!w.folderId && choices.length > 0) w.set({ folderId: choices[0].id });
  }, [choices, w]);

  // Files dropped onto the window from the desktop select the first one while Source shows.
  useEffect(() => {
    if (step !== "source") return;
    const stop = onFileDrop((p) => {
      if (p.paths.length > 0) void useWizard.getState().selectPath(p.paths[0]);
    });
    return () => void stop.then((f) => f());
  }, [step]);

  const forwardLabel = step === "format" ? "Preview fields" : step === "destination" ? "Review" : "Next";

  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog wizard"
          onPointerDownOutside={(e) => (busy || pressedOnJobs(e)) && e.preventDefault()}
          onEscapeKeyDown={(e) => busy && e.preventDefault()}
        >
          <div className="dialog-head">
            <Dialog.Title className="dialog-title">Import data</Dialog.Title>
            {!busy && (
              <Dialog.Close className="icon-btn" aria-label="Close">
                <X size={16} aria-hidden />
              </Dialog.Close>
            )}
          </div>
          <Dialog.Description className="sr-only">Import data</Dialog.Description>
          <div className="wizard-body">
            <ol className="wizard-steps">
              {STEPS.map((s, i) => (
                <li key={s.id}>
                  <button
                    type="button"
                    className={`wizard-step${i === w.stepIndex ? " current" : ""}`}
                    disabled={i > w.furthest || busy}
                    onClick={() => w.goTo(i)}
                  >
                    <span className="wizard-step-no">
                      {i < w.furthest || (i === 4 && w.createdTable) ? <Check size={12} /> : i + 1}
                    </span>
                    {s.label}
                  </button>
                </li>
              ))}
            </ol>
            <div className="wizard-content" data-step={step}>
              {w.stepError && step !== "import" && (
                <div className="field-error wizard-error" role="alert">
                  {w.stepError}
                </div>
              )}
              {step === "source" && <SourceStep />}
              {step === "format" && <FormatStep />}
              {step === "fields" && <FieldsStep />}
              {step === "destination" && <DestinationStep choices={choices} />}
              {step === "import" && <ImportStep choices={choices} onClose={onClose} />}
            </div>
          </div>
          <div className="dialog-foot">
            {w.stepIndex > 0 && (
              <button type="button" className="btn" disabled={busy} onClick={() => w.back()}>
                Back
              </button>
            )}
            {step !== "import" && (
              <>
                <span className="spacer" />
                {w.waitingForRead ? (
                  <button type="button" className="btn" onClick={() => w.cancelRead()}>
                    Cancel import
                  </button>
                ) : (
                  <button type="button" className="btn" disabled={busy} onClick={onClose}>
                    Cancel
                  </button>
                )}
                <button
                  type="button"
                  className="btn primary"
                  disabled={busy}
                  onClick={() => void w.forward()}
                >
                  {busy && <Loader2 size={14} className="spin" aria-hidden />}
                  {forwardLabel}
                </button>
              </>
            )}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function SourceStep() {
  const w = useWizard();
  const browse = async () => {
    const chosen = await openDialog({
      multiple: false,
      directory: false,
      filters: [{ name: "Data files", extensions: FILE_EXTENSIONS }],
    }).catch(() => null);
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path) void w.selectPath(path);
  };
  return (
    <div className="wizard-pane">
      <fieldset className="field">
        <legend className="field-label">Platform</legend>
        <label className="row">
          <input type="radio" name="platform" defaultChecked /> Local file
        </label>
        <label className="row muted">
          <input type="radio" name="platform" disabled /> Database (ODBC)
        </label>
        <label className="row muted">
          <input type="radio" name="platform" disabled /> Server
        </label>
      </fieldset>
      <div
        className="drop-zone"
        data-testid="drop-zone"
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          w.set({ stepError: "Use Browse to choose the file, so the engine can read it from disk." });
        }}
      >
        <FileUp size={22} aria-hidden />
        <div>Drop file here or Browse</div>
        <div className="muted">Supports {SUPPORTED_TEXT}</div>
        <button type="button" className="btn" onClick={() => void browse()}>
          Browse…
        </button>
      </div>
      <PickedFile />
      <ReadStatus />
    </div>
  );
}

function PickedFile() {
  const file = useWizard((s) => s.pickedFile);
  if (!file) return null;
  return (
    <div className="row picked-file" data-testid="picked-file">
      <Check size={14} aria-hidden /> <span>{file.name}</span>
      <span className="muted">{extensionOf(file.path).toUpperCase()}</span>
    </div>
  );
}

function ReadStatus() {
  const w = useWizard();
  if (w.staging && w.pickedFile) return <ProgressView creating={false} />;
  if (w.suggestedEncoding) {
    const label = encodingLabel(w.suggestedEncoding);
    return (
      <div className="encoding-notice" role="status" data-testid="encoding-notice">
        <span>The file is not UTF-8 text; it looks like {label}.</span>
        <button
          type="button"
          className="btn"
          onClick={() => w.chooseOptions({ encoding: w.suggestedEncoding! })}
        >
          Read as {label}
        </button>
      </div>
    );
  }
  if (w.cancelled) return <div className="muted">Import cancelled. Nothing was saved.</div>;
  if (w.staged && w.readSeconds !== null) {
    return (
      <div className="muted" data-testid="staging-status">
        {formatInteger(w.staged.row_count)} rows read in {w.readSeconds.toFixed(1)} s.
      </div>
    );
  }
  return null;
}

function useElapsed(start: number | null) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (start === null) return;
    const t = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(t);
  }, [start]);
  return start === null ? 0 : Math.max(0, now - start);
}

function ProgressView({ creating }: { creating: boolean }) {
  const w = useWizard();
  const elapsed = useElapsed(creating ? w.commitStartedAt : w.readStartedAt);
  const p = w.progress;
  let label: string;
  let extra: string | null;
  let percent: number | null = null;
  if (creating) {
    label = "Creating the table…";
    extra = null;
  } else if (!p || p.total === 0) {
    label = "Opening the file…";
    extra = "Large files are loaded in one go before rows are counted, so this can take a few seconds.";
  } else if (p.done < p.total) {
    percent = Math.min(100, Math.round((p.done / p.total) * 100));
    label = `Reading rows ${percent}%`;
    extra = `${formatInteger(p.done)} of ${formatInteger(p.total)} rows`;
  } else {
    label = "Analysing columns…";
    extra = "Suggesting a type for each column from the data.";
  }
  const sheet = w.options.sheet ?? w.sheetNames[0];
  return (
    <div className="progress-view" data-testid="read-progress">
      <div className="row">
        <strong>{w.pickedFile?.name}</strong>
        {sheet && <span className="muted">Sheet: {sheet}</span>}
        <span className="spacer" />
        <span className="muted">{formatClock(elapsed)}</span>
      </div>
      <div>{label}</div>
      {/* The indeterminate pulse steps with the elapsed-time clock instead of a running animation:
          a large import's minutes of repainting would take processor time from the import itself. */}
      <div
        className={`bar${percent === null ? (Math.floor(elapsed / 500) % 2 === 0 ? " pulse-on" : " pulse-off") : ""}`}
      >
        <div style={{ width: percent === null ? "100%" : `${percent}%` }} />
      </div>
      {extra && <div className="muted">{extra}</div>}
    </div>
  );
}

function FormatStep() {
  const w = useWizard();
  if (!w.pickedFile) return <div className="muted">Choose a file first.</div>;
  const ext = extensionOf(w.pickedFile.path);
  const workbook = WORKBOOK_EXTENSIONS.includes(ext);
  return (
    <div className="wizard-pane">
      <div>
        Detected format: <strong>{workbook ? "XLSX" : ext === "txt" ? "TXT" : "CSV"}</strong>
      </div>
      {workbook ? (
        <Labeled label="Sheet">
          {w.sheetNames.length > 0 ? (
            <select
              className="input"
              aria-label="Sheet"
              value={w.options.sheet ?? w.sheetNames[0]}
              onChange={(e) => w.chooseSheet(e.target.value)}
            >
              {w.sheetNames.map((n) => (
                <option key={n}>{n}</option>
              ))}
            </select>
          ) : (
            <input
              className="input"
              aria-label="Sheet"
              placeholder="First sheet"
              value={w.options.sheet ?? ""}
              onChange={(e) => w.set({ options: { ...w.options, sheet: e.target.value || undefined } })}
              onBlur={() => w.chooseSheet(w.options.sheet)}
            />
          )}
        </Labeled>
      ) : null}
      <ReadingOptions workbook={workbook} />
      <ReadStatus />
      {w.staged?.read_as && !w.staging && <ReadAsLine readAs={w.staged.read_as} workbook={workbook} />}
    </div>
  );
}

const DELIMITERS = [
  { value: ",", label: "Comma (,)" },
  { value: ";", label: "Semicolon (;)" },
  { value: "\t", label: "Tab" },
  { value: "|", label: "Pipe (|)" },
];
const delimiterLabel = (value: string) => DELIMITERS.find((d) => d.value === value)?.label ?? `“${value}”`;

/** The reading options; each change reads the file again with them. Unset ones are detected. */
function ReadingOptions({ workbook }: { workbook: boolean }) {
  const w = useWizard();
  const o = w.options;
  const choose = (change: Partial<Options>) => w.chooseOptions(change);
  return (
    <div className="reading-options" data-testid="reading-options">
      {workbook ? (
        <Labeled label="Named range">
          <span className="muted">Not read: the whole sheet is imported.</span>
        </Labeled>
      ) : (
        <>
          <Labeled label="Delimiter">
            <select
              className="input"
              aria-label="Delimiter"
              value={o.delimiter}
              onChange={(e) => choose({ delimiter: e.target.value })}
            >
              <option value="">Detect</option>
              {DELIMITERS.map((d) => (
                <option key={d.label} value={d.value}>
                  {d.label}
                </option>
              ))}
            </select>
          </Labeled>
          <Labeled label="Decimal separator">
            <select
              className="input"
              aria-label="Decimal separator"
              value={o.decimalSeparator}
              onChange={(e) => choose({ decimalSeparator: e.target.value === "," ? "," : "." })}
            >
              <option value=".">Point (1,234.56)</option>
              <option value=",">Comma (1.234,56)</option>
            </select>
          </Labeled>
          <Labeled label="Quote character">
            <input
              className="input"
              aria-label="Quote character"
              placeholder="Detect"
              maxLength={1}
              value={o.quoteChar}
              onChange={(e) => choose({ quoteChar: e.target.value })}
            />
          </Labeled>
          <Labeled label="Encoding">
            <select
              className="input"
              aria-label="Encoding"
              value={o.encoding}
              onChange={(e) => choose({ encoding: e.target.value })}
            >
              <option value="">Detect</option>
              {ENCODINGS.map((e) => (
                <option key={e.value} value={e.value}>
                  {e.label}
                </option>
              ))}
            </select>
          </Labeled>
        </>
      )}
      <Labeled label="Skip rows">
        <input
          className="input"
          aria-label="Skip rows"
          type="number"
          min={0}
          placeholder="Detect"
          value={o.skipRows ?? ""}
          onChange={(e) => {
            const n = Number.parseInt(e.target.value, 10);
            choose({ skipRows: e.target.value === "" || Number.isNaN(n) ? null : Math.max(0, n) });
          }}
        />
      </Labeled>
      <label className="row">
        <input
          type="checkbox"
          checked={o.firstRowIsHeader}
          onChange={(e) => choose({ firstRowIsHeader: e.target.checked })}
        />{" "}
        Use first row as field names
      </label>
      <Labeled label="Detect type and length based on">
        <select
          className="input"
          aria-label="Detect type and length based on"
          value={String(o.sampleRows)}
          onChange={(e) => {
            const v = e.target.value;
            choose({ sampleRows: v === "100" ? 100 : v === "1000" ? 1000 : v === "all" ? "all" : "sample" });
          }}
        >
          <option value="sample">A sample of 50,000 rows</option>
          <option value="100">First 100 rows</option>
          <option value="1000">First 1,000 rows</option>
          <option value="all">{workbook ? "Entire sheet" : "Entire file (first 100,000 rows)"}</option>
        </select>
      </Labeled>
    </div>
  );
}

/** What the back end made of the file: the options given and what it detected for the rest. */
function ReadAsLine({ readAs, workbook }: { readAs: ReadAs; workbook: boolean }) {
  const parts: string[] = [];
  if (!workbook) {
    parts.push(readAs.delimiter ? `delimiter ${delimiterLabel(readAs.delimiter)}` : "one column");
    parts.push(readAs.quote ? `quote ${readAs.quote}` : "no quote character");
    parts.push(`encoding ${encodingLabel(readAs.encoding)}`);
    parts.push(readAs.decimal_separator === "," ? "decimal comma" : "decimal point");
  }
  parts.push(readAs.skip_rows === 1 ? "1 row skipped" : `${readAs.skip_rows} rows skipped`);
  parts.push(readAs.header ? "field names from the first row" : "no row of field names");
  return (
    <div className="muted" data-testid="read-as">
      Read with {parts.join(", ")}.
    </div>
  );
}

function FieldsStep() {
  const w = useWizard();
  const [selected, setSelected] = useState<string | null>(null);
  const field = w.fields.find((f) => f.name === selected) ?? w.fields[0];
  const warnings = fieldWarnings(w.fields, w.excludedFields, w.checks, w.staged);
  if (!field) return <div className="muted">No fields yet.</div>;
  const ignored = w.excludedFields.includes(field.name);
  const sample = w.sampleRows[0]?.[field.name] ?? null;
  const isDate = field.type === "date" || field.type === "datetime";
  let parsed: ReactNode = null;
  if (isDate && sample !== null) {
    const d = parseDateWithFormat(sample, field.format.dateFormat ?? DATE_FORMAT_CHOICES[0].value);
    parsed = d ? ` → ${d.toISOString().slice(0, 10)}` : <mark> → Doesn't match this format</mark>;
  }
  return (
    <div className="wizard-pane">
      {warnings.length > 0 && (
        <ul className="warnings" data-testid="field-warnings">
          {warnings.map((t) => (
            <li key={t}>
              <AlertTriangle size={13} aria-hidden /> {t}
            </li>
          ))}
        </ul>
      )}
      <div className="field-props" data-testid="field-properties">
        <strong>Field properties</strong>
        <label className="row">
          <input
            type="checkbox"
            checked={ignored}
            onChange={(e) => w.toggleExcluded(field.name, e.target.checked)}
          />{" "}
          Ignore this field
        </label>
        <Labeled label="Name">
          <input className="input" aria-label="Name" value={field.name} readOnly />
        </Labeled>
        <Labeled label="Type">
          <select
            className="input"
            aria-label="Type"
            value={field.type}
            disabled={ignored}
            onChange={(e) => w.updateField(field.name, { type: e.target.value as ColumnType })}
          >
            {COLUMN_TYPES.map((t) => (
              <option key={t} value={t}>
                {TYPE_LABELS[t]}
              </option>
            ))}
          </select>
        </Labeled>
        <Labeled label="Column title">
          <input
            className="input"
            aria-label="Column title"
            value={field.label}
            disabled={ignored}
            onChange={(e) => w.updateField(field.name, { label: e.target.value })}
          />
        </Labeled>
        <label className="row">
          <input
            type="checkbox"
            checked={field.nullable}
            disabled={ignored}
            onChange={(e) => w.updateField(field.name, { nullable: e.target.checked })}
          />{" "}
          Nullable
        </label>
        {isDate && (
          <Labeled label="Date format">
            <select
              className="input"
              aria-label="Date format"
              value={field.format.dateFormat ?? DATE_FORMAT_CHOICES[0].value}
              onChange={(e) => w.updateField(field.name, { format: { dateFormat: e.target.value } })}
            >
              {DATE_FORMAT_CHOICES.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
          </Labeled>
        )}
        <div>
          <span className="field-label">Sample value</span>{" "}
          <span data-testid="sample-value">
            {sample ?? ""}
            {parsed}
          </span>
        </div>
      </div>
      <p className="muted">Click a column heading to select that field.</p>
      <div className="preview-scroll">
        <table className="preview-table">
          <thead>
            <tr>
              <th>#</th>
              {w.fields.map((f) => (
                <th
                  key={f.id}
                  title={`${f.name} · ${f.type}`}
                  className={`${f.name === field.name ? "selected" : ""}${w.excludedFields.includes(f.name) ? " dim" : ""}`}
                  onClick={() => setSelected(f.name)}
                >
                  {f.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {w.sampleRows.map((r, i) => (
              <tr key={i}>
                <td>{i + 1}</td>
                {w.fields.map((f) => (
                  <td
                    key={f.id}
                    className={`${isNumericType(f.type) ? "num" : ""}${w.excludedFields.includes(f.name) ? " dim" : ""}`}
                  >
                    {r[f.name] ?? ""}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

function DestinationStep({ choices }: { choices: { id: string; name: string }[] }) {
  const w = useWizard();
  return (
    <div className="wizard-pane">
      <DestinationForm
        value={w}
        onChange={(change) => w.set(change)}
        choices={choices}
        showErrors={w.stepError !== null}
        folderError="Choose the folder to import into."
      />
    </div>
  );
}

function ImportStep({ choices, onClose }: { choices: { id: string; name: string }[]; onClose: () => void }) {
  const w = useWizard();
  if (w.committing) return <ProgressView creating />;
  if (w.stepError) {
    return (
      <div className="wizard-pane" data-testid="import-failed">
        <strong>Import failed</strong>
        <div role="alert">{w.stepError}</div>
        <button type="button" className="btn" onClick={() => void w.commit()}>
          Try again
        </button>
      </div>
    );
  }
  if (w.createdTable) {
    const created = w.createdTable;
    return (
      <div className="wizard-pane" data-testid="import-done">
        <Check size={22} aria-hidden />
        <strong>Imported “{created.name}”</strong>
        <div>{formatInteger(w.rowsInserted ?? 0)} rows inserted</div>
        <div className="muted">
          {w.readSeconds !== null ? `Read in ${w.readSeconds.toFixed(1)} s, table` : "Table"} created in{" "}
          {(w.commitSeconds ?? 0).toFixed(1)} s
        </div>
        {w.blanked.map((b) => (
          <div key={b.column} className="muted" data-testid="blanked-note">
            {blankedNote(b)}
          </div>
        ))}
        <button
          type="button"
          className="btn primary"
          onClick={() => {
            openTabAndGoToWorkspace({ kind: "table", table: created.table, title: created.name });
            onClose();
          }}
        >
          Open table
        </button>
      </div>
    );
  }
  const folder = choices.find((c) => c.id === w.folderId)?.name ?? w.folderId;
  return (
    <div className="wizard-pane">
      <div>File: {w.pickedFile?.name}</div>
      <div>Table: {w.tableName.trim()}</div>
      <div>Folder: {folder}</div>
      <div>Fields: {w.fields.filter((f) => !w.excludedFields.includes(f.name)).length}</div>
      <button type="button" className="btn primary" onClick={() => void w.commit()}>
        Start import
      </button>
    </div>
  );
}
