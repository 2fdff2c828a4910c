import { describe, expect, it } from "vitest";
import { parseFolderId, parseScriptId, parseTableKey, readTableKey, tableKey } from "./ids";

describe("composite ids", () => {
  it.each([
    ["w/f/_results.r_7", "_results.r_7", "result"],
    ["w/f/_results.r_7x", "_results.r_7x", "table"],
    ["w/f/a/b.c", "a/b.c", "table"],
    ["w/f/t_01", "t_01", "table"],
  ])("table id %s", (text, id, kind) => {
    const ref = parseTableKey(text);
    expect(ref).toEqual({ workspace: "w", folder: "f", kind, id });
    // The text form reads back to itself, whatever the table part holds.
    expect(tableKey(ref)).toBe(text);
  });

  it.each([
    ["w//t", "'w//t' is not a table in this workspace."],
    ["/f/t", "'/f/t' is not a table in this workspace."],
    ["w/f/", "'w/f/' is not a table in this workspace."],
    ["w/f", "'w/f' is not a table in this workspace."],
    ["wft", "'wft' is not a table in this workspace."],
  ])("refuses table id %j", (id, message) => {
    expect(() => parseTableKey(id)).toThrow(
      expect.objectContaining({ status: 404, code: "NOT_FOUND", message }),
    );
    expect(readTableKey(id)).toBeUndefined();
  });

  it.each([
    ["w/f", true],
    ["w/f/x", false],
    ["w/", false],
    ["w", false],
  ])("folder id %j parses: %s", (id, ok) => {
    if (ok) expect(parseFolderId(id)).toEqual({ workspace_id: "w", folder_id: "f" });
    else expect(() => parseFolderId(id)).toThrow(`'${id}' is not a folder in this workspace.`);
  });

  it.each([
    ["w/f/s", true],
    ["w/f", false],
    ["w/f/s/x", false],
    ["w//s", false],
  ])("script id %j parses: %s", (id, ok) => {
    if (ok) expect(parseScriptId(id)).toEqual({ workspace_id: "w", folder_id: "f", script: "s" });
    else expect(() => parseScriptId(id)).toThrow(`'${id}' is not a script in this workspace.`);
  });
});
