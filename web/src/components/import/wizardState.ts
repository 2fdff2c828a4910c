// The import wizard's state and the staged-import calls behind it. A newer read or check always
// wins: each read and each field check carries a number, and an answer whose number is no longer
// the newest is dropped.
import { useJobsStore } from "../../domain/stores/jobs";
import { create } from "zustand";
import { type ColumnType, columnTypeToKind, kindToColumnType } from "../../domain/columns";
import { DATE_FORMATS, fromStrftime, toStrftime } from "../../domain/dates";
import { splitTags } from "../../domain/format";
import {
  type ColumnCheckDto,
  desktopApi,
  desktopEvents,
  type StagedImportDto,
} from "../../domain/ipc/client";
import { userMessage } from "../../domain/ipc/errors";
import { parseFolderId, type TableRef, tableRef } from "../../domain/ipc/ids";

export const STEPS = [
  { id: "source", label: "Source" },
  { id: "format", label: "Format" },
  { id: "fields", label: "Fields" },
  { id: "destination", label: "Destination" },
  { id: "import", label: "Import" },
] as const;

export const WORKBOOK_EXTENSIONS = ["xlsx", "xlsm", "xlsb", "xls", "ods"];
export const FILE_EXTENSIONS = ["xlsx", "xlsm", "xlsb", "xls", "ods", "csv", "tsv", "txt"];

// The parts of the staging replies the wizard reads.
type StagedColumnDto = StagedImportDto["columns"][number];
export type StagedColumn = Pick<
  StagedColumnDto,
  "source" | "suggested_name" | "suggested_kind" | "suggested_format"
> &
  Partial<Pick<StagedColumnDto, "excel_error_count" | "original_name">>;
/** How the back end read the file: the options given and what it detected for the others. */
export type ReadAs = StagedImportDto["read_as"];
export type StagedImport = Pick<StagedImportDto, "staging_id" | "row_count"> & {
  columns: StagedColumn[];
  read_as?: ReadAs;
};
export type ColumnCheck = Partial<
  Pick<ColumnCheckDto, "invalid_count" | "examples" | "rounded_count" | "leading_zero_count" | "sample_rows">
>;
export interface WizardField {
  id: string;
  name: string;
  label: string;
  type: ColumnType;
  nullable: boolean;
  position: number;
  source: string;
  suggestedFormat: string | null;
  format: { dateFormat?: string };
  /** The name the file gave the field, when the table cannot take it as it is. */
  renamedFrom?: string;
}

export const fileNameOf = (path: string) => path.split(/[/\\]/).pop() ?? path;
export const extensionOf = (path: string) => {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
};
export const withoutExtension = (name: string) =>
  name.lastIndexOf(".") > 0 ? name.slice(0, name.lastIndexOf(".")) : name;
const isWorkbook = (path: string) => WORKBOOK_EXTENSIONS.includes(extensionOf(path));

/**
 * The table's column names: each field keeps the name the file gives it, except where the table
 * cannot take it. "rowid" names the record number, two names may not differ only in case, and a
 * name cannot be empty; those get "_2", "_3" … or "col_" and the position, and say so.
 */
