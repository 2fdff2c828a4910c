// Every command text of the operation table, run by the real command runner against the real back
// end (tessra-ipc, the application's dispatch without its window) on tables whose column names hold
// a blank, a keyword and a letter outside ASCII. A text the writers produce must run, not only look
// right.
import { type ChildProcessWithoutNullStreams, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { ColumnType } from "../columns";
import { tableRef } from "../ipc/ids";
import { checkEvent } from "../ipc/events";
import { checkReply } from "../ipc/replies";
import { tessra } from "../runner";
import { type CommandCase, FIXTURE_ROWS, SALES, SALES_B } from "./commandText.cases";
import { operationCommand } from "./commandText";
import type { InputTable } from "./types";

// Every table of cases: this folder's *.cases.ts files each export theirs as CASES.
const CASE_FILES = import.meta.glob<{ CASES?: CommandCase[] }>("./**/*.cases.ts", { eager: true });
const ALL_CASES = Object.entries(CASE_FILES).flatMap(([file, m]) =>
  (m.CASES ?? []).map((c) => [`${file}: ${c.name}`, c] as const),
);

// make passes BUILD relative to the repository root.
const root = resolve(import.meta.dirname, "../../../..");
const build = resolve(root, process.env.BUILD ?? "build");
const binary = join(build, "tessra-ipc");

const KIND: Record<ColumnType, string> = {
  string: "text",
  integer: "integer",
  decimal: "number",
  currency: "currency",
  boolean: "boolean",
  date: "date",
  datetime: "datetime",
  time: "time",
};

interface Reply {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

/** A tessra-ipc process standing in for the desktop shell's port; it checks every reply's and event's shape. */
class Backend {
  private child: ChildProcessWithoutNullStreams;
  private waiting = new Map<number, (r: Reply) => void>();
  private next = 1;
  /** The first event that differed from its shape; it fails the request whose reply follows it. */
  private eventMismatch: unknown;

  constructor(dataHome: string) {
    this.child = spawn(binary, [], {
      env: { ...process.env, XDG_DATA_HOME: dataHome },
      stdio: ["pipe", "pipe", "pipe"],
    });
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      const msg = JSON.parse(line) as Reply & { event?: string; payload?: unknown };
      if (msg.id === undefined) {
        try {
          if (msg.event !== undefined) checkEvent(msg.event, msg.payload);
        } catch (mismatch) {
          this.eventMismatch ??= mismatch;
        }
        return;
      }
      this.waiting.get(msg.id)?.(msg);
      this.waiting.delete(msg.id);
    });
  }

  invoke(cmd: string, args: unknown): Promise<unknown> {
    const id = this.next++;
    return new Promise((resolveReply, reject) => {
      // Every reply (and every event before it) is held against its shape before the caller sees it.
      this.waiting.set(id, (r) => {
        try {
          checkReply(cmd, r.ok ? r.value : r.error, !r.ok);
          if (this.eventMismatch) throw this.eventMismatch;
        } catch (mismatch) {
          reject(mismatch);
          return;
        }
        if (r.ok) resolveReply(r.value);
        else reject(r.error);
      });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  close(): Promise<void> {
    this.child.stdin.end();
    return new Promise((r) => this.child.on("close", () => r()));
  }
}

describe("operation command texts against the back end", () => {
  let backend: Backend;
  let home: string;
  const ids = new Map<string, string>();

  beforeAll(async () => {
    if (!existsSync(binary)) throw new Error(`${binary} is missing: build the back end first (make build)`);
    home = mkdtempSync(join(tmpdir(), "tessra-contract-"));
    backend = new Backend(home);
    (globalThis as { window?: unknown }).window = {
      __TESSRA_IPC__: {
        invoke: (cmd: string, args: unknown) => backend.invoke(cmd, args),
        listen: () => () => {},
      },
    };
    await backend.invoke("create_folder", { workspace_id: "workspace", name: "Audit" });
    for (const table of [SALES, SALES_B] as InputTable[]) {
      const columns = table.columns.map((c) => ({ name: c.name, kind: KIND[c.type] }));
      await backend.invoke("create_table_from_rows", {
        workspace_id: "workspace",
        folder_id: "audit",
        table_name: table.name,
        columns,
        rows: FIXTURE_ROWS[table.name],
      });
    }
    const infos = (await backend.invoke("list_table_infos", {
      workspace_id: "workspace",
      folder_id: "audit",
    })) as {
      id: string;
      name: string;
    }[];
    for (const t of infos) ids.set(t.name, t.id);
  });

  afterAll(async () => {
    await backend?.close();
    delete (globalThis as { window?: unknown }).window;
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("finds the case tables", () => {
    expect(ALL_CASES.length).toBeGreaterThan(60);
  });

  it.each(ALL_CASES)("%s", async (_name, c) => {
    const text = operationCommand(c.operation, c.tables);
    expect(text).toBe(c.text);
    const run = tessra
      .run({
        text: text!,
        workspaceId: "workspace",
        table: tableRef({ workspace_id: "workspace", folder_id: "audit" }, ids.get(c.tables[0].name)!),
        mergeOutputs: c.operation.type === "compare" && c.operation.configuration.layout === "single",
      })
      .catch((e: unknown) => {
        throw new Error(`${(e as Error).message ?? JSON.stringify(e)}\n${text}`);
      });
    const result = await run;
    expect(result.steps.length).toBeGreaterThan(0);
    if (c.rows !== undefined) {
      const last = result.steps.at(-1)!.response.outcome as { meta?: { row_count?: number } };
      expect(last.meta?.row_count).toBe(c.rows);
    }
  });

  // A compare merged into one result unites sets of A's columns with sets of B's; a column of one
  // name that is a number in A and text in B must not fail the merge.
  it("merges a compare's sets when A and B type a column differently", async () => {
    const ledger: InputTable = {
      name: "Ledger",
      rowCount: 3,
      columns: [
        { name: "Ref", type: "string" },
        { name: "Amount", type: "decimal" },
      ],
    };
    const bank: InputTable = {
      name: "Bank",
      rowCount: 3,
      columns: [
        { name: "Ref", type: "string" },
        { name: "Amount", type: "string" },
      ],
    };
    const rows = {
      Ledger: [
        { Ref: "R1", Amount: 10 },
        { Ref: "R2", Amount: 20 },
        { Ref: "R3", Amount: 30 },
      ],
      Bank: [
        { Ref: "R1", Amount: "10" },
        { Ref: "R2", Amount: "twenty" },
        { Ref: "R4", Amount: "40" },
      ],
    };
    for (const table of [ledger, bank]) {
      await backend.invoke("create_table_from_rows", {
        workspace_id: "workspace",
        folder_id: "audit",
        table_name: table.name,
        columns: table.columns.map((c) => ({ name: c.name, kind: KIND[c.type] })),
        rows: rows[table.name as keyof typeof rows],
      });
    }
    const infos = (await backend.invoke("list_table_infos", {
      workspace_id: "workspace",
      folder_id: "audit",
    })) as { id: string; name: string }[];
    const ledgerId = infos.find((t) => t.name === "Ledger")!.id;
    const text = operationCommand(
      {
        type: "compare",
        inputTableIds: ["w/f/ledger", "w/f/bank"],
        configuration: {
          keys: [{ a: "Ref", b: "Ref" }],
          include: { matched: true, differing: false, onlyInA: true, onlyInB: true },
          layout: "single",
          options: { caseInsensitive: false, trim: false },
        },
        output: { type: "result" },
      },
      [ledger, bank],
    );
    const result = await tessra.run({
      text: text!,
      workspaceId: "workspace",
      table: tableRef({ workspace_id: "workspace", folder_id: "audit" }, ledgerId),
      mergeOutputs: true,
    });
    const merged = result.steps.at(-1)!.response.outcome as { meta?: { row_count?: number } };
    // Two matched (R1, R2), one only in the ledger (R3), one only at the bank (R4).
    expect(merged.meta?.row_count).toBe(4);
  });

  // Each case writes its table output afresh: drop what the last one wrote.
  afterEach(async () => {
    const infos = (await backend.invoke("list_table_infos", {
      workspace_id: "workspace",
      folder_id: "audit",
    })) as { id: string; name: string }[];
    for (const t of infos) {
      if (t.name === SALES.name || t.name === SALES_B.name) continue;
      await backend.invoke("delete_table", { workspace_id: "workspace", folder_id: "audit", table: t.id });
    }
  });
});
