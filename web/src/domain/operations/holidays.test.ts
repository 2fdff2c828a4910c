import { describe, expect, it } from "vitest";
import {
  datasetHolidays,
  fillHolidays,
  holidayCellDate,
  holidayCountries,
  holidaysFromRows,
  holidayWarnings,
  importOutcome,
  mergeHolidays,
  yearRange,
  yearsFromProfile,
  yearsText,
  type HolidayDataset,
} from "./holidays";
import type { HolidayDate } from "./types";

const day = (date: string, name: string, included = true, extra: Partial<HolidayDate> = {}): HolidayDate => ({
  date,
  name,
  included,
  ...extra,
});

// The first test loads the holiday package's whole rule set, which takes seconds on a busy machine.
describe("filling in holidays from the dataset", { timeout: 30_000 }, () => {
  it("gives Tanzania's 2024 holidays with Zanzibar Revolution Day on 12 January and Eid over two estimated days", async () => {
    const filled = await fillHolidays("TZ", [2024]);
    const zanzibar = filled.filter((d) => d.name === "Zanzibar Revolution Day");
    expect(zanzibar).toEqual([day("2024-01-12", "Zanzibar Revolution Day")]);
    const eid = filled.filter((d) => d.name.includes("Eid al-Fitr"));
    expect(eid.map((d) => [d.date, d.estimated, d.included])).toEqual([
      ["2024-04-10", true, true],
      ["2024-04-11", true, true],
    ]);
    expect(filled.find((d) => d.name === "Union Day")).toEqual(day("2024-04-26", "Union Day"));
    expect(filled.every((d) => /^2024-\d\d-\d\d$/.test(d.date))).toBe(true);
  });

  it("leaves optional holidays unticked and observances out", async () => {
    const us = await fillHolidays("US", [2024]);
    expect(us.find((d) => d.name === "Christmas Eve")).toEqual(day("2024-12-24", "Christmas Eve", false));
    expect(us.some((d) => d.name === "Valentine's Day" || d.name === "Valentine’s Day")).toBe(false);
  });

  it("lists the countries by English name", async () => {
    const countries = await holidayCountries();
    expect(countries.find((c) => c.code === "TZ")?.name).toBe("Tanzania");
    const names = countries.map((c) => c.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, "en")));
  });

  it("spreads a holiday over its days, marks lunar rules, and corrects each year", () => {
    const at = (iso: string, hours = 0) => new Date(Date.parse(`${iso}T00:00:00Z`) + hours * 3_600_000);
    const fake: HolidayDataset = {
      countries: () => ({}),
      holidays: (_country, year) => [
        {
          date: `${year}-12-30 00:00:00`,
          start: at(`${year}-12-30`),
          end: at(`${year + 1}-01-02`),
          name: "Long",
          type: "public",
          rule: "12-30 P3D",
        },
        {
          date: `${year}-03-01 14:00:00`,
          start: at(`${year}-03-01`, 14),
          end: at(`${year}-03-02`),
          name: "Half",
          type: "bank",
          rule: "03-01 14:00",
        },
        {
          date: `${year}-05-05 00:00:00 -0600`,
          start: at(`${year}-05-05`, 6),
          end: at(`${year}-05-06`, 6),
          name: "Eid",
          type: "public",
          rule: "10 Dhu al-Hijjah",
        },
        {
          date: `${year}-01-02 00:00:00`,
          start: at(`${year}-01-02`),
          end: at(`${year}-01-03`),
          name: "Zanzibar Revolution Day",
          type: "public",
          rule: "01-02",
        },
        {
          date: `${year}-02-14 00:00:00`,
          start: at(`${year}-02-14`),
          end: at(`${year}-02-15`),
          name: "Valentine",
          type: "observance",
          rule: "02-14",
        },
      ],
    };
    expect(datasetHolidays(fake, "TZ", [2023]).map((d) => [d.date, d.name, d.estimated ?? false])).toEqual([
      ["2023-12-30", "Long", false],
      ["2023-12-31", "Long", false],
      ["2024-01-01", "Long", false],
      ["2023-03-01", "Half", false],
      ["2023-05-05", "Eid", true],
      ["2023-01-12", "Zanzibar Revolution Day", false],
    ]);
    expect(datasetHolidays(fake, "KE", [2023]).map((d) => d.date)).toContain("2023-01-02");
  });
});

