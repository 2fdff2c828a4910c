import { describe, expect, it } from "vitest";
import type { ScriptStep } from "../../domain/schemas";
import {
  commandFor,
  moveStep,
  openLineName,
  resolvedTable,
  scriptAsText,
  stepErrors,
  stepFromLine,
  textBlocks,
  withInput,
} from "./steps";

const step = (id: string, text: string, input: string): ScriptStep =>
  withInput(
    {
      id,
      operation: { type: "extract", inputTableIds: [], configuration: { text } },
      inputBinding: { "0": "table" },
      enabled: true,
    },
    input,
  );

const names: Record<string, string> = { "w/f/t1": "gl", "w/f/t2": "ap" };
const name = (id: string) => names[id];

describe("script steps", () => {
  const steps = [
    step("a", "EXTRACT RECORD IF amount > 100", "w/f/t1"),
    step("b", "SUMMARIZE ON vendor SUBTOTAL amount", "__step__a"),
    step("c", "COUNT", "w/f/t2"),
    step("d", "COUNT", "w/f/t1"),
  ];

  it("groups consecutive steps on the same table, following step outputs to their table", () => {
    const blocks = textBlocks(steps, name);
    expect(blocks.map((b) => [b.openLine, b.steps.map((s) => s.position)])).toEqual([
      ['OPEN "gl"', [0, 1]],
      ['OPEN "ap"', [2]],
      ['OPEN "gl"', [3]],
    ]);
    expect(scriptAsText(blocks)).toBe(
      'OPEN "gl"\nEXTRACT RECORD IF amount > 100\nSUMMARIZE ON vendor SUBTOTAL amount\nOPEN "ap"\nCOUNT\nOPEN "gl"\nCOUNT',
    );
  });

  it("resolves two steps that read each other to no table instead of looping", () => {
    const loop = [step("x", "COUNT", "__step__y"), step("y", "COUNT", "__step__x")];
    expect(resolvedTable(loop, loop[0])).toBeNull();
    expect(textBlocks(loop, name)[0].openLine).toBe('OPEN "?"');
  });

  it("opens a table step on its table by name and runs an output step as it is", () => {
    expect(commandFor(steps[0], name)).toBe('OPEN "gl"\nEXTRACT RECORD IF amount > 100');
    expect(commandFor(steps[1], name)).toBe("SUMMARIZE ON vendor SUBTOTAL amount");
  });

  it.each([
    [
      "a step reading a later step",
      [step("a", "COUNT", "__step__b"), step("b", "COUNT", "w/f/t1")],
      0,
      ["This step reads a step that no longer comes before it."],
    ],
    [
      "a step without input or command",
      [step("a", " ", "")],
      0,
      ["Choose an input table for this step.", "Type the command this step runs."],
    ],
    ["a valid step", [step("a", "COUNT", "w/f/t1")], 0, []],
  ])("checks %s", (_n, list, i, errors) => {
    expect(stepErrors(list[i], i, list)).toEqual(errors);
  });

  it("reads OPEN lines and typed lines", () => {
    expect(['OPEN "Branch A"', "open gl", "  ap  "].map(openLineName)).toEqual(["Branch A", "gl", "ap"]);
    const s = stepFromLine("  summarize on vendor ", "w/f/t1");
    expect([s.operation.type, s.operation.configuration.text, s.operation.inputTableIds]).toEqual([
      "summarize",
      "summarize on vendor",
      ["w/f/t1"],
    ]);
    expect(moveStep(steps, 3, 0).map((x) => x.id)).toEqual(["d", "a", "b", "c"]);
  });
});
