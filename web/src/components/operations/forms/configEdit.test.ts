import { describe, expect, it } from "vitest";
import { STATISTICS_METRICS } from "../../../domain/operations/types";
import { toggleIn, withOptional } from "./configEdit";

describe("configuration edits", () => {
  it.each([
    [{ referenceColumn: "Ref", dateColumn: "On" }, "", { referenceColumn: "Ref" }],
    [{ referenceColumn: "Ref" }, "Posted", { referenceColumn: "Ref", dateColumn: "Posted" }],
    [{ referenceColumn: "Ref", dateColumn: "On" }, undefined, { referenceColumn: "Ref" }],
  ])("sets the optional date column of %j to %j", (c, v, want) =>
    expect(withOptional(c as { referenceColumn: string; dateColumn?: string }, "dateColumn", v)).toEqual(
      want,
    ),
  );

  it("ticks metrics in their fixed order", () => {
    expect(toggleIn(["max", "count"], STATISTICS_METRICS, "median", true)).toEqual([
      "count",
      "median",
      "max",
    ]);
    expect(toggleIn(["count", "max"], STATISTICS_METRICS, "count", false)).toEqual(["max"]);
  });
});
