// The reply and event shapes against the real back end (tessra-ipc): every command answered once, its
// reply and the events it caused held against their schemas as they arrive; and what a mismatch reports.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Ipc } from "../../../e2e/ipc.mjs";
import { api } from "../api";
import { startTestBackend, type TestBackend } from "../operations/testBackend";
import { checkEvent, EventShapeError, eventSchemas } from "./events";
import { tableRef } from "./ids";
import { checkReply, type Command, type Reply, ReplyShapeError, replySchemas } from "./replies";

describe("a reply that differs from its shape", () => {
  const meta = { table: "Sales", row_count: 2, columns: [{ name: "Ref", sql_type: "VARCHAR" }] };
  it.each([
    ["a key missing", "table_meta", { table: "Sales", columns: [] }, false, "row_count"],
    ["a key the shape does not know", "table_meta", { ...meta, rows: 2 }, false, "rows"],
    ["a count as text", "table_meta", { ...meta, row_count: "2" }, false, "row_count"],
    [
      "a nested column without its type",
      "table_meta",
      { ...meta, columns: [{ name: "Ref" }] },
      false,
      "sql_type",
    ],
    ["an outcome of no known kind", "run_command", { outcome: { kind: "file" } }, false, "outcome"],
    ["a failure that is neither text nor positioned", "run_command", { message: "x", start: 1 }, true, "end"],
    ["a failure of a plain command as an object", "table_info", { message: "gone" }, true, "string"],
    ["a command no shape is declared for", "list_everything", [], false, "no reply shape"],
  ])("is reported: %s", (_what, cmd, value, failed, mentioned) => {
    let thrown: unknown;
    try {
      checkReply(cmd, value, failed);
    } catch (e) {
      thrown = e;
    }
    expect(thrown).toBeInstanceOf(ReplyShapeError);
    expect((thrown as ReplyShapeError).command).toBe(cmd);
    expect((thrown as Error).message).toContain(mentioned);
  });

  it("passes a reply in its shape, and a run's positioned failure or plain message", () => {
    expect(() => checkReply("table_meta", meta)).not.toThrow();
    expect(() => checkReply("run_command", { message: "x", start: 1, end: 3 }, true)).not.toThrow();
    expect(() => checkReply("run_command", "Table 'x' not found", true)).not.toThrow();
    expect(() => checkReply("cancel_export", false)).not.toThrow();
  });
});

describe("an event that differs from its shape", () => {
  const changed = { workspace_id: "w", folder_id: "f", table: "dupes" };
  it.each([
    ["a key missing", "tables-changed", { workspace_id: "w", table: "dupes" }, "folder_id"],
    ["a key the shape does not know", "import-complete", { ...changed, rows: 2 }, "rows"],
    ["a count as text", "import-progress", { done: "1", total: 2 }, "done"],
    ["a negative count", "export-progress", { rows: -1 }, "rows"],
    ["a flag as text", "command-queue", { op_id: "a", waiting: "yes" }, "waiting"],
    ["an event no shape is declared for", "tables-gone", changed, "no payload shape"],
  ])("is reported: %s", (_what, event, payload, mentioned) => {
    let thrown: unknown;
    try {
      checkEvent(event, payload);
    } catch (e) {
      thrown = e;
    }
    expect(thrown).toBeInstanceOf(EventShapeError);
    expect((thrown as EventShapeError).event).toBe(event);
    expect((thrown as Error).message).toContain(mentioned);
  });

  it("passes the queue's announcements as the back end writes them", () => {
    // The exact texts a waiting run announces (the back end's own test pins them).
    for (const text of ['{"op_id":"second","waiting":true}', '{"op_id":"second","waiting":false}'])
      expect(() => checkEvent("command-queue", JSON.parse(text))).not.toThrow();
  });
});