export function importNames(labels: string[]): { name: string; renamedFrom?: string }[] {
  const taken = new Set<string>(["rowid"]);
  return labels.map((raw, i) => {
    const base = raw.trim() === "" ? `col_${i + 1}` : raw.trim();
    let name = base;
    for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${base}_${n}`;
    taken.add(name.toLowerCase());
    return name === raw ? { name } : { name, renamedFrom: raw };
  });
}

export function buildFields(staged: StagedImport): WizardField[] {
  const names = importNames(staged.columns.map((c) => c.suggested_name));
  return staged.columns.map((c, i) => {
    const type = kindToColumnType(c.suggested_kind);
    const field: WizardField = {
      id: `staged_${staged.staging_id}_${i}`,
      name: names[i].name,
      label: c.suggested_name,
      type,
      nullable: true,
      position: i,
      source: c.source,
      suggestedFormat: c.suggested_format,
      format: {},
    };
    const renamedFrom = c.original_name ?? names[i].renamedFrom;
    if (renamedFrom !== undefined) field.renamedFrom = renamedFrom;
    if (c.suggested_format) field.format.dateFormat = fromStrftime(c.suggested_format);
    return field;
  });
}

/** The engine pattern sent for a date field: the suggestion unless the user picked another format. */
export function formatForField(
  field: Pick<WizardField, "type" | "suggestedFormat" | "format">,
): string | null {
  if (field.type !== "date" && field.type !== "datetime") return null;
  const s = field.suggestedFormat;
  const d = field.format.dateFormat;
  if (!d || (s && fromStrftime(s) === d)) return s ?? (d ? toStrftime(d) : null);
  let time = "";
  if (field.type === "datetime" && s) {
    const at = s.search(/ %H/);
    if (at >= 0) time = s.slice(at);
  }
  return toStrftime(d) + time;
}

const grouped = (n: number) => n.toLocaleString("en-GB");

export function fieldWarnings(
  fields: WizardField[],
  excluded: string[],
  checks: Record<string, ColumnCheck>,
  staged: StagedImport | null,
): string[] {
  const out: string[] = [];
  for (const f of fields) {
    if (excluded.includes(f.name)) continue;
    if (f.renamedFrom !== undefined) {
      out.push(
        f.renamedFrom.trim() === ""
          ? `Field ${f.position + 1} has no name and is imported as ${f.name}.`
          : `Field ${f.renamedFrom} is imported as ${f.name}.`,
      );
    }
    const c = checks[f.name];
    if (c) {
      const r = typeof c.sample_rows === "number" ? ` in the first ${grouped(c.sample_rows)} rows` : "";
      const invalid = c.invalid_count ?? 0;
      if (invalid > 0) {
        const examples = (c.examples ?? []).slice(0, 3).map((e) => `"${String(e)}"`);
        out.push(
          `${f.name}: ${grouped(invalid)} ${invalid === 1 ? "value" : "values"}${r} won't convert and will be blank` +
            (examples.length ? ` (e.g. ${examples.join(", ")})` : "") +
            "." +
            (r ? " The exact count is shown after import." : ""),
        );
      }
      if ((c.rounded_count ?? 0) > 0)
        out.push(`${f.name}: ${grouped(c.rounded_count!)} values${r} will be rounded to 2 decimals.`);
      if ((c.leading_zero_count ?? 0) > 0) {
        out.push(
          `${f.name}: ${grouped(c.leading_zero_count!)} codes like "00123"${r} would lose their leading zeros. Keep the column as Text to preserve them.`,
        );
      }
    }
    const column = staged?.columns.find((s) => s.suggested_name === f.label);
    if (column?.excel_error_count)
      out.push(
        `${f.name}: ${grouped(column.excel_error_count)} Excel error cells (#N/A, #DIV/0!, …) will be blank.`,
      );
  }
  return out;
}

export function blankedNote(b: { column: string; count: number }): string {
  const one = b.count === 1;
  return `${b.column}: ${grouped(b.count)} ${one ? "value" : "values"} couldn't be converted and ${one ? "is" : "are"} blank.`;
}

/** The reading options; an empty text or a null stands for what the back end detects. */
export interface Options {
  sheet?: string;
  namedRange: string;
  delimiter: string;
  quoteChar: string;
  encoding: string;
  skipRows: number | null;
  firstRowIsHeader: boolean;
  decimalSeparator: "." | ",";
  sampleRows: "sample" | 100 | 1000 | "all";
}

export const ENCODINGS = [
  { value: "utf-8", label: "UTF-8" },
  { value: "utf-16", label: "UTF-16" },
  { value: "windows-1252", label: "Windows-1252" },
  { value: "iso-8859-1", label: "ISO-8859-1 (Latin-1)" },
];
export const encodingLabel = (value: string | null | undefined) =>
  ENCODINGS.find((e) => e.value === value)?.label ?? value ?? "";

/** The options as "stage_import" takes them: only those the user set. */
export function readOptions(o: Options, workbook: boolean): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!workbook) {
    if (o.delimiter) out.delimiter = o.delimiter;
    if (o.quoteChar) out.quote = o.quoteChar;
    if (o.encoding) out.encoding = o.encoding;
    if (o.decimalSeparator === ",") out.decimal_separator = ",";
  }
  if (o.skipRows !== null) out.skip_rows = o.skipRows;
  if (!o.firstRowIsHeader) out.header = false;
  if (o.sampleRows !== "sample") out.detect_rows = o.sampleRows === "all" ? 0 : o.sampleRows;
  return out;
}

/** The encoding the back end names for a file that is not UTF-8 ("… it looks like Windows-1252 …"). */
export function suggestedEncodingOf(message: string): string | null {
  const m = /not UTF-8 text; it looks like ([A-Za-z0-9-]+)/.exec(message);
  if (!m) return null;
  return ENCODINGS.find((e) => e.label.split(" ")[0].toLowerCase() === m[1].toLowerCase())?.value ?? null;
}

interface Progress {
  done: number;
  total: number;
}

