import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "./api";

const step = (id: string, type: string, command: string, binding: unknown = "table", enabled = true) => ({
  id,
  operation: {
    type,
    inputTableIds: binding === "table" ? ["w/f/t1"] : [],
    configuration: {},
    tessraCommand: command,
  },
  inputBinding: { "0": binding },
  enabled,
});

// One folder "f" holding the table gl.
const tree = () => [
  {
    id: "f",
    name: "f",
    workspace_id: "w",
    parent_id: null,
    path: "",
    created_at: 0,
    table_count: 1,
    scripts: [],
    children: [],
    tables: [
      {
        id: "t1",
        name: "gl",
        row_count: 1,
        columns: [],
        description: null,
        tags: [],
        original_name: null,
        source: { kind: "import", file: null, table: null, command: null },
        created_at: 0,
        updated_at: null,
      },
    ],
  },
];

function shell(steps: unknown[], fail?: (text: string) => unknown) {
  const runs: [string, string][] = [];
  let n = 0;
  vi.stubGlobal("window", {
    __TESSRA_IPC__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        if (cmd === "get_script") {
          return {
            id: "s1",
            name: "S",
            description: null,
            step_count: 2,
            table_ids: [],
            version: 3,
            created_at: 0,
            updated_at: 0,
            body: JSON.stringify({ steps }),
          };
        }
        if (cmd === "list_table_infos") return tree()[0].tables;
        if (cmd === "workspace_tree") return tree();
        if (cmd === "run_command") {
          const text = String(args.text);
          runs.push([String(args.table), text]);
          const failure = fail?.(text);
          if (failure) throw failure;
          if (text.startsWith("OPEN"))
            return { command: "OPEN", input: text, outcome: { kind: "scalars", items: [] } };
          n += 1;
          return {
            command: text.split(" ")[0],
            input: text,
            outcome: { kind: "table", table: `_results.r_${n}`, permanent: false, label: null },
          };
        }
        throw `Command ${cmd} not found`;
      },
      listen: () => () => {},
    },
  });
  return runs;
}

afterEach(() => vi.unstubAllGlobals());

describe("scripts.execute", () => {
  it("runs a step on the previous step's output without its OPEN line, every output a session result", async () => {
    const runs = shell([
      step("a", "extract", 'OPEN "gl"\nEXTRACT RECORD IF amount > 100 TO "big"'),
      step("b", "summarize", 'OPEN "gl"\nSUMMARIZE ON vendor SUBTOTAL amount TO "sums"', { fromStepId: "a" }),
      step("c", "count", "COUNT", "table", false),
    ]);
    const e = await api.scripts.execute("w/f/s1");
    expect(runs).toEqual([
      ["t1", 'OPEN "t1"'],
      ["t1", "EXTRACT RECORD IF amount > 100"],
      ["_results.r_1", "SUMMARIZE ON vendor SUBTOTAL amount"],
    ]);
    expect(e).toMatchObject({
      status: "completed",
      kind: "script",
      scriptId: "w/f/s1",
      resultId: "w/f/_results.r_2",
      steps: [
        { index: 0, operationType: "extract", status: "completed", outputTableId: "w/f/_results.r_1" },
        { index: 1, operationType: "summarize", status: "completed", outputTableId: "w/f/_results.r_2" },
      ],
    });
    expect(e.id).toMatch(/^exe_[0-9a-f]{12}$/);
  });

  it("records a failing step with its label and without the line prefix", async () => {
    shell([step("a", "extract", 'OPEN "gl"\nEXTRACT RECORD IF x >')], (t) =>
      t.startsWith("EXTRACT")
        ? { message: "Command ended early: expected a field or value", start: 20, end: 21 }
        : undefined,
    );
    const e = await api.scripts.execute("w/f/s1");
    expect(e.status).toBe("failed");
    expect(e.error).toEqual({
      code: "VALIDATION_FAILED",
      message: "Step 1 (Extract): Command ended early: expected a field or value",
    });
  });

  it.each([
    ["no enabled step", [step("a", "count", "COUNT", "table", false)], "The script has no enabled steps"],
    [
      "a step without a command",
      [step("a", "sort", "  ")],
      "Step 1 (Sort) has no command to run. Check its settings, then save the script.",
    ],
    [
      "a step reading a later step",
      [step("a", "sort", "SORT ON x", { fromStepId: "b" }), step("b", "count", "COUNT")],
      "Step 1 (Sort) reads an earlier step's output as one of several tables, which the desktop app can't run yet. Save that output as a table and choose it instead.",
    ],
  ])("refuses %s before running anything", async (_n, steps, message) => {
    const runs = shell(steps);
    await expect(api.scripts.execute("w/f/s1")).rejects.toMatchObject({ status: 422, message });
    expect(runs).toEqual([]);
  });
});
