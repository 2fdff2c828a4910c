// The sample form in the real window: it opens with the sampling matrix's size, its calculator fills
// the size, and the run draws that many records.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { By, until } from "selenium-webdriver";
import { openOperation } from "./dialogSupport.mjs";
import { call, openTab, windowSession } from "./support.mjs";

const T = 20000;
const ROWS = 5000;
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

/** Sets a field the way a person's input reaches React: the value, then its event. */
const setField = (driver, el, value) =>
  driver.executeScript(
    `const [el, v] = arguments;
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, v);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));`,
    el,
    value,
  );

const field = (driver, label) =>
  driver.wait(
    until.elementLocated(
      By.xpath(
        `//*[@data-testid="operation-dialog"]//label[span[${xpathText(label)}]]//*[self::input or self::select]`,
      ),
    ),
    T,
    label,
  );

async function button(driver, text) {
  const b = await driver.wait(
    until.elementLocated(By.xpath(`//*[@data-testid="operation-dialog"]//button[${xpathText(text)}]`)),
    T,
    `button ${text}`,
  );
  await driver.wait(until.elementIsEnabled(b), T, `button ${text} enabled`);
  return b;
}

const valueOf = (driver, el) => driver.executeScript("return arguments[0].value", el);
const textOf = (driver, css) =>
  driver.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? ""`);

describe("sample form", () => {
  const session = windowSession("tessra-sample-", {
    tables: [
      {
        name: "payments",
        columns: [
          { name: "ref", kind: "integer" },
          { name: "amount", kind: "integer" },
        ],
        rows: Array.from({ length: ROWS }, (_, i) => ({ ref: i + 1, amount: ((i * 37) % 1000) + 1 })),
      },
    ],
  });
  let driver;
  let scope;

  before(() => {
    ({ driver, scope } = session);
  });

  it("opens with the matrix's size, takes the calculator's size and samples that many records", async () => {
    await openTab(driver, session.tables.payments);
    await openOperation(driver, "Sample");

    // 5,000 records is the last row of the matrix: 100 at the unset (high) risk.
    const size = await field(driver, "Sample size");
    await driver.wait(async () => (await valueOf(driver, size)) === "100", T, "matrix size");
    await setField(driver, await field(driver, "Risk level (optional)"), "low");
    await driver.wait(async () => (await valueOf(driver, size)) === "50", T, "low-risk size");
    assert.match(
      await textOf(driver, "[data-testid=matrix-line]"),
      /^Sampling matrix: 5,000 records \(multiple times \/ day\), low risk → 50\./,
    );

    // 5,000 × 1.96 / 980 is exactly 10, plus 2 expected errors: 12, and 5,000 / 12 rounded down is 416.
    await (await button(driver, "Size…")).click();
    await driver.wait(until.elementLocated(By.css("[data-testid=sample-calculator]")), T, "calculator");
    assert.equal(await textOf(driver, "[data-testid=calc-population]"), "5,000 records");
    await setField(driver, await field(driver, "Materiality"), "980");
    await setField(driver, await field(driver, "Expected errors"), "2");
    await driver.wait(
      async () => (await textOf(driver, "[data-testid=calc-size]")) === "12",
      T,
      "suggested size",
    );
    assert.equal(await textOf(driver, "[data-testid=calc-interval]"), "interval ≈ 416");
    await (await button(driver, "Apply to sample size / interval")).click();
    await driver.wait(async () => (await valueOf(driver, size)) === "12", T, "applied size");
    assert.equal((await driver.findElements(By.css("[data-testid=sample-calculator]"))).length, 0);

    await setField(driver, await field(driver, "Seed (optional)"), "7");
    await (await button(driver, "Run")).click();
    await driver.wait(
      async () => (await driver.findElements(By.css("[data-testid=operation-dialog]"))).length === 0,
      T,
      "dialog closes",
    );
    const results = await call(driver, "list_results", scope);
    assert.equal(results.ok, true, JSON.stringify(results));
    const newest = results.value[0];
    assert.match(newest.command ?? "", /SAMPLE ON RECORD NUMBER 12 RANDOM 7 RECORD/);
    const meta = await call(driver, "table_meta", { ...scope, table: newest.table });
    assert.equal(meta.value.row_count, 12);
    // The result tab's status line counts the rows drawn once their block has arrived, not the
    // loading row that stood there before.
    const status = () =>
      driver.executeScript(
        "return document.querySelector('[data-testid=grid-status] > span:first-child')?.textContent ?? ''",
      );
    await driver.wait(async () => (await status()) === "Showing 1–12 of 12", T, "status line");
  });
});
