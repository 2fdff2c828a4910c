import { afterEach, describe, expect, it, vi } from "vitest";
import {
  blankedNote,
  buildFields,
  fieldWarnings,
  formatForField,
  importNames,
  readOptions,
  suggestedEncodingOf,
  useWizard,
} from "./wizardState";

const staged = {
  staging_id: "s1",
  row_count: 3,
  columns: [
    {
      source: "Posted On",
      suggested_name: "Posted On",
      suggested_kind: "date",
      suggested_format: "%d/%m/%Y",
      excel_error_count: 0,
    },
    {
      source: "posted on",
      suggested_name: "posted on",
      suggested_kind: "datetime",
      suggested_format: "%d/%m/%Y %H:%M:%S",
      excel_error_count: 2,
    },
    { source: "2024", suggested_name: "2024", suggested_kind: "number", suggested_format: null },
    { source: "Code", suggested_name: "Code", suggested_kind: "text", suggested_format: null },
  ],
};

describe("wizard fields", () => {
  it("keeps the file's field names, renames only what the table cannot take, and shows the suggested date format", () => {
    const fields = buildFields(staged);
    expect(fields.map((f) => [f.id, f.name, f.label, f.type, f.format.dateFormat])).toEqual([
      ["staged_s1_0", "Posted On", "Posted On", "date", "DD/MM/YYYY"],
      ["staged_s1_1", "posted on_2", "posted on", "datetime", "DD/MM/YYYY"],
      ["staged_s1_2", "2024", "2024", "decimal", undefined],
      ["staged_s1_3", "Code", "Code", "string", undefined],
    ]);
  });

  it("renames the record number's name, names differing only in case and empty names, and says so", () => {
    expect(importNames(["rowid", "Amount", "AMOUNT", "", "ROWID_2", "Café Müller"])).toEqual([
      { name: "rowid_2", renamedFrom: "rowid" },
      { name: "Amount" },
      { name: "AMOUNT_2", renamedFrom: "AMOUNT" },
      { name: "col_4", renamedFrom: "" },
      { name: "ROWID_2_2", renamedFrom: "ROWID_2" },
      { name: "Café Müller" },
    ]);
    const fields = buildFields({
      staging_id: "s9",
      row_count: 1,
      columns: ["rowid", "", "n"].map((n) => ({
        source: n || "column1",
        suggested_name: n,
        suggested_kind: "text",
        suggested_format: null,
      })),
    });
    expect(fieldWarnings(fields, [], {}, null)).toEqual([
      "Field rowid is imported as rowid_2.",
      "Field 2 has no name and is imported as col_2.",
    ]);
    expect(fieldWarnings(fields, ["rowid_2"], {}, null)).toEqual([
      "Field 2 has no name and is imported as col_2.",
    ]);
    // Names the staging itself had to give say what the file called them.
    const column = (source: string, original_name: string | null) => ({
      source,
      suggested_name: source,
      suggested_kind: "text",
      suggested_format: null,
      original_name,
    });
    const renamed = buildFields({
      staging_id: "s8",
      row_count: 1,
      columns: [column("a", null), column("A_1", "A"), column("column2", "")],
    });
    expect(fieldWarnings(renamed, [], {}, null)).toEqual([
      "Field A is imported as A_1.",
      "Field 3 has no name and is imported as column2.",
    ]);
  });

  it("sends only the reading options the user set", () => {
    const detected = {
      namedRange: "",
      delimiter: "",
      quoteChar: "",
      encoding: "",
      skipRows: null,
      firstRowIsHeader: true,
      decimalSeparator: ".",
      sampleRows: "sample",
    } as const;
    expect(readOptions(detected, false)).toEqual({});
    expect(
      readOptions(
        {
          ...detected,
          delimiter: ";",
          quoteChar: "'",
          encoding: "windows-1252",
          skipRows: 1,
          firstRowIsHeader: false,
          decimalSeparator: ",",
          sampleRows: "all",
        },
        false,
      ),
    ).toEqual({
      delimiter: ";",
      quote: "'",
      encoding: "windows-1252",
      decimal_separator: ",",
      skip_rows: 1,
      header: false,
      detect_rows: 0,
    });
    // A workbook has no delimiter, quote, encoding or decimal separator to send.
    expect(readOptions({ ...detected, delimiter: ";", skipRows: 2, sampleRows: 100 }, true)).toEqual({
      skip_rows: 2,
      detect_rows: 100,
    });
  });

  it.each([
    [
      "CSV import failed: the file is not UTF-8 text; it looks like Windows-1252, so choose that encoding and read it again",
      "windows-1252",
    ],
    ["CSV import failed: the file is not UTF-8 text; it looks like ISO-8859-1, so …", "iso-8859-1"],
    ["CSV import failed: the file is not UTF-8 text; it looks like UTF-16, so …", "utf-16"],
    ["CSV import failed: the file is empty", null],
  ])("reads the suggested encoding out of %s", (message, encoding) => {
    expect(suggestedEncodingOf(message)).toBe(encoding);
  });

  it.each([
    [
      "the suggestion unchanged",
      { type: "date", suggestedFormat: "%d/%m/%Y", format: { dateFormat: "DD/MM/YYYY" } },
      "%d/%m/%Y",
    ],
    [
      "another format chosen",
      { type: "date", suggestedFormat: "%d/%m/%Y", format: { dateFormat: "MM/DD/YYYY" } },
      "%m/%d/%Y",
    ],
    [
      "a date-time keeps the suggested time part",
      { type: "datetime", suggestedFormat: "%d/%m/%Y %H:%M:%S", format: { dateFormat: "YYYY-MM-DD" } },
      "%Y-%m-%d %H:%M:%S",
    ],
    [
      "no suggestion and a chosen format",
      { type: "date", suggestedFormat: null, format: { dateFormat: "DD.MM.YYYY" } },
      "%d.%m.%Y",
    ],
    ["a number sends none", { type: "decimal", suggestedFormat: "%d/%m/%Y", format: {} }, null],
  ] as const)("sends %s", (_n, field, expected) => {
    expect(formatForField(field as never)).toBe(expected);
  });

  it("words the conversion warnings and leaves ignored fields out", () => {
    const fields = buildFields(staged);
    const checks = {
      "Posted On": { invalid_count: 1, examples: ["31/02/2024"], sample_rows: null },
      "2024": {
        invalid_count: 1234,
        examples: ["a", "b", "c", "d"],
        rounded_count: 5,
        leading_zero_count: 0,
        sample_rows: 100000,
      },
      Code: { invalid_count: 9 },
    };
    expect(fieldWarnings(fields, ["Code"], checks, staged)).toEqual([
      'Posted On: 1 value won\'t convert and will be blank (e.g. "31/02/2024").',
      "Field posted on is imported as posted on_2.",
      "posted on_2: 2 Excel error cells (#N/A, #DIV/0!, …) will be blank.",
      '2024: 1,234 values in the first 100,000 rows won\'t convert and will be blank (e.g. "a", "b", "c"). The exact count is shown after import.',
      "2024: 5 values in the first 100,000 rows will be rounded to 2 decimals.",
    ]);
  });

  it.each([
    [{ column: "qty", count: 1 }, "qty: 1 value couldn't be converted and is blank."],
    [{ column: "qty", count: 3 }, "qty: 3 values couldn't be converted and are blank."],
  ])("notes blanked values %j", (b, text) => {
    expect(blankedNote(b)).toBe(text);
  });
});

