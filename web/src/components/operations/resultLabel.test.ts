import { describe, expect, it } from "vitest";
import type { Tab } from "../../domain/stores/tabs";
import { resultLabelOf } from "./resultLabel";

const preview = (id: string, previewId: string, title: string): Tab =>
  ({ id, kind: "preview", previewId, title }) as Tab;

describe("result labels", () => {
  const previews = {
    p1: { title: "Extract result", resultTableId: "w/f/_results.r_3" },
    p2: { title: "Sequence: Out of order on Ref", resultTableId: "w/f/_results.r_4" },
  };
  it.each([
    [
      "the open tab's title, renamed or not",
      [preview("t1", "p1", "My extract")],
      "w/f/_results.r_3",
      "My extract",
    ],
    ["the preview's title when its tab was closed", [], "w/f/_results.r_4", "Sequence: Out of order on Ref"],
    ["nothing for a table that is no result", [preview("t1", "p1", "x")], "w/f/tbl", undefined],
  ])("%s", (_name, tabs, id, want) => expect(resultLabelOf(id, tabs as Tab[], previews)).toBe(want));
});
