import { describe, expect, it } from "vitest";
import { readTableKey } from "../../domain/ipc/ids";
import type { Table } from "../../domain/adapters";
import type { ColumnType } from "../../domain/columns";
import type { ScriptStep } from "../../domain/schemas";
import {
  bindingValues,
  isReadOnlyLine,
  moveBlock,
  moveStep,
  offeredInputs,
  openLineName,
  resolveValue,
  scriptAsText,
  stepCommand,
  stepErrors,
  stepFromLine,
  stepInputs,
  textBlocks,
  withBindingValues,
} from "./steps";

function table(id: string, name: string, columns: [string, ColumnType][], rowCount = 10): Table {
  return {
    ref: readTableKey(id) ?? null,
    id,
    workspaceId: "w",
    folderId: "w/f",
    name,
    rowCount,
    columnCount: columns.length,
    columns: columns.map(([n, type], position) => ({
      id: `col_${id}_${n}`,
      name: n,
      label: n.charAt(0).toUpperCase() + n.slice(1),
      type,
      nullable: true,
      position,
    })),
    source: { type: "upload" },
    status: "ready",
    tags: [],
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
  };
}

const GL = table("w/f/gl", "gl", [
  ["invoice", "string"],
  ["vendor", "string"],
  ["amount", "decimal"],
]);
const AP = table("w/f/ap", "ap", [
  ["invoice", "string"],
  ["paid", "decimal"],
]);
const TABLES = [GL, AP];

function step(id: string, type: string, configuration: object, ...inputs: string[]): ScriptStep {
  return withBindingValues(
    {
      id,
      operation: { type, inputTableIds: [], configuration },
      inputBinding: {},
      enabled: true,
    } as ScriptStep,
    inputs,
  );
}

describe("script steps and their inputs", () => {
  it("turns bindings into the editor's values and back", () => {
    const s = step("b", "join", { keys: [] }, "__step__a", "w/f/ap");
    expect(s.inputBinding).toEqual({ "0": { fromStepId: "a" }, "1": "table" });
    expect(s.operation.inputTableIds).toEqual(["w/f/ap"]);
    expect(bindingValues(s)).toEqual(["__step__a", "w/f/ap"]);
    expect(bindingValues(step("c", "sort", { keys: [] }, ""))).toEqual([""]);
  });

  it("offers an earlier step's output with the columns that step keeps", () => {
    const steps = [
      step("a", "extract", { mode: "fields", columns: ["amount", "invoice"] }, "w/f/gl"),
      step("b", "summarize", { groupBy: [], subtotal: [], presort: true }, "__step__a"),
    ];
    const offered = offeredInputs(steps, 1, TABLES);
    expect(offered.map((t) => t.name)).toEqual(["gl", "ap", "Extract output (step)"]);
    const output = offered[2];
    expect(output.id).toBe("__step__a");
    // In the input's order, not the order chosen.
    expect(output.columns.map((c) => c.name)).toEqual(["invoice", "amount"]);
    expect([output.rowCount, output.folderId, output.source.type]).toEqual([10, "w/f", "generated"]);
    expect(stepInputs(steps[1], steps, TABLES)[0]?.columns.map((c) => c.name)).toEqual(["invoice", "amount"]);
    // The first step is offered only the workspace's tables.
    expect(offeredInputs(steps, 0, TABLES).map((t) => t.name)).toEqual(["gl", "ap"]);
  });

  it.each<[string, ScriptStep, string[]]>([
    ["a sort keeps every column", step("a", "sort", { keys: [] }, "w/f/gl"), ["invoice", "vendor", "amount"]],
    [
      "a join suffixes the names both sides have",
      step(
        "a",
        "join",
        { keys: [], leftColumns: ["invoice", "amount"], collision: { leftSuffix: "_l", rightSuffix: "_r" } },
        "w/f/gl",
        "w/f/ap",
      ),
      ["invoice_l", "amount", "invoice_r", "paid"],
    ],
    [
      "a consolidate by name unites the columns",
      step(
        "a",
        "consolidate",
        { columnPolicy: "union", matchBy: "name", addSourceColumn: true },
        "w/f/gl",
        "w/f/ap",
      ),
      ["invoice", "vendor", "amount", "paid"],
    ],
    [
      "a consolidate of the intersection keeps the common ones",
      step(
        "a",
        "consolidate",
        { columnPolicy: "intersection", matchBy: "name", addSourceColumn: true },
        "w/f/gl",
        "w/f/ap",
      ),
      ["invoice"],
    ],
    [
      "a consolidate by position keeps the shortest count",
      step(
        "a",
        "consolidate",
        { columnPolicy: "exact", matchBy: "position", addSourceColumn: true },
        "w/f/gl",
        "w/f/ap",
      ),
      ["invoice", "vendor"],
    ],
    [
      "a pivot without column fields names its values",
      step(
        "a",
        "pivot",
        {
          rows: ["vendor"],
          columns: [],
          values: [{ column: "amount", aggregate: "sum" }],
          filters: [],
          subtotals: true,
          grandTotal: true,
        },
        "w/f/gl",
      ),
      ["vendor", "Sum of Amount", "Row Type", "Level"],
    ],
  ])("%s", (_name, s, names) => {
    expect(resolveValue("__step__a", [s], TABLES)?.columns.map((c) => c.name)).toEqual(names);
  });

  it("resolves two steps that read each other to no input instead of looping", () => {
    const loop = [step("x", "sort", { keys: [] }, "__step__y"), step("y", "sort", { keys: [] }, "__step__x")];
    expect(stepInputs(loop[0], loop, TABLES)).toEqual([undefined]);
    expect(textBlocks(loop, TABLES)[0].openLine).toBe('OPEN "?"');
  });

  it("moves a step", () => {
    const steps = ["a", "b", "c", "d"].map((id) => step(id, "sort", { keys: [] }, "w/f/gl"));
    expect(moveStep(steps, 3, 0).map((x) => x.id)).toEqual(["d", "a", "b", "c"]);
  });
});

