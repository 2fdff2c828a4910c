// The pivot and out-of-week checks answer bare messages; these tests pin the key each one is filed under.
import { describe, expect, it, vi } from "vitest";

vi.mock("./outOfHours", () => ({
  outOfHoursIssues: () => [
    "Tick at least one test: public holidays, weekends or night hours",
    "Choose the date column for public holidays",
    "Tick at least one public holiday, or add one",
    "Holiday 2 needs a name",
    "Choose the date column for weekends",
    "Choose at least one weekend day",
    "Choose the time column for night hours",
    "Enter the night start as HH:MM, e.g. 18:00",
    "Enter the night end as HH:MM, e.g. 06:00",
    "Night hours must start and end at different times",
    "Keep the name under 128 characters",
  ],
}));
vi.mock("./pivot", () => ({
  pivotIssues: () => [
    "Add at least one field to Rows",
    "Add at least one field to Values",
    "Filter Region: tick at least one value",
    "Sum needs a number field; Vendor isn't one. Use Count, Min or Max.",
  ],
}));

const { configurationIssues } = await import("./validate");
const { defaultConfiguration } = await import("./defaults");

describe("keys of the pivot and out-of-week messages", () => {
  it("files each out-of-week message under the key it is about", () => {
    const keys = configurationIssues("outOfHours", defaultConfiguration("outOfHours")).map((i) =>
      i.path.join("."),
    );
    expect(keys).toEqual([
      "weekend.enabled",
      "holidays.dateColumn",
      "holidays.dates",
      "holidays.dates",
      "weekend.dateColumn",
      "weekend.days",
      "night.timeColumn",
      "night.from",
      "night.to",
      "night.to",
      "reasonColumn",
    ]);
  });

  it("files each pivot message under its area", () => {
    const keys = configurationIssues("pivot", defaultConfiguration("pivot")).map((i) => i.path.join("."));
    expect(keys).toEqual(["rows", "values", "filters", "values"]);
  });
});
