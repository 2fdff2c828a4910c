// The command runner: turns a script of command-language lines into "run_command" calls, one line
// at a time, keeping track of the current table between lines.
import { COMMAND_STARTS } from "./commandWords";
import { formatNumberText } from "./format";
import {
  desktopApi,
  desktopEvents,
  type FolderTreeDto,
  type RunReplyDto,
  withOperationId,
} from "./ipc/client";
import { aborted, ApiError, isApiError } from "./ipc/errors";
import {
  folderKeyOf,
  isSessionResultName,
  sameFolder,
  type Scope,
  scopeOf,
  type TableRef,
  tableRef,
} from "./ipc/ids";
import { titleCase } from "./columns";

/** The words that begin a script line of their own: the language's commands, and COMMENT. */
export const COMMAND_WORDS: ReadonlySet<string> = new Set([...COMMAND_STARTS, "COMMENT"]);

export interface ScriptLine {
  line: number;
  text: string;
}

const isComment = (t: string) => t.startsWith("!") || t.startsWith("//");
const firstWord = (t: string) => (t.split(/\s/, 1)[0] ?? "").toUpperCase();
const OPENS_BLOCK = /^DEFINE\s+FIELD\b.*\bCOMPUTED\b/i;

/** The script's commands; a DEFINE FIELD ... COMPUTED line carries its condition lines with it. */
export function splitScriptLines(text: string): ScriptLine[] {
  const out: ScriptLine[] = [];
  let block: ScriptLine | null = null;
  text.split(/\r?\n/).forEach((raw, i) => {
    const t = raw.trim();
    if (block && t !== "" && !isComment(t) && !COMMAND_WORDS.has(firstWord(t))) {
      block.text += ` ${t}`;
      return;
    }
    block = null;
    if (t === "") return;
    const line = { line: i + 1, text: t };
    out.push(line);
    if (OPENS_BLOCK.test(t)) block = line;
  });
  return out;
}

/** The lines to send: typographic quotes and spaces made plain, comments and a trailing ";" dropped. */
export function normalizeScriptLines(text: string): ScriptLine[] {
  return splitScriptLines(text).flatMap(({ line, text: t }) => {
    const plain = t
      .replace(/[\u201C\u201D\u201E\u201F]/g, '"')
      .replace(/[\u2018\u2019\u201A\u201B]/g, "'")
      .replace(/[\u00A0\u2007\u202F]/g, " ")
      .replace(/\uFEFF/g, "")
      .trim()
      .replace(/\s*;$/, "");
    if (plain === "" || /^COMMENT\b/i.test(plain) || isComment(plain)) return [];
    return [{ line, text: plain }];
  });
}

// The shortest name that fits, so a trailing PRIMARY/SECONDARY/FORMAT/INDEX/SKIP is not taken in.
// A quoted name stands for its quote character by two of it, as the language reads it.
const OPEN_LINE =
  /^OPEN\s+(?:"((?:[^"]|"")*)"|'((?:[^']|'')*)'|(.+?))(?:\s+(PRIMARY|SECONDARY|FORMAT|INDEX|SKIP)\b.*?)?\s*$/is;

export function parseOpenLine(text: string): { name: string; word?: string } | undefined {
  const m = OPEN_LINE.exec(text);
  if (!m) return undefined;
  const name =
    m[1] !== undefined
      ? m[1].replace(/""/g, '"')
      : m[2] !== undefined
        ? m[2].replace(/''/g, "'")
        : (m[3] ?? "");
  return { name: name.trim(), word: m[4]?.toUpperCase() };
}

/** Removes the first TO target of every line, leaving TO inside quoted or bracketed text alone. */
export function stripOutputTargets(text: string): string {
  return text
    .split("\n")
    .map((line) => {
      let quote: string | null = null;
      for (let i = 1; i < line.length; i++) {
        const c = line[i];
        if (quote) {
          if (c === quote) quote = null;
          continue;
        }
        if (c === '"' || c === "'") {
          quote = c;
          continue;
        }
        if (c === "[") {
          quote = "]";
          continue;
        }
        if (!/\s/.test(line[i - 1])) continue;
        const m = /^TO\s+("[^"]*"|'[^']*'|[^\s"']+)/i.exec(line.slice(i));
        if (m) return line.slice(0, i).trimEnd() + line.slice(i + m[0].length);
      }
      return line;
    })
    .join("\n");
}

export function dropOpenLines(text: string): string {
  return text
    .split("\n")
    .filter((l) => !/^\s*OPEN\b/i.test(l))
    .join("\n");
}

export interface ScalarItem {
  var: string;
  label?: string | null;
  value?: unknown;
}