describe("step checks and command text", () => {
  const sort = (id: string, ...inputs: string[]) =>
    step(id, "sort", { keys: [{ column: "amount", direction: "desc" }] }, ...inputs);

  it.each<[string, ScriptStep[], number, string[]]>([
    ["a valid step", [sort("a", "w/f/gl")], 0, []],
    ["a step without its input", [sort("a", "")], 0, ["Sort takes exactly 1 input table"]],
    [
      "a step without its configuration",
      [step("a", "summarize", { groupBy: [], subtotal: [], presort: true }, "w/f/gl")],
      0,
      ["Group by at least one column", "Subtotal at least one numeric column"],
    ],
    [
      "a step reading a later step",
      [sort("a", "__step__b"), sort("b", "w/f/gl")],
      0,
      ["This step reads a step that no longer comes before it."],
    ],
    [
      "a step of a type that no script runs",
      [step("a", "export", {}, "w/f/gl")],
      0,
      ["This operation type isn't available as a script step."],
    ],
    [
      "a step of a plain command word saved by an older version",
      [step("a", "count", { text: "COUNT" }, "w/f/gl")],
      0,
      ["This operation type isn't available as a script step."],
    ],
  ])("checks %s", (_name, steps, i, errors) => {
    expect(stepErrors(steps[i], steps, TABLES)).toEqual(errors);
  });

  it("writes the command a step runs: its table opened by name, a step output's OPEN left to the runner", () => {
    const steps = [
      step("a", "extract", { mode: "fields", columns: ["vendor", "amount"] }, "w/f/gl"),
      sort("b", "__step__a"),
    ];
    expect(stepCommand(steps[0], steps, TABLES)).toBe('OPEN "gl"\nEXTRACT FIELDS vendor amount');
    expect(stepCommand(steps[1], steps, TABLES)).toBe('OPEN "Extract output (step)"\nSORT ON amount D');
  });
});

