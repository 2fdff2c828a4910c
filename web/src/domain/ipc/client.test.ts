import { afterEach, describe, expect, it, vi } from "vitest";
import { desktopApi, desktopEvents, withOperationId } from "./client";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  settle: { resolve(v: unknown): void; reject(e: unknown): void };
}

function fakeShell() {
  const calls: Call[] = [];
  const port = {
    invoke: (cmd: string, args: Record<string, unknown>) =>
      new Promise((resolve, reject) => calls.push({ cmd, args, settle: { resolve, reject } })),
    listen: () => () => {},
  };
  vi.stubGlobal("window", { __TESSRA_IPC__: port });
  return calls;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.unstubAllGlobals());

describe("desktopApi", () => {
  it("sends absent optional values as null and the caller's keys over the defaults", async () => {
    const calls = fakeShell();
    void desktopApi.createWorkspace("Audit");
    void desktopApi.createFolder("w", "Cash");
    void desktopApi.moveFolder({ workspace_id: "w", folder_id: "f" }, null);
    void desktopApi.createTableFromRows(
      { workspace_id: "w", folder_id: "f" },
      { table_name: "t", description: "d" },
    );
    void desktopApi.runCommand({ workspace_id: "w", folder_id: "f" }, "t", "COUNT");
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([
      ["create_workspace", { name: "Audit", description: null }],
      ["create_folder", { workspace_id: "w", name: "Cash", parent_id: null }],
      ["move_folder", { workspace_id: "w", folder_id: "f", parent_id: null }],
      [
        "create_table_from_rows",
        { workspace_id: "w", folder_id: "f", original_name: null, description: "d", table_name: "t" },
      ],
      [
        "run_command",
        { workspace_id: "w", folder_id: "f", table: "t", text: "COUNT", current_row: null, op_id: null },
      ],
    ]);
  });

  it("turns a back-end failure into an ApiError with the back end's words", async () => {
    const calls = fakeShell();
    const p = desktopApi.getWorkspace("nope");
    calls[0].settle.reject("Workspace 'nope' not found");
    await expect(p).rejects.toMatchObject({
      name: "ApiError",
      status: 404,
      code: "NOT_FOUND",
      message: "Workspace 'nope' not found",
    });
  });

  it("outside the shell fails every call with NETWORK and gives inert subscriptions", async () => {
    vi.stubGlobal("window", {});
    await expect(desktopApi.listWorkspaces()).rejects.toMatchObject({ status: 0, code: "NETWORK" });
    const handler = vi.fn();
    const stop = await desktopEvents.onTablesChanged(handler);
    stop();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("withOperationId", () => {
  const scope = { workspace_id: "w", folder_id: "f" };
  const query = (signal?: AbortSignal) =>
    withOperationId(signal, (opId) => desktopApi.executeQuery(scope, "t", { offset: 0, limit: 10 }, opId));

  it("runs without an operation id when there is no signal", async () => {
    const calls = fakeShell();
    const p = query();
    calls[0].settle.resolve({ rows: [] });
    await p;
    expect(calls.map((c) => [c.cmd, c.args.op_id])).toEqual([["execute_query", null]]);
  });

  it("sends nothing when aborted before the call", async () => {
    const calls = fakeShell();
    const ctl = new AbortController();
    ctl.abort();
    await expect(query(ctl.signal)).rejects.toMatchObject({
      status: 0,
      code: "ABORTED",
      message: "Cancelled",
    });
    expect(calls).toEqual([]);
  });

  it("aborting during the call sends one cancel with the call's op id and fails at once", async () => {
    const calls = fakeShell();
    const ctl = new AbortController();
    const p = query(ctl.signal);
    const opId = calls[0].args.op_id as string;
    expect(opId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    ctl.abort();
    ctl.abort();
    await expect(p).rejects.toMatchObject({ code: "ABORTED", message: "Cancelled" });
    // The query answers afterwards: the caller has already failed, and nothing more is sent.
    calls[0].settle.reject("Cancelled");
    await flush();
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([
      ["execute_query", expect.objectContaining({ op_id: opId })],
      ["cancel_operation", { op_id: opId }],
    ]);
  });

  it("passes a result or a failure through when the signal never fires", async () => {
    const calls = fakeShell();
    const ctl = new AbortController();
    const ok = query(ctl.signal);
    calls[0].settle.resolve({ rows: [1] });
    await expect(ok).resolves.toEqual({ rows: [1] });
    const bad = query(ctl.signal);
    calls[1].settle.reject("Table 't' not found");
    await expect(bad).rejects.toMatchObject({ code: "NOT_FOUND" });
    ctl.abort();
    await flush();
    expect(calls.filter((c) => c.cmd === "cancel_operation")).toEqual([]);
  });
});
