import { describe, expect, it } from "vitest";
import { outOfHoursIssues, outOfHoursSummary, outOfHoursText, outOfWeekDefaults } from "./outOfHours";
import type { HolidayDate, InputTable, OutOfHoursConfig } from "./types";

const table: InputTable = {
  name: "Ledger",
  rowCount: 10,
  columns: [
    { name: "Ref", type: "string" },
    { name: "Posted", type: "date" },
    { name: "Time", type: "string" },
    { name: "Posted At", type: "datetime" },
    { name: "Clock", type: "decimal" },
  ],
};

const off: OutOfHoursConfig = {
  holidays: { enabled: false, dateColumn: "Posted", country: "TZ", dates: [] },
  weekend: { enabled: false, dateColumn: "Posted", days: [1, 7] },
  night: { enabled: false, timeColumn: "Time", from: "18:00", to: "06:00" },
  reasonColumn: "",
};

type Change = {
  holidays?: Partial<OutOfHoursConfig["holidays"]>;
  weekend?: Partial<OutOfHoursConfig["weekend"]>;
  night?: Partial<OutOfHoursConfig["night"]>;
  reasonColumn?: string;
};
const config = (c: Change): OutOfHoursConfig => ({
  holidays: { ...off.holidays, ...c.holidays },
  weekend: { ...off.weekend, ...c.weekend },
  night: { ...off.night, ...c.night },
  reasonColumn: c.reasonColumn ?? "",
});
const day = (date: string, name: string, included = true): HolidayDate => ({ date, name, included });

const textMinute = "(HOUR(CTOT(Time)) * 60 + MINUTE(CTOT(Time)))";

describe("out-of-week command text", () => {
  const cases: [string, Change, string][] = [
    [
      "weekend days kept sorted and distinct",
      { weekend: { enabled: true, days: [7, 1, 7] } },
      "EXTRACT RECORD IF MATCH(DOW(Posted), 1, 7)",
    ],
    [
      "Friday and Saturday on a column with a blank",
      { weekend: { enabled: true, dateColumn: "Posted At", days: [6, 7] } },
      "EXTRACT RECORD IF MATCH(DOW([Posted At]), 6, 7)",
    ],
    [
      "a night past midnight on a text column",
      { night: { enabled: true } },
      `EXTRACT RECORD IF ${textMinute} >= 1080 OR ${textMinute} < 360`,
    ],
    [
      "a night within one day on a date-time column",
      { night: { enabled: true, timeColumn: "Posted At", from: "01:00", to: "05:30" } },
      "EXTRACT RECORD IF (HOUR([Posted At]) * 60 + MINUTE([Posted At])) >= 60 AND (HOUR([Posted At]) * 60 + MINUTE([Posted At])) < 330",
    ],
    [
      "times kept as numbers are read through CTOT",
      { night: { enabled: true, timeColumn: "Clock", from: "22:00", to: "23:59" } },
      "EXTRACT RECORD IF (HOUR(CTOT(Clock)) * 60 + MINUTE(CTOT(Clock))) >= 1320 AND (HOUR(CTOT(Clock)) * 60 + MINUTE(CTOT(Clock))) < 1439",
    ],
    [
      "holidays as one test over the usable dates, sorted and distinct",
      {
        holidays: {
          enabled: true,
          dates: [
            day("2024-12-25", "Christmas Day"),
            day("2024-01-01", "New Year"),
            day("2024-12-25", "Christmas"),
            day("2024-12-26", "Boxing Day", false),
            day("2024-07-07", "  "),
            day("2024-02-30", "Not a day"),
          ],
        },
      },
      "EXTRACT RECORD IF MATCH(Posted, `20240101`, `20241225`)",
    ],
    [
      "several tests without a reason column, each in parentheses",
      {
        holidays: { enabled: true, dates: [day("2025-01-12", "Zanzibar Revolution Day")] },
        weekend: { enabled: true },
        night: { enabled: true, from: "20:00", to: "21:00" },
      },
      "EXTRACT RECORD IF (MATCH(Posted, `20250112`)) OR (MATCH(DOW(Posted), 1, 7)) OR " +
        `(${textMinute} >= 1200 AND ${textMinute} < 1260)`,
    ],
    [
      "weekend and night named in a reason column",
      { weekend: { enabled: true }, night: { enabled: true }, reasonColumn: " Timing_Reason " },
      [
        "DEFINE FIELD Timing_Reason COMPUTED",
        '"Weekend" IF MATCH(DOW(Posted), 1, 7)',
        `"Night" IF ${textMinute} >= 1080 OR ${textMinute} < 360`,
        '"" OPEN',
        "EXTRACT RECORD IF NOT ISBLANK(Timing_Reason)",
      ].join("\n"),
    ],
    [
      "one reason per holiday name, in date order, quotes in names made single",
      {
        holidays: {
          enabled: true,
          dates: [
            day("2024-04-11", "Eid al-Fitr"),
            day("2024-01-12", ' Zanzibar "Revolution" Day '),
            day("2024-04-10", "Eid al-Fitr"),
            day("2025-01-12", 'Zanzibar "Revolution" Day'),
          ],
        },
        reasonColumn: "Why flagged",
      },
      [
        "DEFINE FIELD [Why flagged] COMPUTED",
        "\"Holiday: Zanzibar 'Revolution' Day\" IF MATCH(Posted, `20240112`, `20250112`)",
        '"Holiday: Eid al-Fitr" IF MATCH(Posted, `20240410`, `20240411`)',
        '"" OPEN',
        "EXTRACT RECORD IF NOT ISBLANK([Why flagged])",
      ].join("\n"),
    ],
    [
      "keyword column names are bracketed",
      { weekend: { enabled: true, dateColumn: "Month" }, reasonColumn: "Total" },
      [
        "DEFINE FIELD Total COMPUTED",
        '"Weekend" IF MATCH(DOW([Month]), 1, 7)',
        '"" OPEN',
        "EXTRACT RECORD IF NOT ISBLANK([Total])",
      ].join("\n"),
    ],
  ];
  it.each(cases)("%s", (_, change, text) => {
    expect(outOfHoursText(config(change), table)).toBe(text);
  });

  const none: [string, Change][] = [
    ["no test ticked", {}],
    ["a weekend without days", { weekend: { enabled: true, days: [] } }],
    ["a weekend without a date column", { weekend: { enabled: true, dateColumn: "" } }],
    ["a night that starts when it ends", { night: { enabled: true, from: "06:00", to: "06:00" } }],
    ["a night with an unreadable time", { night: { enabled: true, from: "6pm" } }],
    ["a date column no reference can spell", { weekend: { enabled: true, dateColumn: "Posted]" } }],
    ["a reason column no reference can spell", { weekend: { enabled: true }, reasonColumn: "Why]" }],
    [
      "holidays with nothing usable",
      { holidays: { enabled: true, dates: [day("2024-01-01", "New Year", false), day("", "Blank")] } },
    ],
  ];
  it.each(none)("has no text for %s", (_, change) => {
    expect(outOfHoursText(config(change), table)).toBeUndefined();
  });
});