describe("the script as text", () => {
  it("groups consecutive steps on the same input under one OPEN line", () => {
    const steps = [
      step("a", "extract", { mode: "fields", columns: ["vendor", "amount"] }, "w/f/gl"),
      step("b", "sort", { keys: [{ column: "amount", direction: "desc" }] }, "w/f/gl"),
      step("c", "summarize", { groupBy: ["vendor"], subtotal: ["amount"], presort: true }, "__step__a"),
      step("d", "duplicates", { keys: ["invoice"], listAll: true }, "w/f/gl"),
    ];
    const blocks = textBlocks(steps, TABLES);
    expect(blocks.map((b) => [b.openLine, b.steps.map((s) => s.position)])).toEqual([
      ['OPEN "gl"', [0, 1]],
      ['OPEN "Extract output (step)"', [2]],
      ['OPEN "gl"', [3]],
    ]);
    expect(scriptAsText(blocks)).toBe(
      [
        'OPEN "gl"',
        "EXTRACT FIELDS Vendor, Amount",
        "SORT ON Amount ↓",
        'OPEN "Extract output (step)"',
        "SUMMARIZE ON Vendor SUBTOTAL Amount",
        'OPEN "gl"',
        "DUPLICATES ON Invoice LIST ALL",
      ].join("\n"),
    );
  });

  it("leaves editable as text only the lines the line grammar can say", () => {
    expect(
      [
        step("a", "extract", { mode: "fields", columns: ["vendor"] }, "w/f/gl"),
        step("b", "extract", { mode: "records", scope: { first: 5 } }, "w/f/gl"),
        step("c", "classify", { groupBy: "vendor", subtotal: [] }, "w/f/gl"),
        step("d", "sort", { keys: [] }, "w/f/gl"),
      ].map(isReadOnlyLine),
    ).toEqual([false, true, true, false]);
  });

  describe("moving a block to another table", () => {
    const VENDORS = table("w/f/vendors", "vendors", [
      ["vendor", "string"],
      ["amount", "integer"],
    ]);
    const steps = [
      step("a", "sort", { keys: [{ column: "amount", direction: "desc" }] }, "w/f/gl"),
      step("b", "summarize", { groupBy: ["vendor"], subtotal: ["amount"], presort: false }, "w/f/gl"),
      step("c", "duplicates", { keys: ["invoice"], listAll: true }, "w/f/ap"),
    ];
    const block = () => textBlocks(steps, [...TABLES, VENDORS])[0];

    it("reads every line of the block again and binds its steps to the table", () => {
      const moved = moveBlock(steps, block(), VENDORS);
      if ("error" in moved) throw new Error(moved.error);
      expect(moved.steps.map((s) => [s.id, bindingValues(s), s.operation.configuration])).toEqual([
        ["a", ["w/f/vendors"], { keys: [{ column: "amount", direction: "desc" }] }],
        ["b", ["w/f/vendors"], { groupBy: ["vendor"], subtotal: ["amount"], presort: false }],
        ["c", ["w/f/ap"], { keys: ["invoice"], listAll: true }],
      ]);
    });

    it("names the step whose column the table lacks and changes nothing", () => {
      expect(moveBlock(steps, block(), AP)).toEqual({
        error: 'Can\'t move to "ap" — step 1: Unknown column "Amount"',
      });
    });
  });

  it("adds a typed line as a new step bound to the table", () => {
    const added = stepFromLine("SORT ON Amount ↓", GL);
    if ("error" in added) throw new Error(added.error);
    expect(added.step).toMatchObject({
      operation: {
        type: "sort",
        inputTableIds: ["w/f/gl"],
        configuration: { keys: [{ column: "amount", direction: "desc" }] },
      },
      inputBinding: { "0": "table" },
      enabled: true,
    });
    expect(added.step.id).toMatch(/^step_/);
    expect(stepFromLine("SORT ON Paid ↓", GL)).toEqual({ error: 'Unknown column "Paid"' });
  });

  it("reads the table an OPEN line names", () => {
    expect(['OPEN "Branch A"', "open gl", "  ap  "].map(openLineName)).toEqual(["Branch A", "gl", "ap"]);
  });
});