describe("every command's reply from the back end", () => {
  let test: TestBackend;
  let backend: Ipc;
  let files: string;
  const sent = new Set<string>();

  /** A request whose reply (checked on arrival) must be a success. */
  async function ok<C extends Command>(cmd: C, args: Record<string, unknown> = {}): Promise<Reply<C>> {
    sent.add(cmd);
    return backend.ok<Reply<C>>(cmd, args);
  }
  /** A request whose reply must be a failure; answers the error value. */
  async function refused(cmd: Command, args: Record<string, unknown>): Promise<unknown> {
    sent.add(cmd);
    const r = await backend.send(cmd, args);
    expect(r.ok).toBe(false);
    return r.error;
  }

  beforeAll(() => {
    files = mkdtempSync(join(tmpdir(), "tessra-replies-files-"));
    test = startTestBackend("replies");
    backend = test.ipc;
  });

  afterAll(async () => {
    await test?.close();
    rmSync(files, { recursive: true, force: true });
  });

  it("answers each in its declared shape", async () => {
    const ws = await ok("create_workspace", { name: "Shapes", description: null });
    await ok("list_workspaces");
    await ok("get_workspace", { id: ws.id });
    const folder = await ok("create_folder", { workspace_id: ws.id, name: "Audit", parent_id: null });
    const child = await ok("create_folder", { workspace_id: ws.id, name: "Sub", parent_id: folder.id });
    await ok("move_folder", { workspace_id: ws.id, folder_id: child.id, parent_id: null });
    await ok("list_folders", { workspace_id: ws.id });
    const scope = { workspace_id: ws.id, folder_id: folder.id };
    await ok("get_folder", scope);

    await ok("create_table_from_rows", {
      ...scope,
      table_name: "Sales",
      columns: [
        { name: "Ref", kind: "text" },
        { name: "Amount", kind: "number" },
        { name: "Day", kind: "date" },
        { name: "Paid", kind: "boolean" },
      ],
      rows: [
        { Ref: "A1", Amount: 10.5, Day: "2024-01-31", Paid: true },
        { Ref: "A1", Amount: 3, Day: "2024-02-01", Paid: false },
        { Ref: "B2", Amount: null, Day: null, Paid: null },
      ],
      original_name: null,
      description: null,
    });
    await ok("list_tables", scope);
    const [sales] = await ok("list_table_infos", scope);
    await ok("table_info", { ...scope, table: sales.id });
    await ok("table_meta", { ...scope, table: sales.id });
    await ok("update_table", { ...scope, table: sales.id, update: { description: "Ledger", tags: ["q1"] } });
    const page = await ok("execute_query", {
      ...scope,
      table: sales.id,
      query_model: { offset: 0, limit: 10, sort: [], search: null, filter_group: null, columns: null },
      op_id: null,
    });
    expect(page.total_count).toBe(3);
    await ok("distinct_values", {
      ...scope,
      table: sales.id,
      column: "Ref",
      search: null,
      limit: null,
      op_id: null,
    });
    const profile = await ok("table_profile", { ...scope, table: sales.id, refresh: false });
    expect(profile.columns.map((c) => c.kind)).toEqual(["categorical", "numeric", "date", "boolean"]);
    await ok("check_column_type", {
      ...scope,
      table: sales.id,
      column: "Ref",
      kind: "integer",
      format: null,
    });
    await ok("change_column_type", {
      ...scope,
      table: sales.id,
      column: "Amount",
      kind: "text",
      format: null,
    });
    await ok("rename_column", { ...scope, table: sales.id, column: "Paid", new_name: "Settled" });
    await ok("workspace_tree", { workspace_id: ws.id });

    // Runs: a session result, a named table, values, and the two ways a run fails.
    const run = (text: string) => ({ ...scope, table: sales.id, text, current_row: null, op_id: null });
    const session = await ok("run_command", run("DUPLICATES ON Ref"));
    expect(session.outcome).toMatchObject({ kind: "table", group_column: "GROUP_NUM" });
    // The interface's record of the result carries the name on to the grid, which tints by it.
    const result = await api.tables.get(
      tableRef(scope, session.outcome.kind === "table" ? session.outcome.table : ""),
    );
    expect(result.source.groupColumn).toBe("GROUP_NUM");
    await ok("run_command", run("DUPLICATES ON Ref TO dupes"));
    const dupes = (await ok("list_table_infos", scope)).find((t) => t.name === "dupes")!;
    expect((await api.tables.get(tableRef(scope, dupes.id))).source.groupColumn).toBe("GROUP_NUM");
    await ok("run_command", run("EXTRACT RECORD TO big"));
    const total = await ok("run_command", run("COUNT"));
    expect(total.outcome.kind).toBe("scalars");
    expect(await refused("run_command", run("EXTRACT RECORD IF nothing_here > 1"))).toHaveProperty("start");
    expect(await refused("run_command", { ...scope, text: "COUNT" })).toEqual(expect.any(String));
    const results = await ok("list_results", scope);
    await ok("save_result", { ...scope, result: results[0].table, name: "kept" });
    await ok("delete_result", { ...scope, result: results[0].table });
    await ok("command_history", { ...scope, limit: null });
    await ok("get_variables", scope);

    const script = await ok("save_script", {
      ...scope,
      script: { name: "Checks", description: null, body: "{}", table_ids: [], step_count: 0 },
    });
    await ok("list_scripts", scope);
    await ok("get_script", { ...scope, id: script.id });
    await ok("delete_script", { ...scope, id: script.id });

    // Export and import: a workbook written by the export, then read back through both imports.
    const workbook = join(files, "sales.xlsx");
    sent.add("export_table");
    await api.exports.toFile(tableRef(scope, sales.id), { path: workbook, format: "xlsx" });
    const [sheet] = await ok("list_sheets", { file_path: workbook });
    await ok("import_file_to_folder", { ...scope, file_path: workbook, sheet });
    const csv = join(files, "vendors.csv");
    writeFileSync(csv, "Vendor,Since\nAcme,2021-03-04\nBolt,2022-11-30\n");
    const staged = await ok("stage_import", {
      workspace_id: ws.id,
      file_path: csv,
      sheet: null,
      options: null,
    });
    await ok("preview_import", { workspace_id: ws.id, staging_id: staged.staging_id, limit: null });
    await ok("check_import_column", {
      workspace_id: ws.id,
      staging_id: staged.staging_id,
      source: "Since",
      kind: "date",
      format: "%Y-%m-%d",
    });
    await ok("commit_import", {
      ...scope,
      staging_id: staged.staging_id,
      table_name: "Vendors",
      columns: staged.columns.map((c) => ({
        source: c.source,
        name: c.suggested_name,
        kind: c.suggested_kind,
        format: c.suggested_format,
        include: true,
      })),
      source_file: csv,
      original_name: null,
      description: null,
    });
    const again = await ok("stage_import", {
      workspace_id: ws.id,
      file_path: csv,
      sheet: null,
      options: null,
    });
    await ok("discard_import", { workspace_id: ws.id, staging_id: again.staging_id });

    await ok("cancel_import");
    await ok("cancel_export");
    await ok("cancel_operation", { op_id: "no-such-operation" });
    expect(await refused("table_info", { ...scope, table: "missing" })).toEqual(expect.any(String));
    await ok("delete_table", { ...scope, table: sales.id });
    await ok("delete_folder", { workspace_id: ws.id, folder_id: child.id });
    await ok("delete_workspace", { id: ws.id });

    expect([...sent].sort()).toEqual(Object.keys(replySchemas).sort());
    // Every event arrived checked; all but the run queue's (a run waits only when every run slot is
    // taken) were sent along the way.
    const seen = new Set(test.events.map((e) => e.event));
    expect([...seen].sort()).toEqual(
      Object.keys(eventSchemas)
        .filter((e) => e !== "command-queue")
        .sort(),
    );
    expect(test.events).toContainEqual({
      event: "tables-changed",
      payload: { ...scope, table: "dupes" },
    });
  }, 120_000);
});
