import { describe, expect, it } from "vitest";
import { isSessionResultId, parseFolderId, parseScriptId, parseTableId } from "./ids";

describe("composite ids", () => {
  it.each([
    ["w/f/_results.r_7", { workspace_id: "w", folder_id: "f", table: "_results.r_7" }, true],
    ["w/f/_results.r_7x", { workspace_id: "w", folder_id: "f", table: "_results.r_7x" }, false],
    ["w/f/a/b.c", { workspace_id: "w", folder_id: "f", table: "a/b.c" }, false],
    ["w/f/t_01", { workspace_id: "w", folder_id: "f", table: "t_01" }, false],
  ])("table id %s", (id, scope, session) => {
    expect(parseTableId(id)).toEqual(scope);
    expect(isSessionResultId(id)).toBe(session);
  });

  it.each([
    ["w//t", "'w//t' is not a table in this workspace."],
    ["/f/t", "'/f/t' is not a table in this workspace."],
    ["w/f/", "'w/f/' is not a table in this workspace."],
    ["w/f", "'w/f' is not a table in this workspace."],
    ["wft", "'wft' is not a table in this workspace."],
  ])("refuses table id %j", (id, message) => {
    expect(() => parseTableId(id)).toThrow(
      expect.objectContaining({ status: 404, code: "NOT_FOUND", message }),
    );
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
