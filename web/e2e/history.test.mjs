// The history names a total by what it is ("Total of Amount"), also after the application was closed
// and started again, when the window no longer remembers the run.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { By, until } from "selenium-webdriver";
import { call, openTab, windowSession } from "./support.mjs";
import { clickAt, picture, T, windowSize, xpathText } from "./dialogSupport.mjs";

describe("history after a restart", () => {
  const session = windowSession("tessra-history-", {
    tables: [
      {
        name: "invoices",
        columns: [{ name: "Amount", kind: "currency" }],
        rows: [{ Amount: 1000.5 }, { Amount: 2500.25 }],
      },
    ],
  });
  let driver;
  before(() => {
    driver = session.driver;
  });

  /** The lines of the right panel's History tab, once `expected` lines are there. */
  async function historyLines(expected) {
    await clickAt(
      driver,
      await driver.wait(until.elementLocated(By.css("button[role=tab][title=History]")), T),
    );
    const read = () =>
      driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=history-tab] .history-summary')].map((e) => e.textContent)",
      );
    await driver.wait(async () => (await read()).length >= expected, T, "history lines");
    return read();
  }

  it("names a total by its label before and after the application starts again", async () => {
    const table = session.tables.invoices;
    const run = await call(driver, "run_command", {
      ...session.scope,
      table: table.id,
      text: "TOTAL Amount",
      current_row: null,
      op_id: null,
    });
    assert.equal(run.ok, true, JSON.stringify(run));
    const want = "invoices — Total of Amount = 3,500.75";
    await windowSize(driver, 1280, 800);
    await openTab(driver, table);
    assert.deepEqual(await historyLines(1), [want]);

    driver = await session.restart();
    await windowSize(driver, 1280, 800);
    await openTab(driver, table);
    assert.deepEqual(await historyLines(1), [want]);
    await driver.wait(until.elementLocated(By.xpath(`//*[${xpathText(want)}]`)), T);
    await picture(driver, "history-after-restart");
  });
});
