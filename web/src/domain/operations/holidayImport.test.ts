// The holiday import through the back end's staged import, on files the back end itself reads:
// an xlsx written by its own export (real date cells) and csv files as a person would keep them.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Ipc } from "../../../e2e/ipc.mjs";
import { api } from "../api";
import { tableRef } from "../ipc/ids";
import { importHolidayFile } from "./holidays";
import { startTestBackend, type TestBackend } from "./testBackend";

describe("holiday import through the staged import", () => {
  let backend: Ipc;
  let test: TestBackend;
  let files: string;

  beforeAll(async () => {
    files = mkdtempSync(join(tmpdir(), "tessra-holiday-files-"));
    test = startTestBackend("holidays");
    backend = test.ipc;
  });

  afterAll(async () => {
    await test?.close();
    rmSync(files, { recursive: true, force: true });
  });

  it("reads an Excel sheet whose dates are date cells", async () => {
    const folder = await backend.ok<{ id: string }>("create_folder", {
      workspace_id: "workspace",
      name: "Calendars",
      parent_id: null,
    });
    const scope = { workspace_id: "workspace", folder_id: folder.id };
    await backend.ok("create_table_from_rows", {
      ...scope,
      table_name: "holidays",
      columns: [
        { name: "Date", kind: "date" },
        { name: "Holiday Name", kind: "text" },
        { name: "Region", kind: "text" },
      ],
      rows: [
        { Date: "2025-03-05", "Holiday Name": "Ash Wednesday", Region: "National" },
        { Date: "2025-01-12", "Holiday Name": "Zanzibar Revolution Day", Region: "Zanzibar" },
        { Date: null, "Holiday Name": "Undated", Region: null },
      ],
    });
    const infos = await backend.ok<{ id: string; name: string }[]>("list_table_infos", scope);
    const id = infos.find((t) => t.name === "holidays")!.id;
    const path = join(files, "holidays.xlsx");
    await api.exports.toFile(tableRef({ workspace_id: "workspace", folder_id: folder.id }, id), {
      path,
      format: "xlsx",
      query: { offset: 0, limit: 0 },
    });

    expect(await importHolidayFile("workspace", path)).toEqual({
      ok: true,
      entries: [
        { date: "2025-03-05", name: "Ash Wednesday", scope: "National", included: true },
        { date: "2025-01-12", name: "Zanzibar Revolution Day", scope: "Zanzibar", included: false },
      ],
      message: "2 holidays imported from holidays.xlsx; 1 rows without a date or name were skipped.",
    });
  });

  it("reads a csv list day first and by its headers", async () => {
    const path = join(files, "tz 2025.csv");
    writeFileSync(path, "Holiday,date,scope\nUnion Day,05/03/2025,Mainland & Zanzibar\nSerial,45678,\n");
    expect(await importHolidayFile("workspace", path)).toEqual({
      ok: true,
      entries: [
        { date: "2025-03-05", name: "Union Day", scope: "Mainland & Zanzibar", included: true },
        { date: "2025-01-21", name: "Serial", included: true },
      ],
      message: "2 holidays imported from tz 2025.csv.",
    });
  });

  it("says what is missing, or that the file can't be read", async () => {
    const noColumns = join(files, "list.csv");
    writeFileSync(noColumns, "When,What\n2025-01-01,New Year\n");
    expect(await importHolidayFile("workspace", noColumns)).toEqual({
      ok: false,
      message: "No holidays found in list.csv. It needs Date and Holiday columns.",
    });
    const notASheet = join(files, "notes.xlsx");
    writeFileSync(notASheet, "not a workbook");
    expect(await importHolidayFile("workspace", notASheet)).toEqual({
      ok: false,
      message: "Couldn't read notes.xlsx. Use an Excel or CSV file.",
    });
  });
});