/** A scalar's value as the grid would show it: numbers grouped, exact, a float's noise rounded off. */
export function scalarText(value: unknown): string {
  if (value === undefined || value === null) return "blank";
  return typeof value === "number" || typeof value === "string"
    ? formatNumberText(String(value))
    : String(value);
}

export function formatScalars(items: ScalarItem[]): string {
  return items.map((i) => `${i.label || i.var} = ${scalarText(i.value)}`).join(" · ");
}

export function prefixLineError(error: unknown, line: number, input: string): unknown {
  if (!isApiError(error)) return error;
  const e = error as ApiError;
  const details = typeof e.details === "object" && e.details !== null ? (e.details as object) : {};
  return new ApiError(e.status, e.code, `Line ${line}: ${e.message}`, { ...details, line, input });
}

export function commandErrorLocation(
  error: unknown,
): { line: number; input: string; start: number; end: number } | undefined {
  if (!isApiError(error)) return undefined;
  const d = (error as ApiError).details as
    { line?: unknown; input?: unknown; tessraSpan?: { start?: unknown; end?: unknown } } | undefined;
  if (!d || typeof d.line !== "number" || typeof d.input !== "string") return undefined;
  const start = typeof d.tessraSpan?.start === "number" ? d.tessraSpan.start : 0;
  const end = typeof d.tessraSpan?.end === "number" ? d.tessraSpan.end : 0;
  return { line: d.line, input: d.input, start, end };
}

// ---- the run ------------------------------------------------------------------------------------

export type CommandResponse = RunReplyDto;
export type TableOutcome = Extract<RunReplyDto["outcome"], { kind: "table" }>;
export type ScalarsOutcome = Extract<RunReplyDto["outcome"], { kind: "scalars" }>;

export interface RunStep {
  line: number;
  input: string;
  response: CommandResponse;
  chained: boolean;
  /** The folder the line ran in: a later OPEN may have moved the run to another folder. */
  scope: Scope;
}
export interface RunOutput {
  line: number;
  input: string;
  command: string;
  table: TableRef;
  name: string;
  permanent: boolean;
}
export interface CommandRunResult {
  scope: Scope | null;
  script: string;
  steps: RunStep[];
  outputs: RunOutput[];
  outputTable: TableRef | null;
  outputName: string | null;
  outputIsPermanent: boolean;
  scalars: ScalarItem[];
  /** The back end announced the last command sent ("tables-changed"): it wrote a table. */
  announced: boolean;
}

export interface RunRequest {
  text: string;
  workspaceId: string;
  /** The table the first line runs on, unless the script opens one. */
  table?: TableRef | null;
  mergeOutputs?: boolean;
  signal?: AbortSignal;
  onWaiting?: (waiting: boolean) => void;
}

interface Current {
  scope: Scope;
  table: string;
}

const folderKey = folderKeyOf;

const scopeOfFolder = (f: FolderTreeDto): Scope => ({ workspace_id: f.workspace_id, folder_id: f.id });

function treeFolders(nodes: FolderTreeDto[]): FolderTreeDto[] {
  return nodes.flatMap((n) => [n, ...treeFolders(n.children)]);
}

/**
 * The tables a typed name stands for: those whose stored name is the name, else those whose name as
 * the workspace tree shows it is (both ignoring case), so that what the user reads can be typed.
 */
export function tablesNamed<T extends { name: string }>(tables: readonly T[], name: string): T[] {
  const wanted = name.trim().toLowerCase();
  const stored = tables.filter((t) => t.name.toLowerCase() === wanted);
  if (stored.length > 0) return stored;
  return tables.filter((t) => titleCase(t.name).toLowerCase() === wanted);
}

function ambiguous(name: string, found: { table: string; folder: string }[]): ApiError {
  const list = found.map((f) => `'${f.table}' in '${f.folder}'`).join(" and ");
  return new ApiError(
    409,
    "CONFLICT",
    `OPEN: '${name}' matches more than one table (${list}). Rename one of them so that each name is unique.`,
  );
}

/**
 * The table an OPEN line names: in the current folder first, then anywhere in the workspace; a name
 * that stands for two tables at the same step is refused rather than guessed.
 */
