import { describe, expect, it } from "vitest";
import { exceptionLimitOf, rowsText } from "./exceptionLimit";

describe("exception limits", () => {
  it.each([
    ["SEQUENCE ON Ref", "SEQUENCE", { exceptionLimit: 10 }],
    [
      'SEQUENCE ON Posted ORDER Ref ERRORLIMIT 50 TO "x_datedisorder.txt"',
      "SEQUENCE",
      { exceptionLimit: 50 },
    ],
    ["DUPLICATES ON Ref OTHER ALL ADDGROUP", "DUPLICATES", {}],
  ])("reads %s", (input, command, want) => expect(exceptionLimitOf({ command, input })).toEqual(want));

  it.each([
    [10, 10, "first 10 exceptions; the limit was reached"],
    [1, 1, "first 1 exception; the limit was reached"],
    [9, 10, "9 rows"],
    [5_457, undefined, "5,457 rows"],
  ])("says %i rows with the limit %s as %s", (rows, limit, want) => expect(rowsText(rows, limit)).toBe(want));
});
