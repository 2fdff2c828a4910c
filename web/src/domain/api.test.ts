import { afterEach, describe, expect, it, vi } from "vitest";
import { parseTableKey } from "./ipc/ids";
import { api } from "./api";

type Handler = (args: Record<string, unknown>) => unknown;

// A shell that answers each command from a table and records what was sent.
function shell(handlers: Record<string, Handler>) {
  const sent: [string, Record<string, unknown>][] = [];
  vi.stubGlobal("window", {
    __TESSRA_IPC__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        sent.push([cmd, args]);
        const h = handlers[cmd];
        if (!h) throw `Command ${cmd} not found`;
        return h(args);
      },
      listen: () => () => {},
    },
  });
  return sent;
}

afterEach(() => vi.unstubAllGlobals());

const folderDto = (id: string, parent: string | null = null, name = id) => ({
  id,
  name,
  workspace_id: "w",
  parent_id: parent,
  path: `/x/${id}.duckdb`,
  created_at: 0,
  table_count: 0,
});
const tableDto = (id: string, name = id) => ({
  id,
  name,
  row_count: 3,
  columns: [{ name: "amount", sql_type: "DECIMAL(18,2)" }],
  description: null,
  tags: [],
  original_name: null,
  source: { kind: "import", file: "C:\\data\\gl.XLSX", table: null, command: null },
  created_at: 1,
  updated_at: null,
});

describe("facade refusals happen before any call", () => {
  it.each([
    [
      "renaming a folder",
      () => api.folders.update("w/f", { name: "New" }),
      501,
      "Pending backend integration — not available yet.",
    ],
    [
      "editing a session result",
      () => api.tables.update(parseTableKey("w/f/_results.r_2"), { name: "x" }),
      422,
      "Session results can't be edited. Save the result as a table first.",
    ],
    [
      "retyping a session result",
      () => api.tables.changeColumnType(parseTableKey("w/f/_results.r_2"), { column: "a", type: "integer" }),
      422,
      "Session results can't be changed. Save the result as a table first.",
    ],
    [
      "moving a table",
      () => api.tables.update(parseTableKey("w/f/t"), { folderId: "w/g" }),
      501,
      "Pending backend integration — not available yet.",
    ],
    [
      "saving a catalogued table as a result",
      () => api.results.save(parseTableKey("w/f/t"), "x"),
      422,
      "'w/f/t' is not a session result.",
    ],
    ["a malformed folder id", () => api.folders.get("w"), 404, "'w' is not a folder in this workspace."],
  ])("%s", async (_name, run, status, message) => {
    const sent = shell({});
    await expect(run()).rejects.toMatchObject({ status, message });
    expect(sent).toEqual([]);
  });
});

