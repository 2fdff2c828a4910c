import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, toApiError } from "./ipc/errors";
import { parseTableKey, resultNameOf, tableKey } from "./ipc/ids";
import {
  commandErrorLocation,
  dropOpenLines,
  formatScalars,
  normalizeScriptLines,
  parseOpenLine,
  prefixLineError,
  splitScriptLines,
  stripOutputTargets,
  tessra,
} from "./runner";

describe("script lines", () => {
  it("keeps a DEFINE FIELD ... COMPUTED block together up to the next command, blank or comment", () => {
    const text = [
      "OPEN gl",
      "DEFINE FIELD Band COMPUTED",
      '  "High" IF Amount > 100000',
      '  "Mid" IF Amount > 1000',
      '  "Low"',
      "PIVOT ROWS Band",
      "DEFINE FIELD B2 COMPUTED",
      "",
      '"x" IF a > 1',
      "define field b3 computed",
      "! a comment",
      '"y"',
    ].join("\r\n");
    expect(splitScriptLines(text)).toEqual([
      { line: 1, text: "OPEN gl" },
      { line: 2, text: 'DEFINE FIELD Band COMPUTED "High" IF Amount > 100000 "Mid" IF Amount > 1000 "Low"' },
      { line: 6, text: "PIVOT ROWS Band" },
      { line: 7, text: "DEFINE FIELD B2 COMPUTED" },
      { line: 9, text: '"x" IF a > 1' },
      { line: 10, text: "define field b3 computed" },
      { line: 11, text: "! a comment" },
      { line: 12, text: '"y"' },
    ]);
  });

  it.each([
    ["byte-order mark before the first command", "\uFEFFCOUNT", ["COUNT"]],
    ["curly quotes and a trailing semicolon", "OPEN \u201CBranch A\u201D ;", ['OPEN "Branch A"']],
    ["single curly quotes and odd spaces", "EXTRACT IF\u00A0Name = \u2018x\u2019", ["EXTRACT IF Name = 'x'"]],
    ["comments in every spelling", "COMMENT about\n! note\n// note\ncomment x\nCOUNT", ["COUNT"]],
    ["only blanks and semicolons", " ;\n\n;", []],
  ])("normalises %s", (_name, text, expected) => {
    expect(normalizeScriptLines(text).map((l) => l.text)).toEqual(expected);
  });

  it.each([
    ['EXTRACT IF a > 1 TO "Big ones"', "EXTRACT IF a > 1"],
    ["EXTRACT IF a > 1 TO big OPEN", "EXTRACT IF a > 1 OPEN"],
    ['EXTRACT IF Note = "go TO x" TO out', 'EXTRACT IF Note = "go TO x"'],
    ["EXTRACT IF [to do] = 1 TO out", "EXTRACT IF [to do] = 1"],
    ["EXTRACT IF [x TO y] = 1", "EXTRACT IF [x TO y] = 1"],
    ["SORT ON a TO one TO two", "SORT ON a TO two"],
    ["TO x", "TO x"],
    ["COUNT\nEXTRACT TO 'a b'", "COUNT\nEXTRACT"],
  ])("stripOutputTargets(%j)", (text, expected) => {
    expect(stripOutputTargets(text)).toBe(expected);
  });

  it.each([
    ['OPEN "Sales ""B""" SECONDARY', { name: 'Sales "B"', word: "SECONDARY" }],
    ["OPEN 'It''s' PRIMARY", { name: "It's", word: "PRIMARY" }],
    ['OPEN "a""b"', { name: 'a"b', word: undefined }],
    ["OPEN gl PRIMARY", { name: "gl", word: "PRIMARY" }],
  ])("parseOpenLine(%j) reads doubled quotes as one", (text, expected) => {
    expect(parseOpenLine(text)).toEqual(expected);
  });

  it("drops OPEN lines only", () => {
    expect(dropOpenLines('  open "a"\nOPENED x\nCOUNT')).toBe("OPENED x\nCOUNT");
  });

  it("formats scalars with labels, variable names and blanks", () => {
    expect(
      formatScalars([
        { var: "COUNT1", label: "Count", value: 3 },
        { var: "TOTAL1", value: null },
      ]),
    ).toBe("Count = 3 · TOTAL1 = blank");
  });

  it("prefixes the line to an ApiError and keeps its span for the runner's underline", () => {
    const e = prefixLineError(toApiError({ message: "Unexpected x", start: 6, end: 9 }), 3, "COUNT xyz");
    expect(e).toMatchObject({ status: 422, code: "VALIDATION_FAILED", message: "Line 3: Unexpected x" });
    expect(commandErrorLocation(e)).toEqual({ line: 3, input: "COUNT xyz", start: 6, end: 9 });
    const plain = new Error("boom");
    expect(prefixLineError(plain, 1, "x")).toBe(plain);
    expect(commandErrorLocation(new ApiError(500, "ENGINE_ERROR", "x"))).toBeUndefined();
  });

  it("names session results by their result name", () => {
    expect(resultNameOf(parseTableKey("w/f/_results.r_12"))).toBe("_results.r_12");
    expect(resultNameOf(parseTableKey("w/f/t1"))).toBeNull();
    expect(resultNameOf(undefined)).toBeNull();
  });
});

