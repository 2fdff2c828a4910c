// Out-of-week postings in the real window: the country's holidays filled in for the data's years,
// a holiday list imported from a csv file through the open dialog, one added by hand, and the run
// naming each row.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { openOperation } from "./dialogSupport.mjs";
import { answerFileChooser, call, openTab, windowSession } from "./support.mjs";

const T = 20000;
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;
const inDialog = (xpath) => By.xpath(`//*[@data-testid="operation-dialog"]${xpath}`);
const textOf = (driver, css) =>
  driver.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? ""`);

async function button(driver, text) {
  const b = await driver.wait(
    until.elementLocated(inDialog(`//button[${xpathText(text)}]`)),
    T,
    `button ${text}`,
  );
  await driver.wait(until.elementIsEnabled(b), T, `button ${text} enabled`);
  return b;
}

/** Sets a field the way a person's input reaches React: the value, then its event. */
const setField = (driver, el, value) =>
  driver.executeScript(
    `const [el, v] = arguments;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    el,
    value,
  );

const checkbox = (driver, label) =>
  driver.wait(until.elementLocated(inDialog(`//label[span[${xpathText(label)}]]/input`)), T, label);

describe("out-of-week postings", () => {
  // Weekdays all: 12 January is Zanzibar Revolution Day, 9 December Independence Day, and 5 March
  // the imported list's holiday.
  const session = windowSession("tessra-out-of-week-", {
    tables: [
      {
        name: "postings",
        columns: [
          { name: "ref", kind: "integer" },
          { name: "Posted", kind: "date" },
        ],
        rows: [
          { ref: 1, Posted: "2024-01-12" },
          { ref: 2, Posted: "2024-03-05" },
          { ref: 3, Posted: "2024-06-04" },
          { ref: 4, Posted: "2024-12-09" },
        ],
      },
    ],
  });
  let driver;
  let scope;

  before(() => {
    ({ driver, scope } = session);
  });

  it("fills in the country's holidays, imports a list and names each flagged row", async () => {
    await openTab(driver, session.tables.postings);
    await openOperation(driver, "Out-of-week postings");

    await (await checkbox(driver, "Weekends")).click();
    await (await checkbox(driver, "Public holidays")).click();
    await driver.wait(
      async () =>
        (await textOf(driver, "[data-testid=holiday-years-status]")).startsWith("The data covers 2024."),
      T,
      "data years",
    );
    await (await button(driver, "Fill in holidays")).click();
    await driver.wait(
      async () =>
        /^\d+ holidays filled in for 2024\.$/.test(await textOf(driver, "[data-testid=holiday-message]")),
      T,
      "filled in",
    );
    // The dataset's date for Zanzibar Revolution Day is corrected to 12 January.
    assert.equal(
      (
        await driver.findElements(
          inDialog(`//input[@aria-label="Count Zanzibar Revolution Day on 2024-01-12"]`),
        )
      ).length,
      1,
    );

    const list = join(session.files(), "audit days.csv");
    writeFileSync(list, "Date,Holiday\n05/03/2024,Audit Day\n,No date\n");
    await (await button(driver, "Import from Excel")).click();
    answerFileChooser("Import holidays", list, { open: true });
    await driver.wait(
      async () =>
        (await textOf(driver, "[data-testid=holiday-message]")) ===
        "1 holidays imported from audit days.csv; 1 rows without a date or name were skipped.",
      T,
      "imported",
    );
    // The list replaced the filled-in holidays of its year; one more is added by hand.
    assert.equal(
      (
        await driver.findElements(
          inDialog(`//input[@aria-label="Count Zanzibar Revolution Day on 2024-01-12"]`),
        )
      ).length,
      0,
    );
    await (await button(driver, "Add holiday")).click();
    await (await button(driver, "Run")).click();
    await driver.wait(
      async () => (await textOf(driver, "[data-testid=operation-errors]")).includes("Holiday 2 needs a date"),
      T,
      "blank entry reported",
    );
    const dates = await driver.findElements(inDialog(`//input[@aria-label="Date"]`));
    const names = await driver.findElements(inDialog(`//input[@placeholder="Holiday name"]`));
    await setField(driver, dates.at(-1), "2024-12-09");
    await setField(driver, names.at(-1), "Independence Day");

    await (await button(driver, "Run")).click();
    await driver.wait(
      async () => (await driver.findElements(By.css("[data-testid=operation-dialog]"))).length === 0,
      T,
      "dialog closes",
    );
    const results = await call(driver, "list_results", scope);
    const newest = results.value[0];
    const rows = await call(driver, "execute_query", {
      ...scope,
      table: newest.table,
      query_model: { offset: 0, limit: 10, sort: [], search: null, filter_group: null, columns: null },
      op_id: null,
    });
    assert.deepEqual(
      rows.value.rows.map((r) => [Number(r[0]), r[2]]),
      [
        [2, "Holiday: Audit Day"],
        [4, "Holiday: Independence Day"],
      ],
    );
  });
});
