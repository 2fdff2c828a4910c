import { describe, expect, it } from "vitest";
import { parseTableKey } from "./ipc/ids";
import { hashQueryModel, queryKeys } from "./queryKeys";

// FNV-1a of the sorted JSON text, computed here without the code under test.
function reference(text: string): string {
  let h = 0x811c9dc5;
  for (const unit of text.split("").map((c) => c.charCodeAt(0)))
    h = Number((BigInt((h ^ unit) >>> 0) * 16777619n) % 2n ** 32n);
  return h.toString(36);
}

describe("query-model hash", () => {
  it.each([
    [{}, "{}"],
    [{ b: 1, a: [2, { d: undefined, c: "é" }] }, '{"a":[2,{"c":"é"}],"b":1}'],
    [{ offset: 0, limit: 100, search: undefined }, '{"limit":100,"offset":0}'],
  ])("of %j hashes %s", (model, text) => {
    expect(hashQueryModel(model)).toBe(reference(text));
  });

  it("of {} is nf0rvp, and key order does not matter", () => {
    expect(hashQueryModel({})).toBe("nf0rvp");
    expect(hashQueryModel({ a: 1, b: 2 })).toBe(hashQueryModel({ b: 2, a: 1 }));
    expect(queryKeys.tables.query(parseTableKey("w/f/t"), {})).toEqual([
      "tables",
      "query",
      "w/f/t",
      "nf0rvp",
    ]);
  });
});