// ---- the runner against a shell that answers like the back end ------------------------------

type Sent = [string, Record<string, unknown>];

const table = (id: string, name: string) => ({
  id,
  name,
  row_count: 1,
  columns: [],
  description: null,
  tags: [],
  original_name: null,
  source: { kind: "import", file: null, table: null, command: null },
  created_at: 0,
  updated_at: null,
});
const folder = (id: string, tables: ReturnType<typeof table>[], children: unknown[] = []) => ({
  id,
  name: id,
  workspace_id: "w",
  parent_id: null,
  path: "",
  created_at: 0,
  table_count: tables.length,
  tables,
  scripts: [],
  children,
});

// Folder "a" holds gl, a table the tree shows as "Invoices 50k", and two it shows as "Vendor List"
// (one stored under that very name); its subfolder "a1" holds ap; folder "b" holds GL too (another
// case), ar, and another "Invoices 50k".
const TREE = [
  folder(
    "a",
    [
      table("t_gl", "gl"),
      table("t_inv", "invoices_50k"),
      table("t_vl", "vendor_list"),
      table("t_vl2", "Vendor List"),
    ],
    [folder("a1", [table("t_ap", "ap")])],
  ),
  folder("b", [table("t_gl2", "GL"), table("t_ar", "ar"), table("t_inv2", "Invoices-50k")]),
];

let results = 0;
function shell(reply: (text: string, args: Record<string, unknown>) => unknown = defaultReply) {
  const sent: Sent[] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  vi.stubGlobal("window", {
    __TESSRA_IPC__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        sent.push([cmd, args]);
        await Promise.resolve();
        if (cmd === "workspace_tree") return TREE;
        if (cmd === "list_table_infos") {
          const all = (nodes: ReturnType<typeof folder>[]): ReturnType<typeof folder>[] =>
            nodes.flatMap((n) => [n, ...all(n.children as never)]);
          return all(TREE as never).find((f) => f.id === args.folder_id)?.tables ?? [];
        }
        if (cmd === "table_info") return table(`id_${String(args.table)}`, String(args.table));
        if (cmd === "run_command") return reply(String(args.text), args);
        throw `Command ${cmd} not found`;
      },
      listen: (event: string, handler: (p: unknown) => void) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
    },
  });
  vi.stubGlobal("crypto", { randomUUID: () => "op-1", getRandomValues: (a: Uint8Array) => a });
  return {
    sent,
    runs: () => sent.filter(([c]) => c === "run_command").map(([, a]) => [a.folder_id, a.table, a.text]),
    listeners,
  };
}

