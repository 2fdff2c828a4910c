// After a run, the screens' queries refresh once each: the back end's "tables-changed" event
// refreshes the tree and the history, the run's reply what no event announces, and the result tab
// reads its table by the id the reply carries. Driven through the real client, runner and cache
// against a recorded transport that answers and announces like the back end.
import { QueryObserver } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "./api";
import { runCommandText } from "./commandRun";
import { followBackendChanges } from "./freshness";
import { type TableRef, tableRef } from "./ipc/ids";
import { queryClient } from "./queryClient";
import { queryKeys } from "./queryKeys";

const SCOPE = { workspace_id: "w", folder_id: "f" };
const INVOICES = tableRef(SCOPE, "id_invoices");
const meta = (table: string) => ({
  table,
  row_count: 4,
  columns: [{ name: "invoice_no", sql_type: "VARCHAR" }],
});
const info = (id: string, name: string) => ({
  id,
  name,
  row_count: 4,
  columns: [{ name: "invoice_no", sql_type: "VARCHAR" }],
  description: null,
  tags: [],
  original_name: null,
  source: { kind: "command", file: null, table: "invoices", command: null },
  created_at: 0,
  updated_at: 0,
});
const FOLDER = {
  id: "f",
  name: "Ledgers",
  workspace_id: "w",
  parent_id: null,
  path: "",
  created_at: 0,
  table_count: 1,
};

/** A transport that answers like the back end and announces a written table before replying. */
function recordedShell() {
  const calls: string[] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const announce = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload));
  const answer = (cmd: string, args: Record<string, unknown>): unknown => {
    switch (cmd) {
      case "workspace_tree":
        return [{ ...FOLDER, tables: [info("id_invoices", "invoices")], scripts: [], children: [] }];
      case "list_folders":
        return [FOLDER];
      case "list_table_infos":
        return [info("id_invoices", "invoices")];
      case "list_results":
      case "get_variables":
      case "command_history":
        return [];
      case "table_info":
        return info(String(args.table), "dupes");
      case "table_meta":
        return meta(String(args.table));
      case "run_command": {
        if (args.text === "NOSUCH") throw { message: "Unexpected `NOSUCH`", start: 0, end: 6 };
        const named = /\bTO dupes$/.test(String(args.text));
        if (named) announce("tables-changed", { ...SCOPE, table: "dupes" });
        const outcome = named
          ? { kind: "table", table: "dupes", table_id: "id_dupes", meta: meta("dupes"), permanent: true }
          : {
              kind: "table",
              table: "_results.r_1",
              table_id: null,
              meta: meta("_results.r_1"),
              permanent: false,
            };
        return { command: "DUPLICATES", input: "invoices", outcome: { ...outcome, label: "Duplicates" } };
      }
      default:
        throw `Command ${cmd} not found`;
    }
  };
  vi.stubGlobal("window", {
    __TESSRA_IPC__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        calls.push(cmd);
        await new Promise((r) => setTimeout(r, 1));
        return answer(cmd, args);
      },
      listen: (event: string, handler: (p: unknown) => void) => {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(handler);
        return () => listeners.get(event)!.delete(handler);
      },
    },
  });
  return calls;
}

/** Keeps a query mounted as a screen does, and counts its fetches. */
function mount<T>(queryKey: readonly unknown[], queryFn: () => Promise<T>) {
  const observer = new QueryObserver(queryClient, { queryKey, queryFn });
  return observer.subscribe(() => {});
}

async function settled() {
  do await new Promise((r) => setTimeout(r, 5));
  while (queryClient.isFetching() > 0);
}

const count = (calls: string[]) =>
  calls.reduce<Record<string, number>>((n, c) => ({ ...n, [c]: (n[c] ?? 0) + 1 }), {});

// The frame's workspace list and tree, and the right panel's history and results.
function mountFrame() {
  const filter = { workspaceId: "w", limit: 50 };
  return [
    mount(queryKeys.workspaces.tree("w"), () => api.workspaces.tree("w")),
    mount(queryKeys.activity.list(filter), () => api.activity.list(filter)),
    mount(queryKeys.sessions.list({ workspaceId: "w" }), () => api.results.list("w")),
  ];
}

let stops: (() => void)[] = [];
beforeEach(() => queryClient.clear());
afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  queryClient.clear();
  vi.unstubAllGlobals();
});

describe("after a run", () => {
  it.each<[string, string, Record<string, number>, TableRef]>([
    [
      "a run that writes a table refreshes the tree and the history once, by the event",
      "DUPLICATES ON invoice_no TO dupes",
      {
        run_command: 1,
        workspace_tree: 1,
        // the history: the folders, the names it shows and the log
        list_folders: 2,
        list_table_infos: 1,
        list_results: 2,
        command_history: 1,
        // the results and variables, by the reply
        get_variables: 1,
        // the result tab, by the catalogue id the reply carries
        table_info: 1,
      },
      tableRef(SCOPE, "id_dupes"),
    ],
    [
      "a run that makes a session result leaves the tree alone and refreshes the history by its reply",
      "DUPLICATES ON invoice_no",
      {
        run_command: 1,
        list_folders: 2,
        list_table_infos: 1,
        list_results: 3,
        command_history: 1,
        get_variables: 1,
        table_meta: 1,
      },
      tableRef(SCOPE, "_results.r_1"),
    ],
  ])("%s", async (_name, text, expected, output) => {
    const calls = recordedShell();
    stops = [followBackendChanges(queryClient), ...mountFrame()];
    await settled();
    calls.length = 0;

    const r = await runCommandText({ text, workspaceId: "w", table: INVOICES });
    expect(r.outputTable).toEqual(output);
    // The result tab opens on what the reply named.
    stops.push(mount(queryKeys.tables.detail(r.outputTable!), () => api.tables.get(r.outputTable!)));
    await settled();
    expect(count(calls)).toEqual(expected);
  });

  it("refreshes the history after a failed run, whose line the log keeps", async () => {
    const calls = recordedShell();
    stops = mountFrame();
    await settled();
    calls.length = 0;
    await expect(runCommandText({ text: "NOSUCH", workspaceId: "w", table: INVOICES })).rejects.toThrow();
    await settled();
    expect(count(calls)).toMatchObject({ run_command: 1, command_history: 1, get_variables: 1 });
    expect(calls).not.toContain("workspace_tree");
  });
});
