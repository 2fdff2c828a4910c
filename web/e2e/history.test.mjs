// The history names a total by what it is ("Total of Amount"), also after the application was closed
// and started again, when the window no longer remembers the run.
import { after, afterEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { call, currentWorkspace, openWindow, origin, shotOnFailure } from "./support.mjs";
import { clickAt, makeTable, picture, T, windowSize, xpathText } from "./dialogSupport.mjs";

describe("history after a restart", () => {
  const dataHome = mkdtempSync(join(tmpdir(), "tessra-history-"));
  let driver;

  afterEach((t) => shotOnFailure(driver, t));

  after(async () => {
    await driver?.quit().catch(() => {});
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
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
    driver = await openWindow(dataHome);
    await currentWorkspace(driver);
    const folder = await call(driver, "create_folder", {
      workspace_id: "workspace",
      name: "Audit",
      parent_id: null,
    });
    const scope = { workspace_id: "workspace", folder_id: folder.value.id };
    const table = await makeTable(
      driver,
      scope,
      "invoices",
      [{ name: "Amount", kind: "currency" }],
      [{ Amount: 1000.5 }, { Amount: 2500.25 }],
    );
    const run = await call(driver, "run_command", {
      ...scope,
      table: table.id,
      text: "TOTAL Amount",
      current_row: null,
      op_id: null,
    });
    assert.equal(run.ok, true, JSON.stringify(run));
    const want = "invoices — Total of Amount = 3,500.75";
    await windowSize(driver, 1280, 800);
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent(table.key)}`);
    assert.deepEqual(await historyLines(1), [want]);

    await driver.quit();
    driver = await openWindow(dataHome);
    await currentWorkspace(driver);
    await windowSize(driver, 1280, 800);
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent(table.key)}`);
    assert.deepEqual(await historyLines(1), [want]);
    await driver.wait(until.elementLocated(By.xpath(`//*[${xpathText(want)}]`)), T);
    await picture(driver, "history-after-restart");
  });
});