function defaultReply(text: string) {
  const word = text.split(/\s/)[0].toUpperCase();
  if (word === "OPEN") return { command: "OPEN", input: text, outcome: { kind: "scalars", items: [] } };
  if (word === "COUNT")
    return {
      command: "COUNT",
      input: text,
      outcome: { kind: "scalars", items: [{ var: "COUNT1", label: null, value: 7 }] },
    };
  if (/\bTO\s+"?perm/i.test(text))
    return {
      command: word,
      input: text,
      outcome: { kind: "table", table: "perm", table_id: "id_perm", permanent: true, label: null },
    };
  results += 1;
  return {
    command: word,
    input: text,
    outcome: { kind: "table", table: `_results.r_${results}`, permanent: false, label: `${word} result` },
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  results = 0;
});

describe("tessra.run", () => {
  it("fails before any call when nothing is left to run", async () => {
    const { sent } = shell();
    await expect(tessra.run({ text: "! only a note\n;\n", workspaceId: "w" })).rejects.toMatchObject({
      status: 422,
      code: "VALIDATION_FAILED",
      message: "Type a command to run, for example: COUNT IF Amount > 1000",
    });
    expect(sent).toEqual([]);
  });

  it("resolves OPEN names ignoring case, the current folder first, and sends catalogue ids", async () => {
    const { runs } = shell();
    await tessra.run({ text: "OPEN 'AP'\nOPEN ar\nCOUNT", workspaceId: "w" });
    // ap exists only in subfolder a1; with a1 current, ar is found in the tree walk.
    expect(runs()).toEqual([
      ["a1", "t_ap", 'OPEN "t_ap"'],
      ["b", "t_ar", 'OPEN "t_ar"'],
      ["b", "t_ar", "COUNT"],
    ]);
    const other = shell();
    await tessra.run({ text: "OPEN gl\nCOUNT", workspaceId: "w", table: parseTableKey("w/b/t_gl2") });
    expect(other.runs()[0]).toEqual(["b", "t_gl2", 'OPEN "t_gl2"']);
  });

  it.each([
    ["the name the tree shows", "w/a/t_gl", 'OPEN "Invoices 50k"', ["a", "t_inv", 'OPEN "t_inv"']],
    ["a stored name before a shown one", "w/a/t_gl", "OPEN 'vendor list'", ["a", "t_vl2", 'OPEN "t_vl2"']],
    ["the shown name in another folder", "w/b/t_ar", "OPEN 'VENDOR_LIST'", ["a", "t_vl", 'OPEN "t_vl"']],
  ])("opens a table by %s", async (_n, start, text, first) => {
    const { runs } = shell();
    await tessra.run({ text: `${text}\nCOUNT`, workspaceId: "w", table: parseTableKey(start) });
    expect(runs()[0]).toEqual(first);
  });

  it.each([
    [
      "a stored name in two other folders",
      "OPEN gl",
      "Line 1: OPEN: 'gl' matches more than one table ('gl' in 'a' and 'GL' in 'b'). Rename one of them so that each name is unique.",
    ],
    [
      "a shown name in two other folders",
      "OPEN 'invoices 50K'",
      "Line 1: OPEN: 'invoices 50K' matches more than one table ('invoices_50k' in 'a' and 'Invoices-50k' in 'b'). Rename one of them so that each name is unique.",
    ],
  ])("refuses %s, naming both", async (_n, text, message) => {
    const { runs } = shell();
    await expect(
      tessra.run({ text, workspaceId: "w", table: parseTableKey("w/a1/t_ap") }),
    ).rejects.toMatchObject({
      status: 409,
      message,
    });
    expect(runs()).toEqual([]);
  });

  it("sends SECONDARY, drops FORMAT words and keeps the primary current", async () => {
    const { runs } = shell();
    await tessra.run({
      text: "OPEN gl\nOPEN 'gl' SECONDARY\nOPEN \u201Cgl\u201D FORMAT x y;\nCOUNT",
      workspaceId: "w",
      table: parseTableKey("w/a/t_gl"),
    });
    expect(runs()).toEqual([
      ["a", "t_gl", 'OPEN "t_gl"'],
      ["a", "t_gl", 'OPEN "t_gl" SECONDARY'],
      ["a", "t_gl", 'OPEN "t_gl"'],
      ["a", "t_gl", "COUNT"],
    ]);
  });

  it.each([
    [
      "an unknown table",
      "COUNT\nOPEN nothing",
      "Line 2: OPEN: no table named 'nothing' in this workspace.",
      404,
    ],
    [
      "a SECONDARY in another folder",
      "OPEN ar SECONDARY",
      "Line 1: OPEN: 'ar' is in another folder. The PRIMARY and SECONDARY tables must be in the same folder.",
      422,
    ],
  ])("names the OPEN line of %s", async (_n, text, message, status) => {
    const { runs } = shell();
    const start = text.startsWith("COUNT") ? "w/a/t_gl" : "w/a1/t_ap";
    await expect(tessra.run({ text, workspaceId: "w", table: parseTableKey(start) })).rejects.toMatchObject({
      status,
      message,
    });
    expect(runs()).toEqual(text.startsWith("COUNT") ? [["a", "t_gl", "COUNT"]] : []);
  });

  it("asks for a table when the workspace has several and none is open", async () => {
    shell();
    const run = tessra.run({ text: "\nCOUNT", workspaceId: "w" });
    await expect(run).rejects.toMatchObject({
      message:
        'Line 2: no table to run this on. Start the script with OPEN "<table name>", or open a table first.',
    });
    await expect(run).rejects.toSatisfy((e: ApiError) => commandErrorLocation(e)?.input === "COUNT");
  });

  it("chains an output ending in OPEN and leaves it out of the outputs", async () => {
    const { runs } = shell();
    const r = await tessra.run({
      text: "EXTRACT IF a > 1 OPEN\nSUMMARIZE ON b",
      workspaceId: "w",
      table: parseTableKey("w/a/t_gl"),
    });
    expect(runs()).toEqual([
      ["a", "t_gl", "EXTRACT IF a > 1 OPEN"],
      ["a", "_results.r_1", "SUMMARIZE ON b"],
    ]);
    expect(r.steps.map((s) => s.chained)).toEqual([true, false]);
    expect(r.outputs).toEqual([
      {
        line: 2,
        input: "SUMMARIZE ON b",
        command: "SUMMARIZE",
        table: { workspace: "w", folder: "a", kind: "result", id: "_results.r_2" },
        name: "SUMMARIZE result",
        permanent: false,
      },
    ]);
    expect(r.outputTable).toEqual(r.outputs[0].table);
  });

  it("merges three session results with one APPEND and reports only its output", async () => {
    const { runs } = shell();
    const text = "EXTRACT IF a > 1\nEXTRACT IF a > 2\nCOUNT\nEXTRACT IF a > 3";
    const r = await tessra.run({
      text,
      workspaceId: "w",
      table: parseTableKey("w/a/t_gl"),
      mergeOutputs: true,
    });
    expect(runs().at(-1)).toEqual([
      "a",
      "t_gl",
      'APPEND "_results.r_1", "_results.r_2", "_results.r_3" ASCHAR',
    ]);
    expect(r.outputs.map((o) => [o.line, tableKey(o.table)])).toEqual([[5, "w/a/_results.r_4"]]);
    expect(r.script).toBe(`${text}\nAPPEND "_results.r_1", "_results.r_2", "_results.r_3" ASCHAR`);
    expect(r.scalars).toEqual([{ var: "COUNT1", label: null, value: 7 }]);

    const one = shell();
    await tessra.run({
      text: "EXTRACT IF a > 1",
      workspaceId: "w",
      table: parseTableKey("w/a/t_gl"),
      mergeOutputs: true,
    });
    expect(one.runs()).toHaveLength(1);
  });

  it("names a permanent output by the catalogue id of its reply, in the folder it was written to", async () => {
    const { sent } = shell();
    const r = await tessra.run({
      text: 'EXTRACT TO "perm"\nOPEN ap\nCOUNT',
      workspaceId: "w",
      table: parseTableKey("w/a/t_gl"),
    });
    expect(r.outputs).toEqual([
      {
        line: 1,
        input: 'EXTRACT TO "perm"',
        command: "EXTRACT",
        table: { workspace: "w", folder: "a", kind: "table", id: "id_perm" },
        name: "perm",
        permanent: true,
      },
    ]);
    // The reply already names the table: nothing more is asked to open it.
    expect(sent.filter(([c]) => c === "table_info")).toEqual([]);
    expect(r.scope).toEqual({ workspace_id: "w", folder_id: "a1" });
  });

  it("stops at the first failing line with the back end's span", async () => {
    const { runs } = shell((text) => {
      if (text.startsWith("EXTRACT")) throw { message: "Unexpected `x`", start: 8, end: 9 };
      return defaultReply(text);
    });
    const run = tessra.run({
      text: "COUNT\n\nEXTRACT x\nCOUNT",
      workspaceId: "w",
      table: parseTableKey("w/a/t_gl"),
    });
    await expect(run).rejects.toMatchObject({ message: "Line 3: Unexpected `x`" });
    await expect(run).rejects.toSatisfy(
      (e: ApiError) =>
        JSON.stringify(commandErrorLocation(e)) ===
        JSON.stringify({ line: 3, input: "EXTRACT x", start: 8, end: 9 }),
    );
    expect(runs()).toHaveLength(2);
  });

  it("cancels with the run's operation id and reports waiting from command-queue", async () => {
    const controller = new AbortController();
    const waiting: boolean[] = [];
    let fire: ((p: unknown) => void) | undefined;
    const { sent, listeners } = shell((text, args) => {
      fire = listeners.get("command-queue");
      fire?.({ op_id: "other", waiting: true });
      fire?.({ op_id: args.op_id, waiting: true });
      controller.abort();
      return defaultReply(text);
    });
    const run = tessra.run({
      text: "COUNT\nCOUNT",
      workspaceId: "w",
      table: parseTableKey("w/a/t_gl"),
      signal: controller.signal,
      onWaiting: (w) => waiting.push(w),
    });
    await expect(run).rejects.toMatchObject({ code: "ABORTED", message: "Cancelled" });
    await new Promise((r) => setTimeout(r, 0));
    expect(waiting).toEqual([true]);
    expect(sent.filter(([c]) => c === "run_command").map(([, a]) => a.op_id)).toEqual(["op-1"]);
    expect(sent.some(([c, a]) => c === "cancel_operation" && a.op_id === "op-1")).toBe(true);
    expect(listeners.has("command-queue")).toBe(false);
  });

  it("runs two scripts on one folder one after the other", async () => {
    const order: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    shell(async (text) => {
      order.push(`start ${text}`);
      if (text === "JOIN A") await gate;
      order.push(`end ${text}`);
      return defaultReply(text);
    });
    const first = tessra.run({
      text: "OPEN ap SECONDARY\nJOIN A",
      workspaceId: "w",
      table: parseTableKey("w/a1/t_ap"),
    });
    const waits: boolean[] = [];
    const second = tessra.run({
      text: "OPEN ap SECONDARY\nJOIN B",
      workspaceId: "w",
      table: parseTableKey("w/a1/t_ap"),
      onWaiting: (w) => waits.push(w),
    });
    await new Promise((r) => setTimeout(r, 20));
    expect(order).toEqual(['start OPEN "t_ap" SECONDARY', 'end OPEN "t_ap" SECONDARY', "start JOIN A"]);
    release();
    await Promise.all([first, second]);
    expect(order.slice(3)).toEqual([
      "end JOIN A",
      'start OPEN "t_ap" SECONDARY',
      'end OPEN "t_ap" SECONDARY',
      "start JOIN B",
      "end JOIN B",
    ]);
  });
});
