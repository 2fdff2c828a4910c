import { describe, expect, it } from "vitest";
import { OPERATION_CATALOGUE, searchCatalogue } from "../../domain/catalogue";
import { OPERATION_TYPES } from "../../domain/operations/types";
import { OPERATION_ICONS } from "./operationIcons";

describe("operation catalogue", () => {
  it.each([
    ["monetary", ["sample"]],
    ["pivot", ["summarize", "pivot", "transpose"]],
  ])("a search for %s finds %j", (query, types) =>
    expect(searchCatalogue(query).map((e) => e.type)).toEqual(types),
  );

  it("offers only known operation types, each with an icon", () => {
    for (const e of OPERATION_CATALOGUE) {
      expect(OPERATION_TYPES).toContain(e.type);
      expect(OPERATION_ICONS[e.type as keyof typeof OPERATION_ICONS]).toBeDefined();
    }
  });
});