// ---- staleness, against a shell whose staging answers only when the test lets it -----------------

afterEach(() => vi.unstubAllGlobals());

function slowShell() {
  const sent: [string, Record<string, unknown>][] = [];
  const gates: ((ok: boolean) => void)[] = [];
  let n = 0;
  vi.stubGlobal("window", {
    __TESSRA_IPC__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        sent.push([cmd, args]);
        if (cmd === "stage_import") {
          const id = `s${++n}`;
          const name = String(args.file_path).includes("a.csv") ? "from_a" : "from_b";
          const ok = await new Promise<boolean>((r) => gates.push(r));
          if (!ok) throw "Import cancelled";
          return {
            staging_id: id,
            row_count: 1,
            columns: [
              { source: name, suggested_name: name, suggested_kind: "integer", suggested_format: null },
            ],
          };
        }
        if (cmd === "preview_import") return { columns: ["x"], rows: [] };
        if (cmd === "check_import_column") return { invalid_count: 0 };
        return null;
      },
      listen: () => () => {},
    },
  });
  return { sent, release: (i: number, ok = true) => gates[i](ok), waiting: () => gates.length };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("wizard staging", () => {
  it("cancels the first read when a second file is chosen, discards the first answer and shows only the second", async () => {
    const shell = slowShell();
    useWizard.getState().reset("w/f", "w");
    void useWizard.getState().selectPath("/d/a.csv");
    await settle();
    void useWizard.getState().selectPath("/d/b.csv");
    await settle();
    expect(shell.sent.filter(([c]) => c === "cancel_import")).toHaveLength(1);
    // The first read answers late anyway; the second only starts once the first has settled.
    shell.release(0);
    await vi.waitFor(() => expect(shell.waiting()).toBe(2));
    shell.release(1);
    await vi.waitFor(() => expect(useWizard.getState().staged?.staging_id).toBe("s2"));
    expect(useWizard.getState().fields.map((f) => f.name)).toEqual(["from_b"]);
    expect(shell.sent).toContainEqual(["discard_import", { workspace_id: "w", staging_id: "s1" }]);
    expect(useWizard.getState().tableName).toBe("b");
  });

  it("waits for the one staging when Preview fields is pressed twice, and discards it on close", async () => {
    const shell = slowShell();
    useWizard.getState().reset("w/f", "w");
    void useWizard.getState().selectPath("/d/a.csv");
    await settle();
    useWizard.setState({ stepIndex: 1, furthest: 1 });
    const one = useWizard.getState().forward();
    const two = useWizard.getState().forward();
    shell.release(0);
    await Promise.all([one, two]);
    expect(shell.sent.filter(([c]) => c === "stage_import")).toHaveLength(1);
    expect(useWizard.getState().stepIndex).toBe(2);
    useWizard.getState().reset(null, "w");
    expect(shell.sent).toContainEqual(["discard_import", { workspace_id: "w", staging_id: "s1" }]);
  });

  it("marks a cancelled read and refuses a file it cannot read", async () => {
    const shell = slowShell();
    useWizard.getState().reset("w/f", "w");
    void useWizard.getState().selectPath("/d/a.csv");
    await settle();
    shell.release(0, false);
    await vi.waitFor(() => expect(useWizard.getState().cancelled).toBe(true));
    expect(useWizard.getState().stepError).toBeNull();
    await useWizard.getState().selectPath("/d/report.PDF");
    expect(useWizard.getState().stepError).toBe(
      ".pdf files can't be imported. Choose an Excel, ODS, CSV, TSV or TXT file.",
    );
    expect(shell.sent.filter(([c]) => c === "stage_import")).toHaveLength(1);
  });

  it("suggests the encoding of a file that is not UTF-8 and reads it so once confirmed", async () => {
    const sent: [string, Record<string, unknown>][] = [];
    vi.stubGlobal("window", {
      __TESSRA_IPC__: {
        invoke: async (cmd: string, args: Record<string, unknown>) => {
          sent.push([cmd, args]);
          if (cmd === "stage_import") {
            if (!(args.options as { encoding?: string }).encoding) {
              throw "CSV import failed: the file is not UTF-8 text; it looks like Windows-1252, so choose that encoding and read it again";
            }
            return {
              staging_id: "s7",
              row_count: 1,
              columns: [{ source: "v", suggested_name: "v", suggested_kind: "text", suggested_format: null }],
            };
          }
          if (cmd === "preview_import") return { columns: ["v"], rows: [["Café"]] };
          return null;
        },
        listen: () => () => {},
      },
    });
    useWizard.getState().reset("w/f", "w");
    await useWizard.getState().selectPath("/d/ledger.csv");
    await vi.waitFor(() => expect(useWizard.getState().suggestedEncoding).toBe("windows-1252"));
    expect(useWizard.getState().options.encoding).toBe("windows-1252");
    expect(useWizard.getState().stepError).toBeNull();
    useWizard.getState().chooseOptions({ encoding: "windows-1252", delimiter: ";" });
    await vi.waitFor(() => expect(useWizard.getState().staged?.staging_id).toBe("s7"));
    expect(sent.filter(([c]) => c === "stage_import").at(-1)?.[1].options).toEqual({
      delimiter: ";",
      encoding: "windows-1252",
    });
    expect(useWizard.getState().suggestedEncoding).toBeNull();
  });
});
