import { afterEach, describe, expect, it, vi } from "vitest";
import { blankedNote, buildFields, fieldWarnings, formatForField, useWizard } from "./wizardState";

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
  it("names fields uniquely, keeps the suggested label and shows the suggested date format", () => {
    const fields = buildFields(staged);
    expect(fields.map((f) => [f.id, f.name, f.label, f.type, f.format.dateFormat])).toEqual([
      ["staged_s1_0", "Posted_On", "Posted On", "date", "DD/MM/YYYY"],
      ["staged_s1_1", "posted_on_2", "posted on", "datetime", "DD/MM/YYYY"],
      ["staged_s1_2", "_2024", "2024", "decimal", undefined],
      ["staged_s1_3", "Code", "Code", "string", undefined],
    ]);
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
      Posted_On: { invalid_count: 1, examples: ["31/02/2024"], sample_rows: null },
      _2024: {
        invalid_count: 1234,
        examples: ["a", "b", "c", "d"],
        rounded_count: 5,
        leading_zero_count: 0,
        sample_rows: 100000,
      },
      Code: { invalid_count: 9 },
    };
    expect(fieldWarnings(fields, ["Code"], checks, staged)).toEqual([
      'Posted_On: 1 value won\'t convert and will be blank (e.g. "31/02/2024").',
      "posted_on_2: 2 Excel error cells (#N/A, #DIV/0!, …) will be blank.",
      '_2024: 1,234 values in the first 100,000 rows won\'t convert and will be blank (e.g. "a", "b", "c"). The exact count is shown after import.',
      "_2024: 5 values in the first 100,000 rows will be rounded to 2 decimals.",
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
});
