import { describe, expect, it } from "vitest";
import type { Table } from "../../domain/adapters";
import { aborted, ApiError } from "../../domain/ipc/errors";
import { parseTableKey, tableKey } from "../../domain/ipc/ids";
import type { CommandRunResult, RunOutput, RunRequest } from "../../domain/runner";
import type { PreviewRecord } from "../../domain/stores/previews";
import {
  NO_COMMAND,
  NO_WORKSPACE,
  type Notice,
  type RunDeps,
  type RunParams,
  runOperation,
  type RunState,
} from "./runOperation";

const table = (id: string, name: string): Table =>
  ({
    ref: parseTableKey(id),
    id,
    name,
    rowCount: 3,
    columns: [{ name: "Amount", label: "Amount", type: "decimal" }],
  }) as unknown as Table;

const SALES = table("w1/f1/t_sales", "Sales");

function result(outputs: Partial<RunOutput>[], scalars: CommandRunResult["scalars"] = []): CommandRunResult {
  const full = outputs.map((o, i) => ({
    line: i + 2,
    input: "",
    command: "EXTRACT",
    table: parseTableKey(`w1/f1/_results.r_${i + 1}`),
    name: "r",
    permanent: false,
    ...o,
  }));
  const last = full.at(-1);
  return {
    scope: null,
    script: 'OPEN "Sales"\nDUPLICATES ON Amount OTHER ALL ADDGROUP',
    steps: [],
    outputs: full,
    outputTable: last?.table ?? null,
    outputName: last?.name ?? null,
    outputIsPermanent: last?.permanent ?? false,
    scalars,
    announced: last?.permanent ?? false,
  };
}

interface Harness {
  deps: RunDeps;
  states: Partial<RunState>[];
  notices: Notice[];
  previews: PreviewRecord[];
  requests: RunRequest[];
  jobs: string[];
  closed: number;
  tables: string[];
  final(): Partial<RunState>;
}

function harness(opts: {
  run?: (req: RunRequest) => Promise<CommandRunResult>;
  issues?: string[];
  text?: string | undefined;
  active?: boolean;
  prior?: string;
}): Harness {
  const h = {
    states: [],
    notices: [],
    previews: [],
    requests: [],
    jobs: [],
    closed: 0,
    tables: [],
  } as unknown as Harness;
  let clock = 1000;
  h.deps = {
    validate: () => opts.issues ?? [],
    commandText: () => ("text" in opts ? opts.text : 'OPEN "Sales"\nDUPLICATES ON Amount OTHER ALL ADDGROUP'),
    compareLabels: () => ["Matched", "Only in Sales"],
    run: async (req) => {
      h.requests.push(req);
      return (opts.run ?? (async () => result([{}])))(req);
    },
    jobs: {
      start: (label) => {
        h.jobs.push(`start ${label}`);
        return "job_1";
      },
      setWaiting: () => {},
      finish: (id) => void h.jobs.push(`finish ${id}`),
    },
    notify: (n) => void h.notices.push(n),
    openPreview: (r) => {
      h.previews.push(r);
      return `prv_${h.previews.length}`;
    },
    openTable: (t) => void h.tables.push(tableKey(t)),
    commandOfResult: () => opts.prior,
    rememberExecution: () => {},
    isActive: () => opts.active ?? true,
    close: () => void h.closed++,
    update: (p) => void h.states.push(p),
    now: () => (clock += 1000),
    newId: (p) => `${p}_1`,
  };
  h.final = () => Object.assign({}, ...h.states);
  return h;
}

const params = (over: Partial<RunParams> = {}): RunParams => ({
  type: "duplicates",
  label: "Duplicates",
  inputTableIds: [SALES.id],
  configuration: { keys: ["Amount"], listAll: true },
  inputs: [SALES],
  workspaceId: "w1",
  formIssues: [],
  ...over,
});