export interface WizardState {
  requestFolderId: string | null;
  workspaceId: string | null;
  stepIndex: number;
  furthest: number;
  pickedFile: { path: string; name: string } | null;
  sheetNames: string[];
  options: Options;
  staged: (StagedImport & { key: string }) | null;
  fields: WizardField[];
  excludedFields: string[];
  checks: Record<string, ColumnCheck>;
  sampleRows: Record<string, string | null>[];
  tableName: string;
  folderId: string;
  description: string;
  tags: string;
  staging: boolean;
  progress: Progress | null;
  readStartedAt: number | null;
  waitingForRead: boolean;
  cancelled: boolean;
  readSeconds: number | null;
  commitStartedAt: number | null;
  committing: boolean;
  commitSeconds: number | null;
  createdTable: { table: TableRef; name: string } | null;
  rowsInserted: number | null;
  blanked: { column: string; count: number }[];
  stepError: string | null;
  /** The encoding the back end suggests for a file that is not UTF-8, until the user reads it so. */
  suggestedEncoding: string | null;
}

const INITIAL_OPTIONS: Options = {
  namedRange: "",
  delimiter: "",
  quoteChar: "",
  encoding: "",
  skipRows: null,
  firstRowIsHeader: true,
  decimalSeparator: ".",
  sampleRows: "sample",
};

function initial(folderId: string | null, workspaceId: string | null): WizardState {
  return {
    requestFolderId: folderId,
    workspaceId,
    stepIndex: 0,
    furthest: 0,
    pickedFile: null,
    sheetNames: [],
    options: INITIAL_OPTIONS,
    staged: null,
    fields: [],
    excludedFields: [],
    checks: {},
    sampleRows: [],
    tableName: "",
    folderId: folderId ?? "",
    description: "",
    tags: "",
    staging: false,
    progress: null,
    readStartedAt: null,
    waitingForRead: false,
    cancelled: false,
    readSeconds: null,
    commitStartedAt: null,
    committing: false,
    commitSeconds: null,
    createdTable: null,
    rowsInserted: null,
    blanked: [],
    stepError: null,
    suggestedEncoding: null,
  };
}

// Outside the state: counters and timers that only decide which answers still count.
let readNumber = 0;
let inFlight: { number: number; key: string; done: Promise<boolean> } | null = null;
const checkNumbers = new Map<string, number>();
const checkTimers = new Map<string, ReturnType<typeof setTimeout>>();

export interface WizardActions {
  reset(folderId: string | null, workspaceId: string | null): void;
  set(change: Partial<WizardState>): void;
  selectPath(path: string): Promise<void>;
  stage(path: string, sheet: string | undefined): Promise<boolean>;
  chooseSheet(sheet: string | undefined): void;
  /** Changes reading options and reads the file again with them. */
  chooseOptions(change: Partial<Options>): void;
  cancelRead(): void;
  updateField(name: string, change: Partial<WizardField>): void;
  toggleExcluded(name: string, excluded: boolean): void;
  checkField(name: string): Promise<void>;
  commit(): Promise<void>;
  forward(): Promise<void>;
  back(): void;
  goTo(index: number): void;
}

export type Wizard = WizardState & WizardActions;

