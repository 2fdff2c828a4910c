import { describe, expect, it } from "vitest";
import { tabFromAddress } from "./tabAddress";

describe("tab restore from the address", () => {
  it.each([
    [
      "?tab=table%3Aworkspace%2Ff1%2Ft9",
      {
        kind: "table",
        table: { workspace: "workspace", folder: "f1", kind: "table", id: "t9" },
        title: "Table",
      },
    ],
    ["?tab=table:workspace/f1", undefined],
    ["?tab=script:workspace/f1/s2", { kind: "script", scriptId: "workspace/f1/s2", title: "Script" }],
    ["?tab=preview:prv_abcdefabcdef", { kind: "preview", previewId: "prv_abcdefabcdef", title: "Preview" }],
    ["?tab=table:", undefined],
    ["?tab=folder:x", undefined],
    ["?tab=nonsense", undefined],
    ["", undefined],
  ])("%s", (search, expected) => {
    expect(tabFromAddress(search)).toEqual(expected);
  });
});
