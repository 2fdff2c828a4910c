import { describe, expect, it } from "vitest";
import { findColumns, pickedChips, pickedNames, pickerButtonText, togglePicked } from "./columnPicker";

const cols = (...names: string[]) => names.map((name) => ({ name, label: name.toUpperCase() }));
const ABC = cols("a", "b", "c");

describe("column picker", () => {
  it.each([
    [undefined, ABC, "All 3 columns"],
    [["c", "a", "b"], ABC, "All 3 columns"],
    [["b"], ABC, "1 of 3 columns"],
    [[], ABC, "No columns"],
    [undefined, [], "All 0 columns"],
    [undefined, cols("a"), "All 1 column"],
    [[], cols("a"), "No columns"],
    [["a", "b"], ABC, "2 of 3 columns"],
  ])("reads %j as %s", (value, columns, want) => expect(pickerButtonText(value, columns)).toBe(want));

  it("ticks in table order and reads every column ticked as all", () => {
    expect(togglePicked(["c"], ABC, "a")).toEqual(["a", "c"]);
    expect(togglePicked(undefined, ABC, "b")).toEqual(["a", "c"]);
    expect(togglePicked(["a", "c"], ABC, "b")).toBeUndefined();
    expect(togglePicked(["a"], ABC, "a")).toEqual([]);
  });

  it("shows up to six chips, then how many more", () => {
    const many = cols("a", "b", "c", "d", "e", "f", "g", "h");
    expect(pickedChips(undefined, many)).toEqual({ labels: ["A", "B", "C", "D", "E", "F"], more: "+2 more" });
    expect(pickedChips(["h", "a"], many)).toEqual({ labels: ["A", "H"] });
  });

  it("finds by label ignoring case, and lists absent as every offered column", () => {
    expect(findColumns(ABC, " b ").map((c) => c.name)).toEqual(["b"]);
    expect(findColumns(ABC, "x")).toEqual([]);
    expect(pickedNames(undefined, ABC)).toEqual(["a", "b", "c"]);
    expect(pickedNames(["c", "zz", "a"], ABC)).toEqual(["a", "c"]);
  });
});