export const useWizard = create<Wizard>()((set, get) => {
  const discardStaged = () => {
    const { staged, workspaceId } = get();
    if (staged && workspaceId) void desktopApi.discardImport(workspaceId, staged.staging_id).catch(() => {});
    set({ staged: null });
  };
  const abandonRead = () => {
    readNumber += 1;
    if (inFlight) {
      void desktopApi.cancelImport().catch(() => {});
      inFlight = null;
    }
    set({ staging: false, progress: null, readStartedAt: null, waitingForRead: false });
  };
  const clearTimers = () => {
    for (const t of checkTimers.values()) clearTimeout(t);
    checkTimers.clear();
    checkNumbers.clear();
  };

  return {
    ...initial(null, null),

    reset(folderId, workspaceId) {
      abandonRead();
      discardStaged();
      clearTimers();
      set(initial(folderId, workspaceId));
    },

    set: (change) => set(change),

    async selectPath(path) {
      abandonRead();
      discardStaged();
      const name = fileNameOf(path);
      set({
        pickedFile: { path, name },
        tableName: withoutExtension(name),
        fields: [],
        sampleRows: [],
        checks: {},
        excludedFields: [],
        stepError: null,
        createdTable: null,
        rowsInserted: null,
        blanked: [],
        readSeconds: null,
        commitSeconds: null,
        cancelled: false,
        sheetNames: [],
        suggestedEncoding: null,
        options: { ...INITIAL_OPTIONS },
      });
      const ext = extensionOf(path);
      if (!FILE_EXTENSIONS.includes(ext)) {
        set({ stepError: `.${ext} files can't be imported. Choose an Excel, ODS, CSV, TSV or TXT file.` });
        return;
      }
      if (isWorkbook(path)) {
        try {
          const names = await desktopApi.listSheets(path);
          if (get().pickedFile?.path !== path) return;
          set({ sheetNames: names });
        } catch (e) {
          set({ sheetNames: [], stepError: userMessage(e) });
          return;
        }
      }
      void get().stage(path, undefined);
    },

    stage(path, sheet) {
      const options = readOptions(get().options, isWorkbook(path));
      const key = `${path}\u0001${sheet ?? ""}\u0001${JSON.stringify(options)}`;
      if (get().staged?.key === key) return Promise.resolve(true);
      if (inFlight?.key === key) return inFlight.done;
      const workspaceId = get().workspaceId;
      if (!workspaceId) {
        set({ stepError: "No active workspace — reopen the app and try again." });
        return Promise.resolve(false);
      }
      const previous = inFlight;
      if (previous) void desktopApi.cancelImport().catch(() => {});
      const number = ++readNumber;
      const current = () => number === readNumber;
      const done = (async (): Promise<boolean> => {
        const started = Date.now();
        set({
          staging: true,
          progress: null,
          cancelled: false,
          stepError: null,
          readStartedAt: started,
          fields: [],
          sampleRows: [],
        });
        discardStaged();
        if (previous) await previous.done.catch(() => false);
        if (!current()) return false;
        // The read is a job of the window: the jobs indicator shows its progress and can cancel it.
        const jobs = useJobsStore.getState();
        const job = jobs.start(`Reading ${path.split(/[\\/]/).pop() ?? path}`, () => {
          void desktopApi.cancelImport().catch(() => {});
        });
        const unlisten = await desktopEvents.onImportProgress((p) => {
          if (current()) set({ progress: { done: p.done, total: p.total } });
          jobs.setProgress(job, {
            processed: p.done,
            total: p.total,
            percent: p.total > 0 ? Math.round((p.done / p.total) * 100) : undefined,
          });
        });
        const stop = () => {
          unlisten();
          jobs.finish(job);
        };
        try {
          const staged = await desktopApi.stageImport(workspaceId, path, sheet ?? null, options);
          if (!current()) {
            void desktopApi.discardImport(workspaceId, staged.staging_id).catch(() => {});
            return false;
          }
          const fields = buildFields(staged);
          set({
            staged: { ...staged, key },
            fields,
            excludedFields: [],
            checks: {},
            suggestedEncoding: null,
          });
          clearTimers();
          const preview = await desktopApi.previewImport(workspaceId, staged.staging_id, 50);
          if (!current()) return false;
          const bySource = new Map(fields.map((f) => [f.source, f.name]));
          const rows = preview.rows.map((r) =>
            Object.fromEntries(preview.columns.map((c, i) => [bySource.get(c) ?? c, r[i] ?? null])),
          );
          set({ sampleRows: rows, readSeconds: (Date.now() - started) / 1000 });
          for (const f of fields) if (f.type !== "string") void get().checkField(f.name);
          return true;
        } catch (e) {
          if (current()) {
            const message = userMessage(e);
            const encoding = suggestedEncodingOf(message);
            if (encoding) {
              // Said in one sentence with the encoding chosen for the user to confirm, not as a failure.
              set((s) => ({ suggestedEncoding: encoding, options: { ...s.options, encoding } }));
            } else if (/cancel/i.test(message)) set({ cancelled: true });
            else set({ stepError: message });
          }
          return false;
        } finally {
          stop();
          if (inFlight?.number === number) {
            inFlight = null;
            set({ staging: false, progress: null, readStartedAt: null });
          }
        }
      })();
      inFlight = { number, key, done };
      return done;
    },

    chooseSheet(sheet) {
      const s = get();
      const first = s.sheetNames[0];
      const stored = sheet === undefined || sheet === first ? undefined : sheet;
      set({ options: { ...s.options, sheet: stored } });
      if (s.pickedFile) void get().stage(s.pickedFile.path, stored);
    },

    chooseOptions(change) {
      const s = get();
      set({ options: { ...s.options, ...change } });
      if (s.pickedFile) void get().stage(s.pickedFile.path, s.options.sheet);
    },

    cancelRead() {
      if (!inFlight) return;
      void desktopApi.cancelImport().catch(() => {});
    },

    updateField(name, change) {
      set((s) => ({
        fields: s.fields.map((f) =>
          f.name === name ? { ...f, ...change, format: { ...f.format, ...change.format } } : f,
        ),
      }));
      if (change.type !== undefined || change.format !== undefined) {
        const old = checkTimers.get(name);
        if (old) clearTimeout(old);
        checkTimers.set(
          name,
          setTimeout(() => {
            checkTimers.delete(name);
            void get().checkField(name);
          }, 300),
        );
      }
    },

    toggleExcluded(name, excluded) {
      set((s) => ({
        excludedFields: excluded
          ? [...new Set([...s.excludedFields, name])]
          : s.excludedFields.filter((n) => n !== name),
      }));
    },

    async checkField(name) {
      const { fields, staged, workspaceId } = get();
      const field = fields.find((f) => f.name === name);
      if (!field || !staged || !workspaceId) return;
      const number = (checkNumbers.get(name) ?? 0) + 1;
      checkNumbers.set(name, number);
      if (field.type === "string") {
        set((s) => {
          const { [name]: _dropped, ...checks } = s.checks;
          return { checks };
        });
        return;
      }
      try {
        const check: ColumnCheck = await desktopApi.checkImportColumn(
          workspaceId,
          staged.staging_id,
          field.source,
          columnTypeToKind(field.type),
          formatForField(field),
        );
        if (checkNumbers.get(name) !== number || get().staged?.staging_id !== staged.staging_id) return;
        set((s) => ({ checks: { ...s.checks, [name]: check } }));
      } catch {
        // A check that fails only leaves its warning out; the commit reports real failures.
      }
    },

    async commit() {
      const s = get();
      if (!s.pickedFile || !s.staged) {
        set({ stepError: "Choose a file and preview its fields first." });
        return;
      }
      const started = Date.now();
      set({ stepError: null, committing: true, commitStartedAt: started });
      try {
        const scope = parseFolderId(s.folderId);
        const name = s.tableName.trim();
        const reply = await desktopApi.commitImport(scope, {
          staging_id: s.staged.staging_id,
          table_name: name,
          columns: s.fields.map((f) => ({
            source: f.source,
            name: f.name,
            kind: columnTypeToKind(f.type),
            format: formatForField(f),
            include: !s.excludedFields.includes(f.name),
          })),
          source_file: s.pickedFile.path,
          original_name: name,
          description: s.description.trim() === "" ? null : s.description.trim(),
        });
        // The staged rows now belong to the new table: nothing is left to discard.
        set({ staged: null });
        const info = await desktopApi.tableInfo(scope, reply.table);
        const tags = splitTags(s.tags);
        if (tags.length > 0) await desktopApi.updateTable(scope, info.id, { tags });
        set({
          createdTable: { table: tableRef(scope, info.id), name: info.name },
          rowsInserted: reply.row_count,
          blanked: reply.blanked ?? [],
          commitSeconds: (Date.now() - started) / 1000,
        });
      } catch (e) {
        set({ stepError: userMessage(e) });
      } finally {
        set({ committing: false, commitStartedAt: null });
      }
    },

    async forward() {
      const s = get();
      set({ stepError: null });
      const step = STEPS[s.stepIndex].id;
      // A press that waited for a read moves on from the step it was pressed on, once.
      const from = s.stepIndex;
      const advance = () => {
        if (get().stepIndex !== from) return;
        const next = Math.min(from + 1, STEPS.length - 1);
        set({ stepIndex: next, furthest: Math.max(get().furthest, next) });
      };
      if (step === "source" || step === "format") {
        if (!s.pickedFile) {
          set({ stepError: "Choose a file first." });
          return;
        }
        if (step === "source") return advance();
        set({ waitingForRead: true });
        const ok = await get().stage(s.pickedFile.path, s.options.sheet);
        set({ waitingForRead: false });
        if (ok && get().staged) advance();
        return;
      }
      if (step === "fields") {
        if (s.fields.every((f) => s.excludedFields.includes(f.name))) {
          set({ stepError: "Include at least one field." });
          return;
        }
        return advance();
      }
      if (step === "destination") {
        if (s.tableName.trim() === "") {
          set({ stepError: "Enter a table name." });
          return;
        }
        if (!s.folderId) {
          set({ stepError: "Choose a destination folder." });
          return;
        }
        return advance();
      }
    },

    back() {
      set((s) => ({ stepError: null, stepIndex: Math.max(0, s.stepIndex - 1) }));
    },

    goTo(index) {
      if (index <= get().furthest) set({ stepIndex: index, stepError: null });
    },
  };
});

export const DATE_FORMAT_CHOICES = DATE_FORMATS.map((f) => ({
  value: f.format,
  label: `${f.format} (${f.example})`,
}));