describe("facade", () => {
  it("moves a folder to the top level with parent_id null", async () => {
    const sent = shell({ move_folder: () => folderDto("f") });
    const moved = await api.folders.update("w/f", { parentId: null });
    expect(sent).toEqual([["move_folder", { workspace_id: "w", folder_id: "f", parent_id: null }]]);
    expect(moved).toMatchObject({ id: "w/f", parentId: null, kind: "folder" });
  });

  it("lists the tables of a workspace from nested folders and converts the tree", async () => {
    const nested = { ...folderDto("sub", "top"), tables: [tableDto("t1", "gl")], scripts: [], children: [] };
    const top = {
      ...folderDto("top"),
      tables: [],
      scripts: [
        {
          id: "s1",
          name: "S",
          description: null,
          step_count: 2,
          table_ids: [],
          version: 1,
          created_at: 0,
          updated_at: 0,
        },
      ],
      children: [nested],
    };
    shell({ workspace_tree: () => [top] });
    const tables = await api.tables.list({ workspaceId: "w" });
    expect(
      tables.items.map((t) => [t.ref, t.folderId, t.source, t.columns[0].type, t.columns[0].format]),
    ).toEqual([
      [
        { workspace: "w", folder: "sub", kind: "table", id: "t1" },
        "w/sub",
        { type: "upload", filename: "gl.XLSX", format: "xlsx" },
        "decimal",
        { decimals: 2 },
      ],
    ]);
    expect(await api.workspaces.tree("w")).toEqual([
      {
        type: "folder",
        id: "w/top",
        name: "top",
        children: [
          {
            type: "folder",
            id: "w/sub",
            name: "sub",
            children: [
              {
                type: "table",
                id: "w/sub/t1",
                ref: { workspace: "w", folder: "sub", kind: "table", id: "t1" },
                name: "gl",
                rowCount: 3,
                sourceType: "upload",
              },
            ],
          },
          { type: "script", id: "w/top/s1", name: "S", operationCount: 2 },
        ],
      },
    ]);
  });

  it("refuses to move a script that was saved elsewhere with a newer version", async () => {
    const sent = shell({
      get_script: () => ({
        id: "s",
        name: "S",
        description: null,
        step_count: 0,
        table_ids: [],
        version: 4,
        created_at: 0,
        updated_at: 0,
        body: "{}",
      }),
    });
    await expect(
      api.scripts.update({ id: "w/f/s", folderId: "w/g", name: "S", steps: [], version: 3 }),
    ).rejects.toMatchObject({
      status: 409,
      code: "CONFLICT",
      message: "Script was modified elsewhere (saved v4, yours v3). Reopen it to get the latest version.",
    });
    expect(sent.map(([c]) => c)).toEqual(["get_script"]);
  });

  it("keeps a script's parameters through a save in place, a rename and a move to another folder", async () => {
    const parameters = [
      { name: "cutoff", type: "date", default: "2025-03-31", label: "Cut-off date" },
      { name: "threshold", type: "decimal", default: 1000 },
    ];
    const stored = {
      id: "s",
      name: "Cut-off",
      description: null,
      step_count: 0,
      table_ids: [],
      version: 2,
      created_at: 0,
      updated_at: 0,
    };
    const body = JSON.stringify({ steps: [], parameters });
    const sent = shell({
      get_script: () => ({ ...stored, body }),
      save_script: (args) => {
        const script = args.script as { name: string; body: string; version?: number };
        return { ...stored, name: script.name, version: (script.version ?? 0) + 1, body: script.body };
      },
      delete_script: () => null,
    });
    const script = await api.scripts.get("w/f/s");
    expect(script.parameters).toEqual(parameters);
    const edits = [
      { ...script, steps: [] },
      { ...script, name: "Renamed", description: null },
      { ...script, description: null, folderId: "w/g" },
    ];
    for (const edit of edits) {
      const saved = await api.scripts.update(edit);
      expect(saved.parameters).toEqual(parameters);
    }
    const bodies = sent
      .filter(([c]) => c === "save_script")
      .map(([, a]) => JSON.parse((a.script as { body: string }).body));
    expect(bodies).toHaveLength(3);
    for (const b of bodies) expect(b.parameters).toEqual(parameters);
  });

  it("reads a saved script whose body is not a script as an engine error naming it", async () => {
    shell({
      get_script: () => ({
        id: "s",
        name: "Cut-off",
        description: null,
        step_count: 0,
        table_ids: [],
        version: 1,
        created_at: 0,
        updated_at: 0,
        body: '{"steps":[{"id":1}]}',
      }),
    });
    await expect(api.scripts.get("w/f/s")).rejects.toMatchObject({
      code: "ENGINE_ERROR",
      message: 'Script "Cut-off" could not be read: its saved steps are not in the expected format.',
    });
  });

  it("merges the history of every folder, newest first, cut to the limit, skipping a failing folder", async () => {
    const entries = (folder: string, n: number) =>
      Array.from({ length: n }, (_, i) => ({
        id: i,
        at: `2025-01-${String(i + 1).padStart(2, "0")} 10:00:00.${folder === "a" ? 1 : 2}`,
        command: "COUNT",
        input: `${folder}${i}`,
        ok: i !== 0,
        output: "1",
        row_count: null,
        duration_ms: 1,
        sql: null,
      }));
    shell({
      list_folders: () => [folderDto("a"), folderDto("b"), folderDto("c")],
      command_history: (args) => {
        if (args.folder_id === "c") throw "Folder 'c' not found in workspace 'w'";
        expect(args.limit).toBe(50);
        return entries(args.folder_id as string, 30);
      },
    });
    const { items } = await api.activity.list({ workspaceId: "w" });
    expect(items.length).toBe(50);
    expect(items.slice(0, 3).map((e) => e.summary)).toEqual(["b29 — 1", "a29 — 1", "b28 — 1"]);
    expect(items[0]).toMatchObject({
      id: { workspace: "w", folder: "b", entry: 29 },
      at: "2025-01-30T10:00:00.200Z",
      actorId: "local",
      kind: "operation",
    });
    expect(items.at(-1)!.at >= "2025-01-05").toBe(true);
  });

  it("names tables, session results and variables in the history by what the user knows them as", async () => {
    const entry = (
      id: number,
      input: string,
      output: string,
      ok = true,
      labels?: Record<string, string>,
    ) => ({
      id,
      at: `2025-01-0${id} 10:00:00`,
      command: "X",
      input,
      ok,
      output,
      row_count: null,
      duration_ms: 1,
      sql: null,
      ...(labels ? { labels } : {}),
    });
    shell({
      list_folders: () => [folderDto("a")],
      list_table_infos: () => [{ ...tableDto("58e09bb4"), name: "invoices_50k" }],
      list_results: () => [
        {
          table: "_results.r_1",
          label: "Extract of invoices",
          command: "",
          source: "",
          row_count: 1,
          created_at: "",
        },
        { table: "_results.r_2", label: null, command: "", source: "", row_count: 1, created_at: "" },
      ],
      command_history: () => [
        entry(1, "58e09bb4", "invoices_50k"),
        entry(2, "58e09bb4", "_results.r_1"),
        entry(3, "_results.r_1", "_results.r_2"),
        entry(4, "58e09bb4", "TOTAL1 = 6256732348.94, TOTAL2 = 7", true, {
          TOTAL1: "Total of Amount",
          TOTAL2: "Total of Qty",
        }),
        entry(5, "58e09bb4", "Column 'x' not found", false),
        // Logged before the labels were kept: the variables keep their names.
        entry(6, "58e09bb4", "TOTAL1 = 12.5, COUNT1 = 50000"),
      ],
    });
    const { items } = await api.activity.list({ workspaceId: "w" });
    expect(items.map((e) => e.summary).reverse()).toEqual([
      "invoices_50k — invoices_50k",
      "invoices_50k — Extract of invoices",
      "Extract of invoices — Result 2",
      "invoices_50k — Total of Amount = 6,256,732,348.94, Total of Qty = 7",
      "Failed: invoices_50k — Column 'x' not found",
      "invoices_50k — TOTAL1 = 12.50, COUNT1 = 50,000",
    ]);
  });

  it("types query cells by the table's column types and reads record numbers", async () => {
    const sent = shell({
      table_info: () => tableDto("t"),
      execute_query: () => ({
        rows: [["12.50"], [null]],
        columns: ["amount"],
        total_count: 2,
        record_numbers: [7, 9],
      }),
    });
    const page = await api.tables.query(parseTableKey("w/f/t"), {
      offset: 0,
      limit: 50,
      sort: [{ column: "amount", direction: "desc" }],
    });
    expect(page).toMatchObject({
      rows: [
        { _row: 7, amount: 12.5 },
        { _row: 9, amount: null },
      ],
      totalRows: 2,
      offset: 0,
      limit: 50,
    });
    expect(sent.find(([c]) => c === "execute_query")![1]).toEqual({
      workspace_id: "w",
      folder_id: "f",
      table: "t",
      op_id: null,
      query_model: {
        offset: 0,
        limit: 50,
        sort: [{ field: "amount", direction: "desc" }],
        search: null,
        filter_group: null,
        columns: null,
      },
    });
  });
});
