import { describe, expect, it } from "vitest";
import { clock, inputLine, PHASES, phaseBadge, previewTitle, progressText } from "./dialogModel";

describe("operation dialog texts", () => {
  it("badges each phase", () => {
    expect(PHASES.map((p) => [p, phaseBadge(p)])).toEqual([
      ["configure", undefined],
      ["validating", "queued"],
      ["submitting", "queued"],
      ["running", "processing"],
      ["completed", "completed"],
      ["failed", "failed"],
      ["cancelled", "cancelled"],
    ]);
  });

  it.each([
    [[], "Input: No input selected"],
    [[undefined], "Input: No input selected"],
    [[{ name: "Sales", rowCount: 1234567 }], "Input: Sales (1,234,567 rows)"],
    [
      [
        { name: "A", rowCount: 1 },
        { name: "B", rowCount: 2000 },
      ],
      "Input: A (1) + B (2,000)",
    ],
  ])("names the inputs %j", (inputs, want) => expect(inputLine(inputs)).toBe(want));

  it("writes the clock as m:ss and the progress once a total is known", () => {
    expect([0, 999, 61_000, 3_600_000].map(clock)).toEqual(["0:00", "0:00", "1:01", "60:00"]);
    expect(progressText({ processed: 1500, total: 20000 })).toBe("1,500 / 20,000 rows");
    expect(progressText({ processed: 10 })).toBeUndefined();
  });

  it.each([
    [{ command: "DUPLICATES", input: "DUPLICATES ON Vendor OTHER ALL ADDGROUP" }, "Duplicates on Vendor"],
    [
      { command: "GAPS", input: 'GAPS ON VALUE(INCLUDE([Ref No], "0123456789"), 0) PRESORT' },
      "Gaps on VALUE(INCLUDE([Ref",
    ],
    [{ command: "SEQUENCE", input: "SEQUENCE ON [Txn Date] ORDER Ref" }, "Suspicious date order on Txn Date"],
    [{ command: "SEQUENCE", input: "SEQUENCE ON Ref" }, "Out of order on Ref"],
    [{ command: "EXTRACT", input: "EXTRACT RECORD IF Amount > 5" }, "Extract"],
    [{ command: "STATISTICS", input: "STATISTICS ON Amount STD" }, "Statistics on Amount"],
  ])("titles an output %j", (output, want) => expect(previewTitle(output)).toBe(want));
});
