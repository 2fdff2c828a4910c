// The operation dialog in the real window: an operation started on an imported table runs through
// the back end and opens its result as a tab.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { openOperation } from "./dialogSupport.mjs";
import { openTab, windowSession } from "./support.mjs";

const T = 30000;
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

// Invoices A1 and A2 repeat; A3 and A4 do not. The duplicates, in record order within each group.
const CSV = [
  "invoice,vendor,amount",
  "A1,North,10.50",
  "A2,South,20.00",
  "A1,East,10.50",
  "A3,West,5.25",
  "A2,North,7.00",
  "A4,South,1.00",
];
const EXPECTED = [
  { invoice: "A1", vendor: "North" },
  { invoice: "A1", vendor: "East" },
  { invoice: "A2", vendor: "South" },
  { invoice: "A2", vendor: "North" },
];

const dialog = (driver) =>
  driver.wait(until.elementLocated(By.css("[data-testid=operation-dialog]")), T, "operation dialog");

async function clickButton(driver, xpath, what) {
  const el = await driver.wait(until.elementLocated(By.xpath(xpath)), T, what);
  await driver.wait(until.elementIsEnabled(el), T, `${what} enabled`);
  await el.click();
}

/** The rendered grid rows: their cells by column id and their own background style. */
const renderedRows = (driver) =>
  driver.executeScript(`
    const rows = new Map();
    for (const cell of document.querySelectorAll('[data-testid=preview-tab] .ag-center-cols-container .ag-row [col-id]')) {
      const row = cell.closest('.ag-row');
      const index = Number(row.getAttribute('row-index'));
      if (!rows.has(index)) rows.set(index, { cells: {}, background: getComputedStyle(row).backgroundColor });
      rows.get(index).cells[cell.getAttribute('col-id')] = cell.textContent;
    }
    return [...rows.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);`);

describe("operation dialog", () => {
  const session = windowSession("tessra-ops-", {
    tables: (s) => {
      const csv = join(s.files(), "invoices.csv");
      writeFileSync(csv, `${CSV.join("\n")}\n`);
      return [{ name: "invoices", file: csv }];
    },
  });
  let driver;
  let table;

  before(() => {
    driver = session.driver;
    table = session.tables.invoices;
  });

  it("runs Duplicates from the operations list and opens its result tab with the group tint", async () => {
    await openTab(driver, table);
    await openOperation(driver, "Duplicates");
    const d = await dialog(driver);
    assert.equal(await d.findElement(By.css("h2")).getText(), "Duplicates");
    // The form starts on the table's first column.
    const picker = await d.findElement(By.css("[data-testid=column-picker] .picker-button"));
    assert.equal(await picker.getText(), "1 of 3 columns");
    assert.match(await d.getText(), new RegExp(`Input: ${table.name} \\(6 rows\\)`));
    await clickButton(driver, `//*[@data-testid='operation-dialog']//button[${xpathText("Run")}]`, "Run");

    await driver.wait(
      async () => (await driver.findElements(By.css("[data-testid=operation-dialog]"))).length === 0,
      T,
      "dialog closes",
    );
    await driver.wait(
      until.elementLocated(
        By.xpath(
          `//*[@role='tab' and @aria-selected='true']//*[contains(@class,'doc-tab-title') and ${xpathText("Duplicates result")}]`,
        ),
      ),
      T,
      "result tab",
    );
    let rows = [];
    await driver.wait(
      async () => (rows = await renderedRows(driver)).length === EXPECTED.length,
      T,
      "four duplicate rows",
    );
    assert.deepEqual(
      rows.map((r) => ({ invoice: r.cells.invoice, vendor: r.cells.vendor })),
      EXPECTED,
    );
    const groups = rows.map((r) => r.cells.GROUP_NUM);
    assert.deepEqual(groups, ["1", "1", "2", "2"]);
    // Each group has its own tint, shared by its rows and painted over the card colour.
    const card = await driver.executeScript(
      "return getComputedStyle(document.querySelector('[data-testid=preview-tab]')).getPropertyValue('--card')",
    );
    assert.ok(card.trim() !== "", "the card colour is defined");
    for (const r of rows)
      assert.ok(
        !["", "transparent", "rgba(0, 0, 0, 0)"].includes(r.background),
        `row ${JSON.stringify(r)} is tinted`,
      );
    assert.equal(rows[0].background, rows[1].background);
    assert.equal(rows[2].background, rows[3].background);
    assert.notEqual(rows[0].background, rows[2].background);
    // The preview shows the command that made it.
    const command = await driver
      .findElement(By.css("[data-testid=preview-tab] .preview-command"))
      .getAttribute("title");
    assert.match(command, /DUPLICATES ON invoice OTHER ALL ADDGROUP/);
  });

  it("opens the Statistics dialog on the table in view from the home quick action", async () => {
    await openTab(driver, table);
    await driver.executeScript(
      "history.pushState(null, '', '/'); dispatchEvent(new PopStateEvent('popstate'));",
    );
    await clickButton(
      driver,
      `//button[contains(@class,'quick-action')][.//*[${xpathText("Statistics")}]]`,
      "Statistics quick action",
    );
    const d = await dialog(driver);
    assert.equal(await d.findElement(By.css("h2")).getText(), "Statistics");
    assert.match(await d.getText(), new RegExp(`Input: ${table.name} \\(6 rows\\)`));
    await clickButton(
      driver,
      `//*[@data-testid='operation-dialog']//button[${xpathText("Cancel")}]`,
      "Cancel",
    );
    await driver.wait(
      async () => (await driver.findElements(By.css("[data-testid=operation-dialog]"))).length === 0,
      T,
      "dialog closes",
    );
  });
});