export async function resolveOpenTarget(
  workspaceId: string,
  name: string,
  current: Scope | null,
): Promise<Current> {
  if (current && isSessionResultName(name)) return { scope: current, table: name };
  let tree: FolderTreeDto[] | undefined;
  const folders = async () => treeFolders((tree ??= await desktopApi.workspaceTree(workspaceId)));
  if (current) {
    const found = tablesNamed(await desktopApi.listTableInfos(current), name);
    if (found.length === 1) return { scope: current, table: found[0].id };
    if (found.length > 1) {
      const here = (await folders()).find((f) => sameFolder(scopeOfFolder(f), current));
      throw ambiguous(
        name,
        found.map((t) => ({ table: t.name, folder: here?.name ?? current.folder_id })),
      );
    }
  }
  const all = (await folders()).flatMap((f) =>
    f.tables.map((t) => ({ id: t.id, name: t.name, scope: scopeOfFolder(f), folder: f.name })),
  );
  const found = tablesNamed(all, name);
  if (found.length === 1) return { scope: found[0].scope, table: found[0].id };
  if (found.length > 1)
    throw ambiguous(
      name,
      found.map((t) => ({ table: t.name, folder: t.folder })),
    );
  throw new ApiError(404, "NOT_FOUND", `OPEN: no table named '${name}' in this workspace.`);
}

export async function onlyWorkspaceTable(workspaceId: string): Promise<Current | null> {
  const all = treeFolders(await desktopApi.workspaceTree(workspaceId)).flatMap((f) =>
    f.tables.map((t) => ({ scope: { workspace_id: f.workspace_id, folder_id: f.id }, table: t.id })),
  );
  return all.length === 1 ? all[0] : null;
}

// A folder keeps one command-language session: its PRIMARY and SECONDARY tables are shared by
// every run on it. Runs that touch the same folder therefore go one at a time, each holding all
// its folders for the whole run; folders are taken in sorted order so two runs never wait on
// each other in a circle.
const folderTails = new Map<string, Promise<void>>();

function holdFolders(keys: string[]): { ready: Promise<void>; release: () => void } {
  const releases: (() => void)[] = [];
  const waits: Promise<void>[] = [];
  for (const key of [...new Set(keys)].sort()) {
    const before = folderTails.get(key) ?? Promise.resolve();
    let release!: () => void;
    const mine = new Promise<void>((r) => (release = r));
    const tail = before.then(() => mine);
    folderTails.set(key, tail);
    void tail.then(() => {
      if (folderTails.get(key) === tail) folderTails.delete(key);
    });
    releases.push(release);
    waits.push(before);
  }
  return { ready: Promise.all(waits).then(() => undefined), release: () => releases.forEach((r) => r()) };
}

interface PlannedLine extends ScriptLine {
  open?: { target: Current; word?: string };
  failure?: unknown;
}

/**
 * Works out, before anything is sent, which table every OPEN line names and so which folders the
 * run will touch. Resolution only depends on the current folder, which only OPEN lines change.
 */
async function plan(req: RunRequest, lines: ScriptLine[], start: Current | null) {
  let current = start;
  const folders = new Set<string>(start ? [folderKey(start.scope)] : []);
  const planned: PlannedLine[] = [];
  let only: Current | null | undefined;
  for (const l of lines) {
    const open = parseOpenLine(l.text);
    if (!open) {
      if (!current) {
        only ??= await onlyWorkspaceTable(req.workspaceId);
        if (only) {
          current = only;
          folders.add(folderKey(only.scope));
        }
      }
      planned.push(l);
      continue;
    }
    try {
      const target = await resolveOpenTarget(req.workspaceId, open.name, current?.scope ?? null);
      if (open.word === "SECONDARY" && current && !sameFolder(target.scope, current.scope)) {
        throw new ApiError(
          422,
          "VALIDATION_FAILED",
          `OPEN: '${open.name}' is in another folder. The PRIMARY and SECONDARY tables must be in the same folder.`,
        );
      }
      folders.add(folderKey(target.scope));
      planned.push({ ...l, open: { target, word: open.word } });
      if (!(open.word === "SECONDARY" && current)) current = target;
    } catch (e) {
      planned.push({ ...l, failure: e });
      break;
    }
  }
  return { planned, folders: [...folders] };
}

function currentOf(ref: TableRef | null | undefined): Current | null {
  return ref ? { scope: scopeOf(ref), table: ref.id } : null;
}