describe("out-of-week checks", () => {
  const cases: [Change, string[]][] = [
    [{}, ["Tick at least one test: public holidays, weekends or night hours"]],
    [{ weekend: { enabled: true } }, []],
    [
      { holidays: { enabled: true, dateColumn: "", dates: [day("2024-01-01", "", false)] } },
      ["Choose the date column for public holidays", "Tick at least one public holiday, or add one"],
    ],
    [
      {
        holidays: {
          enabled: true,
          dates: [day("2024-01-01", "New Year"), day("2024-13-01", " "), day("bad", "x", false)],
        },
      },
      ["Holiday 2 needs a date", "Holiday 2 needs a name"],
    ],
    [
      { weekend: { enabled: true, dateColumn: "", days: [] } },
      ["Choose the date column for weekends", "Choose at least one weekend day"],
    ],
    [
      { night: { enabled: true, timeColumn: "", from: "24:00", to: "6:00" } },
      [
        "Choose the time column for night hours",
        "Enter the night start as HH:MM, e.g. 18:00",
        "Enter the night end as HH:MM, e.g. 06:00",
      ],
    ],
    [
      { night: { enabled: true, from: "23:59", to: "23:59" } },
      ["Night hours must start and end at different times"],
    ],
    [{ weekend: { enabled: true }, reasonColumn: "x".repeat(129) }, ["Keep the name under 128 characters"]],
    [{ weekend: { enabled: true }, reasonColumn: "x".repeat(128) }, []],
  ];
  it.each(cases)("%j", (change, issues) => {
    expect(outOfHoursIssues(config(change))).toEqual(issues);
  });

  it("summarises the ticked tests", () => {
    const c = config({
      holidays: { enabled: true, dates: [day("2024-01-01", "New Year"), day("2024-01-02", "x", false)] },
      weekend: { enabled: true, days: [7, 6] },
      night: { enabled: true },
    });
    expect(outOfHoursSummary(c)).toBe("public holidays (1 date), weekends (Fri, Sat), night 18:00–06:00");
  });
});

describe("out-of-week defaults", () => {
  it("takes the first date-time column for dates and times", () => {
    const d = outOfWeekDefaults(table);
    expect([d.weekend.dateColumn, d.holidays.dateColumn, d.night.timeColumn]).toEqual([
      "Posted At",
      "Posted At",
      "Posted At",
    ]);
    expect(d).toMatchObject({
      weekend: { enabled: true, days: [1, 7] },
      holidays: { enabled: false, country: "TZ" },
      reasonColumn: "Timing_Reason",
    });
  });

  it("falls back to a date column and a time column, or to none", () => {
    const cols = (types: string[]): InputTable => ({
      name: "t",
      columns: types.map((type, i) => ({ name: `c${i}`, type: type as "date" })),
    });
    const d = outOfWeekDefaults(cols(["string", "time", "date"]));
    expect([d.weekend.dateColumn, d.night.timeColumn]).toEqual(["c2", "c1"]);
    const e = outOfWeekDefaults();
    expect([e.weekend.dateColumn, e.night.timeColumn, e.night.from, e.night.to]).toEqual([
      "",
      "",
      "18:00",
      "06:00",
    ]);
  });
});