describe("the holiday calendar", () => {
  it("reads the years to fill", () => {
    expect(yearRange("2023", "2025")).toEqual([2023, 2024, 2025]);
    expect(yearRange(2024, 2024)).toEqual([2024]);
    for (const [a, b] of [
      ["2025", "2023"],
      ["24", "2025"],
      ["2000", "2050"],
      ["", "2024"],
      ["2024.0", "2024"],
    ]) {
      expect(yearRange(a, b)).toBeUndefined();
    }
    expect(yearRange("2000", "2049")).toHaveLength(50);
    expect([yearsText([2024]), yearsText([2022, 2023, 2024])]).toEqual(["2024", "2022–2024"]);
  });

  it("replaces the entries of the years it fills and keeps the others, by date then name", () => {
    const existing = [
      day("2023-12-25", "Christmas"),
      day("2024-01-01", "Old"),
      day("", "Unfinished"),
      day("2025-01-01", "New Year"),
    ];
    const added = [
      day("2024-12-25", "Christmas"),
      day("2024-01-01", "New Year"),
      day("2024-01-01", "Another"),
    ];
    expect(mergeHolidays(existing, added, [2024]).map((d) => `${d.date} ${d.name}`)).toEqual([
      " Unfinished",
      "2023-12-25 Christmas",
      "2024-01-01 Another",
      "2024-01-01 New Year",
      "2024-12-25 Christmas",
      "2025-01-01 New Year",
    ]);
  });

  it("reads the data's years from the date column's profile", () => {
    const columns = [
      { columnId: "col_t_Posted", kind: "date", min: "2022-03-01", max: "2024-11-30 10:00:00" },
      { columnId: "col_t_Amount", kind: "numeric", min: 1, max: 2 },
      { columnId: "col_t_Old", kind: "date", min: "1900-01-01", max: "2024-01-01" },
    ];
    expect(yearsFromProfile(columns, "Posted")).toEqual([2022, 2023, 2024]);
    expect(yearsFromProfile(columns, "Amount")).toBeUndefined();
    expect(yearsFromProfile(columns, "Old")).toBeUndefined();
    expect(yearsFromProfile(columns, "Missing")).toBeUndefined();
  });

  it("warns about data years without a ticked holiday and about lunar dates", () => {
    const dates = [
      day("2023-01-01", "New Year"),
      day("2024-04-10", "Eid", true, { estimated: true }),
      day("2024-04-11", "Eid", true, { estimated: true }),
      day("2025-04-01", "Eid", false, { estimated: true }),
    ];
    expect(holidayWarnings(dates, [2022, 2023, 2024, 2025])).toEqual([
      "No ticked holiday in 2022, 2025: postings on that year's holidays won't be found.",
      "2 dates are set by the moon (Eid, Maulid). Check them against the dates that were announced.",
    ]);
    expect(holidayWarnings(dates.slice(1, 2), undefined)).toEqual([
      "1 date is set by the moon (Eid, Maulid). Check them against the dates that were announced.",
    ]);
  });
});

describe("importing a holiday list", () => {
  const cells: [unknown, string | undefined][] = [
    ["05/03/2025", "2025-03-05"],
    ["5.3.2025", "2025-03-05"],
    ["5-3-2025", "2025-03-05"],
    ["31/04/2025", undefined],
    ["2025-03-05", "2025-03-05"],
    ["2025-03-05 00:00:00", "2025-03-05"],
    ["2025-02-29", undefined],
    ["45721", "2025-03-05"],
    [45721.5, "2025-03-05"],
    ["1", "1900-01-01"],
    ["61", "1900-03-01"],
    ["0", undefined],
    ["March 5, 2025", "2025-03-05"],
    ["5 March 2025", "2025-03-05"],
    ["not a date", undefined],
    ["", undefined],
    [null, undefined],
  ];
  it.each(cells)("reads the date cell %j as %s", (cell, iso) => {
    expect(holidayCellDate(cell)).toBe(iso);
  });

  it("reads rows by their trimmed lower-case headers, ticking national entries", () => {
    const read = holidaysFromRows(
      [" DATE ", "Holiday Name", "Region"],
      [
        ["05/03/2025", " Foo ", "National"],
        ["2025-01-12", "Zanzibar Revolution Day", "Zanzibar"],
        ["2025-04-26", "Union Day", "Mainland&Zanzibar"],
        ["2025-04-27", "Local", "  MAINLAND  &  ZANZIBAR "],
        ["45678", "Serial", null],
        [null, "No date", null],
        ["2025-01-01", "  ", "All"],
      ],
    );
    expect(read).toEqual({
      entries: [
        day("2025-03-05", "Foo", true, { scope: "National" }),
        day("2025-01-12", "Zanzibar Revolution Day", false, { scope: "Zanzibar" }),
        day("2025-04-26", "Union Day", true, { scope: "Mainland&Zanzibar" }),
        day("2025-04-27", "Local", true, { scope: "MAINLAND  &  ZANZIBAR" }),
        day("2025-01-21", "Serial"),
      ],
      skipped: 2,
    });
  });

  it("takes the name from holiday, name or holiday name, and the scope from scope or region", () => {
    expect(
      holidaysFromRows(["Name", "date", "Scope"], [["Tanzania", "2025-12-09", "tanzania"]])?.entries,
    ).toEqual([day("2025-12-09", "Tanzania", true, { scope: "tanzania" })]);
    expect(
      holidaysFromRows(["Date", "Holiday", "Name"], [["2025-12-09", "Independence", "x"]])?.entries[0].name,
    ).toBe("Independence");
    expect(holidaysFromRows(["When", "Holiday"], [["2025-12-09", "x"]])).toBeUndefined();
    expect(holidaysFromRows(["Date", "Description"], [["2025-12-09", "x"]])).toBeUndefined();
  });

  it("words the outcome", () => {
    const path = "/home/a/holidays 2025.xlsx";
    const entries = [day("2025-01-01", "New Year")];
    expect(importOutcome(path, { entries, skipped: 0 }, 1, 1)).toEqual({
      ok: true,
      entries,
      message: "1 holidays imported from holidays 2025.xlsx.",
    });
    expect(importOutcome(path, { entries, skipped: 3 }, 4, 4).message).toBe(
      "1 holidays imported from holidays 2025.xlsx; 3 rows without a date or name were skipped.",
    );
    expect(importOutcome(path, { entries, skipped: 0 }, 1500, 1000).message).toBe(
      "1 holidays imported from holidays 2025.xlsx; only the first 1,000 of 1,500 rows were read.",
    );
    for (const read of [undefined, { entries: [], skipped: 2 }]) {
      expect(importOutcome("C:\\data\\h.csv", read, 2, 2)).toEqual({
        ok: false,
        message: "No holidays found in h.csv. It needs Date and Holiday columns.",
      });
    }
  });
});
