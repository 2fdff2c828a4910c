import { describe, expect, it } from "vitest";
import type { Tab } from "./stores/tabs";
import { confirmClosingTabs } from "./unsavedScripts";

const script = (title: string, dirty: boolean): Tab => ({
  id: title,
  kind: "script",
  scriptId: `w/f/${title}`,
  title,
  dirty,
});
const table: Tab = {
  id: "t",
  kind: "table",
  table: { workspace: "w", folder: "f", kind: "table", id: "t" },
  title: "t",
  subTab: "data",
  viewState: {},
};

describe("closing tabs with unsaved scripts", () => {
  it.each([
    ["no script is dirty", [table, script("a", false)], null, true],
    [
      "one dirty script, the user agrees",
      [table, script("Vendors", true)],
      "“Vendors” has unsaved changes. Close without saving?",
      true,
    ],
    [
      "two dirty scripts, the user refuses",
      [script("a", true), script("b", true)],
      "2 scripts have unsaved changes. Close without saving?",
      false,
    ],
  ])("%s", (_n, tabs, question, expected) => {
    const asked: string[] = [];
    const answer = confirmClosingTabs(tabs, (m) => {
      asked.push(m);
      return expected;
    });
    expect(answer).toBe(expected);
    expect(asked).toEqual(question ? [question] : []);
  });
});
