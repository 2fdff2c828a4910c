import { describe, expect, it } from "vitest";
import { scriptStepSchema } from "../schemas";
import { defaultConfiguration, newScriptStep, STEP_OPERATION_TYPES } from "./defaults";
import { configurationIssues } from "./validate";

describe("defaults of new script steps", () => {
  it.each(STEP_OPERATION_TYPES.map((t) => [t]))("a new %s step is a well-formed saved step", (type) => {
    const step = newScriptStep(type);
    expect(scriptStepSchema.safeParse(step).success).toBe(true);
    // The defaults are incomplete on purpose, but only the type's own rules may object to them.
    for (const issue of configurationIssues(type, step.operation.configuration)) {
      expect(issue.message).not.toMatch(/^(Invalid|Expected|Too )/);
    }
  });

  it("binds each required input, names the output after the type, and dates an age step today in UTC", () => {
    const compare = newScriptStep("compare");
    expect(compare.inputBinding).toEqual({ "0": "table", "1": "table" });
    expect(newScriptStep("consolidate").inputBinding).toEqual({ "0": "table", "1": "table" });
    expect(newScriptStep("pivot").operation.output).toEqual({
      type: "table",
      name: "Pivot table output",
      openAfterRun: false,
    });
    expect(newScriptStep("sort").id).toMatch(/^step_/);
    expect(defaultConfiguration("age", new Date("2025-03-31T23:30:00-05:00"))).toEqual({
      dateColumn: "",
      cutoffDate: "2025-04-01",
      intervals: [30, 60, 90],
    });
  });

  it("hands out a fresh configuration each time", () => {
    const a = defaultConfiguration("matchedValues");
    a.columns.push("x");
    expect(defaultConfiguration("matchedValues").columns).toEqual(["", ""]);
  });
});