describe("the operation dialog's run", () => {
  it("walks configure → validating → running → completed and opens one result tab", async () => {
    const h = harness({});
    await runOperation(params(), h.deps);
    expect(h.states.map((s) => s.phase).filter(Boolean)).toEqual(["validating", "running", "completed"]);
    expect(h.notices[0]).toMatchObject({
      kind: "message",
      text: "Tessra command sent",
      copy: 'OPEN "Sales"\nDUPLICATES ON Amount OTHER ALL ADDGROUP',
    });
    expect(h.requests[0]).toMatchObject({ workspaceId: "w1", table: SALES.ref, mergeOutputs: false });
    expect(h.jobs).toEqual(["start Duplicates on Sales", "finish job_1"]);
    expect(h.previews).toHaveLength(1);
    expect(h.previews[0]).toMatchObject({
      title: "Duplicates result",
      resultTableId: "w1/f1/_results.r_1",
      rerun: {
        type: "duplicates",
        inputTableIds: [SALES.id],
        configuration: { keys: ["Amount"], listAll: true },
      },
    });
    expect(h.closed).toBe(1);
  });

  it("stays in configure with the distinct messages when validation fails, and sends nothing", async () => {
    const h = harness({ issues: ["Choose at least one key column"] });
    await runOperation(params({ formIssues: ["Choose at least one key column", "Another"] }), h.deps);
    expect(h.final()).toMatchObject({
      phase: "configure",
      errors: ["Choose at least one key column", "Another"],
    });
    expect(h.requests).toHaveLength(0);
    expect(h.jobs).toHaveLength(0);
  });

  it.each([
    ["no command text", { text: undefined }, {}, NO_COMMAND],
    ["no workspace", {}, { workspaceId: undefined }, NO_WORKSPACE],
  ] as const)("fails without sending when there is %s", async (_, h0, p0, message) => {
    const h = harness(h0);
    await runOperation(params(p0), h.deps);
    expect(h.final()).toMatchObject({ phase: "failed", runError: message });
    expect(h.requests).toHaveLength(0);
  });

  it("names a session-result input by its result name in the command", async () => {
    const h = harness({});
    const seen: string[] = [];
    h.deps.commandText = (_r, inputs) => {
      seen.push(inputs[0]!.name);
      return "x";
    };
    const id = "w1/f1/_results.r_4";
    await runOperation(params({ inputTableIds: [id], inputs: [table(id, "Extract result")] }), h.deps);
    expect(seen).toEqual(["_results.r_4"]);
  });

  it("prefixes the script with the command that made a session-result input", async () => {
    const h = harness({ prior: 'OPEN "Sales"\nEXTRACT RECORD IF Amount > 5' });
    const id = "w1/f1/_results.r_4";
    await runOperation(params({ inputTableIds: [id], inputs: [table(id, "r")] }), h.deps);
    expect(h.previews[0].tessraCommand).toBe(
      'OPEN "Sales"\nEXTRACT RECORD IF Amount > 5\nOPEN "Sales"\nDUPLICATES ON Amount OTHER ALL ADDGROUP',
    );
  });

  it("titles several outputs by the compare set labels, or by command word and ON column", async () => {
    const two = [
      { command: "SEQUENCE", input: "SEQUENCE ON Ref" },
      {
        command: "SEQUENCE",
        input: "SEQUENCE ON [Txn Date] ORDER Ref",
        table: parseTableKey("w1/f1/_results.r_2"),
      },
    ];
    const h = harness({ run: async () => result(two) });
    await runOperation(params({ type: "sequence", label: "Sequence" }), h.deps);
    expect(h.previews.map((p) => p.title)).toEqual([
      "Sequence: Out of order on Ref",
      "Sequence: Suspicious date order on Txn Date",
    ]);

    const c = harness({ run: async () => result(two) });
    await runOperation(
      params({ type: "compare", label: "Compare", configuration: { layout: "separate" } as never }),
      c.deps,
    );
    expect(c.previews.map((p) => p.title)).toEqual(["Compare: Matched", "Compare: Only in Sales"]);
    expect(c.requests[0].mergeOutputs).toBe(false);
  });

  it("asks the runner to merge a single-layout compare into one result", async () => {
    const h = harness({});
    const p = params({
      type: "compare",
      label: "Compare",
      configuration: { layout: "single" } as never,
      resultTitle: "Sales vs Bank",
    });
    await runOperation(p, h.deps);
    expect(h.requests[0].mergeOutputs).toBe(true);
    // The run's tab follows the general rule; the form's own title is kept for "View result".
    expect(h.previews.map((p) => p.title)).toEqual(["Compare result"]);
    expect(h.final().resultTitle).toBe("Sales vs Bank");
  });

  it("shows scalars, and no 'finished' notice, when the dialog was closed during the run", async () => {
    const h = harness({
      active: false,
      run: async () => result([], [{ var: "COUNT1", label: "Count", value: 12 }]),
    });
    await runOperation(params({ type: "statistics", label: "Statistics" }), h.deps);
    expect(h.notices.slice(1)).toEqual([{ kind: "success", text: "Count = 12" }]);
    expect(h.closed).toBe(0);
  });

  it("notifies 'finished' when a closed dialog's run showed nothing else", async () => {
    const h = harness({ active: false, run: async () => result([]) });
    await runOperation(params(), h.deps);
    expect(h.notices.at(-1)).toEqual({ kind: "success", text: "Duplicates finished" });
  });

  it("reports a permanent output as written, or opens it when asked", async () => {
    const out = [{ permanent: true, table: parseTableKey("w1/f1/t_9"), name: "dups" }];
    const h = harness({ run: async () => result(out) });
    await runOperation(params(), h.deps);
    expect(h.final().writtenTable).toEqual({ table: parseTableKey("w1/f1/t_9"), name: "dups" });
    expect(h.notices.at(-1)).toEqual({ kind: "success", text: "Wrote to dups" });
    const o = harness({ run: async () => result(out) });
    await runOperation(params({ output: { type: "table", name: "dups", openAfterRun: true } }), o.deps);
    expect(o.tables).toEqual(["w1/f1/t_9"]);
  });

  it("ends cancelled on an aborted run and failed on any other error, ending the job either way", async () => {
    const c = harness({ run: async () => Promise.reject(aborted("Cancelled")) });
    await runOperation(params(), c.deps);
    expect(c.final().phase).toBe("cancelled");
    expect(c.notices.at(-1)).toEqual({ kind: "info", text: "Duplicates cancelled" });
    expect(c.jobs.at(-1)).toBe("finish job_1");

    const f = harness({
      active: false,
      run: async () => Promise.reject(new ApiError(500, "ENGINE_ERROR", "Line 2: Unknown column 'Amt'")),
    });
    await runOperation(params(), f.deps);
    expect(f.final()).toMatchObject({ phase: "failed", runError: "Line 2: Unknown column 'Amt'" });
    expect(f.notices.at(-1)).toEqual({
      kind: "error",
      text: "Duplicates failed: Line 2: Unknown column 'Amt'",
    });
    expect(f.jobs.at(-1)).toBe("finish job_1");
  });

  it("aborts the run's signal through the job's canceller", async () => {
    let cancel!: () => void;
    const h = harness({
      run: (req) =>
        new Promise((_, reject) => req.signal!.addEventListener("abort", () => reject(aborted("Cancelled")))),
    });
    h.deps.jobs.start = (_label, canceller) => {
      cancel = canceller;
      return "job_1";
    };
    const running = runOperation(params(), h.deps);
    await Promise.resolve();
    cancel();
    await running;
    expect(h.final().phase).toBe("cancelled");
  });
});