async function runLines(req: RunRequest, opId: string | undefined): Promise<CommandRunResult> {
  const lines = normalizeScriptLines(req.text);
  if (lines.length === 0) {
    throw new ApiError(
      422,
      "VALIDATION_FAILED",
      "Type a command to run, for example: COUNT IF Amount > 1000",
    );
  }
  const checkAbort = () => {
    if (req.signal?.aborted) throw aborted("Cancelled");
  };
  let current = currentOf(req.table);
  const { planned, folders } = await plan(req, lines, current);
  checkAbort();
  const hold = holdFolders(folders);
  try {
    const abortWait = new Promise<never>((_, reject) => {
      if (req.signal?.aborted) reject(aborted("Cancelled"));
      req.signal?.addEventListener("abort", () => reject(aborted("Cancelled")), { once: true });
    });
    abortWait.catch(() => {});
    let waited = false;
    const waitTimer = setTimeout(() => {
      waited = true;
      req.onWaiting?.(true);
    }, 0);
    try {
      await Promise.race([hold.ready, abortWait]);
    } finally {
      clearTimeout(waitTimer);
    }
    if (waited) req.onWaiting?.(false);

    let announced = false;
    const send = async (scope: Scope, table: string, text: string) => {
      announced = false;
      const response = await desktopApi.runCommand(scope, table, text, null, opId);
      // The back end announces a command that wrote a table before it replies.
      announced = response.outcome.kind === "table" && response.outcome.permanent;
      return response;
    };
    const steps: RunStep[] = [];
    for (const l of planned) {
      checkAbort();
      try {
        if (l.failure) throw l.failure;
        if (l.open) {
          const { target, word } = l.open;
          const text = `OPEN "${target.table}"${word === "PRIMARY" || word === "SECONDARY" ? ` ${word}` : ""}`;
          await send(target.scope, target.table, text);
          if (!(word === "SECONDARY" && current)) current = target;
          continue;
        }
        if (!current) current = await onlyWorkspaceTable(req.workspaceId);
        if (!current) {
          throw new ApiError(
            422,
            "VALIDATION_FAILED",
            `Line ${l.line}: no table to run this on. Start the script with OPEN "<table name>", or open a table first.`,
            { line: l.line, input: l.text },
          );
        }
        const response = await send(current.scope, current.table, l.text);
        let chained = false;
        if (response.outcome.kind === "table" && /\bOPEN\s*$/i.test(l.text)) {
          current = { scope: current.scope, table: response.outcome.table };
          chained = true;
        }
        steps.push({ line: l.line, input: l.text, response, chained, scope: current.scope });
      } catch (e) {
        if (isApiError(e) && (e as ApiError).message.startsWith(`Line ${l.line}: `)) throw e;
        throw prefixLineError(e, l.line, l.text);
      }
    }
    checkAbort();
    if (!current) throw new ApiError(422, "VALIDATION_FAILED", "Open a table, then type a command.");

    let script = req.text;
    if (req.mergeOutputs) {
      const merged = steps.filter(
        (s) => !s.chained && s.response.outcome.kind === "table" && !s.response.outcome.permanent,
      );
      if (merged.length >= 2) {
        const names = merged.map((s) => `"${(s.response.outcome as TableOutcome).table}"`).join(", ");
        // The sets of one run may carry a column of one name with different types (a compare's
        // matched set has A's columns, its only-in-B set B's); ASCHAR unites those as text instead
        // of refusing the whole merge.
        const text = `APPEND ${names} ASCHAR`;
        const line = lines[lines.length - 1].line + 1;
        let response: CommandResponse;
        try {
          response = await send(current.scope, current.table, text);
        } catch (e) {
          throw prefixLineError(e, line, text);
        }
        for (const s of merged) s.chained = true;
        steps.push({ line, input: text, response, chained: false, scope: current.scope });
        script = `${script}\n${text}`;
      }
    }

    const outputs: RunOutput[] = [];
    const scalars: ScalarItem[] = [];
    for (const s of steps) {
      const o = s.response.outcome;
      if (o.kind === "scalars") {
        scalars.push(...o.items);
        continue;
      }
      if (s.chained) continue;
      // The reply names a stored table by its catalogue id, so it opens without asking again.
      outputs.push({
        line: s.line,
        input: s.input,
        command: s.response.command,
        table: tableRef(s.scope, o.table_id ?? o.table),
        name: o.permanent ? o.table : o.label || o.table,
        permanent: o.permanent,
      });
    }
    const last = outputs.at(-1);
    return {
      scope: current.scope,
      script,
      steps,
      outputs,
      outputTable: last?.table ?? null,
      outputName: last?.name ?? null,
      outputIsPermanent: last?.permanent ?? false,
      scalars,
      announced,
    };
  } finally {
    hold.release();
  }
}

export const tessra = {
  async run(req: RunRequest): Promise<CommandRunResult> {
    return withOperationId(req.signal, async (opId) => {
      let stop: (() => void) | undefined;
      if (opId && req.onWaiting) {
        const onWaiting = req.onWaiting;
        stop = await desktopEvents.onCommandQueue((e) => {
          if (e.op_id === opId) onWaiting(e.waiting);
        });
      }
      try {
        return await runLines(req, opId);
      } finally {
        stop?.();
      }
    });
  },
};
