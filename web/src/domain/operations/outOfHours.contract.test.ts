// Out-of-week command texts run by the real command runner against the real back end: which rows
// each test flags and how the reason column names them, on columns named with a blank and a keyword
// and times kept as text and as numbers.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Ipc } from "../../../e2e/ipc.mjs";
import { scopeOf, tableRef } from "../ipc/ids";
import { tessra } from "../runner";
import { operationCommand } from "./commandText";
import { startTestBackend, type TestBackend } from "./testBackend";
import type { InputTable, OperationRecord, OutOfHoursConfig } from "./types";

const LEDGER: InputTable = {
  name: "Ledger",
  rowCount: 5,
  columns: [
    { name: "ref", type: "integer" },
    { name: "Month", type: "date" },
    { name: "Posted At", type: "datetime" },
    { name: "Time", type: "string" },
    { name: "Clock", type: "decimal" },
  ],
};
const KINDS = {
  integer: "integer",
  date: "date",
  datetime: "datetime",
  string: "text",
  decimal: "number",
} as const;
// Friday 12 January 2024 is Zanzibar Revolution Day and Wednesday 10 April 2024 Eid al-Fitr.
const ROWS = [
  { ref: 1, Month: "2024-01-12", "Posted At": "2024-01-12 10:00:00", Time: "19:30", Clock: 0.1 },
  { ref: 2, Month: "2024-01-13", "Posted At": "2024-01-13 03:00:00", Time: "6:42 PM", Clock: 0.75 },
  { ref: 3, Month: "2024-01-15", "Posted At": "2024-01-15 12:00:00", Time: "12:00", Clock: 0.5 },
  { ref: 4, Month: "2024-04-10", "Posted At": "2024-04-10 23:00:00", Time: "junk", Clock: 0.9 },
  { ref: 5, Month: "2024-01-14", "Posted At": "2024-01-14 12:00:00", Time: "07:00", Clock: 0.3 },
];
const HOLIDAYS = [
  { date: "2024-01-12", name: "Zanzibar Revolution Day", included: true },
  { date: "2024-04-10", name: "Eid al-Fitr", included: true, estimated: true },
  { date: "2024-04-11", name: "Eid al-Fitr", included: true, estimated: true },
];

const off: OutOfHoursConfig = {
  holidays: { enabled: false, dateColumn: "Month", country: "TZ", dates: HOLIDAYS },
  weekend: { enabled: false, dateColumn: "Month", days: [1, 7] },
  night: { enabled: false, timeColumn: "Time", from: "18:00", to: "06:00" },
  reasonColumn: "",
};
type Change = { [K in "holidays" | "weekend" | "night"]?: Partial<OutOfHoursConfig[K]> } & {
  reasonColumn?: string;
};
const config = (c: Change): OutOfHoursConfig => ({
  holidays: { ...off.holidays, ...c.holidays },
  weekend: { ...off.weekend, ...c.weekend },
  night: { ...off.night, ...c.night },
  reasonColumn: c.reasonColumn ?? "",
});

describe("out-of-week postings against the back end", () => {
  let backend: Ipc;
  let test: TestBackend;
  let folder: string;
  let ledger: string;

  beforeAll(async () => {
    test = startTestBackend("out-of-week");
    backend = test.ipc;
    folder = (
      await backend.ok<{ id: string }>("create_folder", {
        workspace_id: "workspace",
        name: "Audit",
        parent_id: null,
      })
    ).id;
    const scope = { workspace_id: "workspace", folder_id: folder };
    await backend.ok("create_table_from_rows", {
      ...scope,
      table_name: LEDGER.name,
      columns: LEDGER.columns.map((c) => ({ name: c.name, kind: KINDS[c.type as keyof typeof KINDS] })),
      rows: ROWS,
    });
    const infos = await backend.ok<{ id: string; name: string }[]>("list_table_infos", scope);
    ledger = infos.find((t) => t.name === LEDGER.name)!.id;
  });

  afterAll(async () => {
    await test?.close();
  });

  // [what, configuration, the flagged refs with the reason when there is a reason column]
  const cases: [string, Change, (number | [number, string])[]][] = [
    ["weekends on a keyword-named date column", { weekend: { enabled: true } }, [2, 5]],
    ["a night past midnight, times kept as text", { night: { enabled: true } }, [1, 2]],
    [
      "a night past midnight, times kept as day fractions",
      { night: { enabled: true, timeColumn: "Clock" } },
      [1, 2, 4],
    ],
    [
      "a night within one day on a date-time column",
      { night: { enabled: true, timeColumn: "Posted At", from: "01:00", to: "05:00" } },
      [2],
    ],
    ["holidays on a date-time column", { holidays: { enabled: true, dateColumn: "Posted At" } }, [1, 4]],
    [
      "every test, the first that holds naming the row",
      {
        holidays: { enabled: true },
        weekend: { enabled: true },
        night: { enabled: true },
        reasonColumn: "Why flagged",
      },
      [
        [1, "Holiday: Zanzibar Revolution Day"],
        [2, "Weekend"],
        [4, "Holiday: Eid al-Fitr"],
        [5, "Weekend"],
      ],
    ],
  ];
  it.each(cases)("%s", async (_what, change, flagged) => {
    const op = {
      type: "outOfHours",
      inputTableIds: [],
      configuration: config(change),
      output: { type: "result" },
    } as OperationRecord;
    const text = operationCommand(op, [LEDGER])!;
    expect(text).toBeDefined();
    const run = await tessra.run({
      text,
      workspaceId: "workspace",
      table: tableRef({ workspace_id: "workspace", folder_id: folder }, ledger),
    });
    const output = run.outputTable!;
    const reply = await backend.ok<{ rows: unknown[][] }>("execute_query", {
      ...scopeOf(output),
      table: output.id,
      query_model: { offset: 0, limit: 100, sort: [], search: null, filter_group: null, columns: null },
      op_id: null,
    });
    const reason = config(change).reasonColumn !== "";
    expect(reply.rows.map((r) => (reason ? [Number(r[0]), r[5]] : Number(r[0])))).toEqual(flagged);
  });
});
