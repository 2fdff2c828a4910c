// The command palette, the raw script runner and the script editor in the real window; the script
// is run again after a restart of the application on the same data folder.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { call, currentWorkspace, openWindow, shotOnFailure } from "./support.mjs";

const T = 20000;
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

// WebKitWebDriver's typing loses the shift key after a menu was used, so text is set the way an
// input method would set it; the page sees the same input event.
function setText(driver, el, value) {
  return driver.executeScript(
    `const [el, v] = arguments;
     const proto = el.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, v);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    el,
    value,
  );
}

function selectOption(driver, el, text) {
  return driver.executeScript(
    `const [el, text] = arguments;
     const option = [...el.options].find((o) => o.textContent.trim() === text);
     if (!option) throw new Error("no option " + text + " in " + [...el.options].map((o) => o.textContent).join("|"));
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, option.value);
     el.dispatchEvent(new Event("change", { bubbles: true }));`,
    el,
    text,
  );
}

async function button(driver, text, scope = "") {
  const b = await driver.wait(
    until.elementLocated(By.xpath(`${scope}//button[${xpathText(text)}]`)),
    T,
    `button ${text}`,
  );
  await driver.wait(until.elementIsEnabled(b), T, `button ${text} enabled`);
  return b;
}

async function palette(driver, search) {
  await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, "k"));
  const input = await driver.wait(until.elementLocated(By.css("[cmdk-input]")), T, "palette input");
  await setText(driver, input, search);
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//*[@cmdk-item][.//*[${xpathText(search)}]]`)),
    T,
    `palette item ${search}`,
  );
  await item.click();
}

async function waitGone(driver, css) {
  await driver.wait(
    async () => (await driver.findElements(By.css(css))).length === 0,
    T,
    `${css} still shown`,
  );
}

describe("command palette, raw runner and scripts", () => {
  const dataHome = mkdtempSync(join(tmpdir(), "tessra-scripts-"));
  let driver;
  let folder;
  let gl;

  before(async () => {
    driver = await openWindow(dataHome);
    await currentWorkspace(driver);
    folder = (
      await call(driver, "create_folder", { workspace_id: "workspace", name: "Audit", parent_id: null })
    ).value.id;
    const made = await call(driver, "create_table_from_rows", {
      workspace_id: "workspace",
      folder_id: folder,
      table_name: "gl",
      columns: [
        { name: "vendor", kind: "text" },
        { name: "amount", kind: "integer" },
      ],
      rows: [
        { vendor: "acme", amount: 50 },
        { vendor: "acme", amount: 150 },
        { vendor: "acme", amount: 250 },
        { vendor: "bolt", amount: 300 },
        { vendor: "corx", amount: 99 },
      ],
      original_name: null,
      description: null,
    });
    assert.equal(made.ok, true, JSON.stringify(made));
    gl = (await call(driver, "table_info", { workspace_id: "workspace", folder_id: folder, table: "gl" }))
      .value.id;
    await driver.navigate().refresh();
    await currentWorkspace(driver);
  });

  afterEach((t) => shotOnFailure(driver, t));

  after(async () => {
    await driver?.quit().catch(() => {});
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("runs raw text, shows a count, and underlines the span of a syntax error", async () => {
    await palette(driver, "Run raw Tessra script…");
    const editor = await driver.wait(until.elementLocated(By.css("textarea[aria-label='Tessra script']")), T);
    await setText(driver, editor, 'OPEN "gl"\nCOUNT');
    await (await button(driver, "Run query")).click();
    const result = await driver.wait(until.elementLocated(By.css("[data-testid=raw-result]")), T);
    assert.deepEqual(JSON.parse(await result.getText()), { Count: "5" });

    await setText(
      driver,
      editor,
      'OPEN "gl"\n! the bad line follows\nEXTRACT RECORD IF amount > 100 WHERE x',
    );
    await (await button(driver, "Run query")).click();
    const location = await driver.wait(until.elementLocated(By.css("[data-testid=error-location]")), T);
    assert.match(await location.getText(), /^Line 3\s*EXTRACT/);
    const mark = await location.findElement(By.css("mark"));
    assert.notEqual((await mark.getText()).trim(), "");
    assert.ok("EXTRACT RECORD IF amount > 100 WHERE x".includes(await mark.getText()));
    const error = await driver.findElement(By.css("[data-testid=raw-error]")).getText();
    assert.doesNotMatch(error, /^Line 3: /);
    await (await button(driver, "Close")).click();
    await waitGone(driver, "[role=dialog]");
  });

  it("builds a two-step script, saves it, runs it, and runs it again after a restart", async () => {
    await palette(driver, "New script");
    const name = await driver.wait(until.elementLocated(By.xpath(`//*[@role='dialog']//input`)), T);
    await setText(driver, name, "Vendor totals");
    await (await button(driver, "Create", "//*[@role='dialog']")).click();
    await driver.wait(until.elementLocated(By.css("[data-testid=script-editor]")), T, "script editor");

    await (await button(driver, "Extract", "//*[contains(@class,'script-ops')]")).click();
    await selectOption(driver, await driver.findElement(By.css("select[aria-label='Input']")), "gl (5 rows)");
    await setText(
      driver,
      await driver.findElement(By.css("textarea[aria-label='Command']")),
      "EXTRACT RECORD IF amount > 100",
    );
    await (await button(driver, "Summarize", "//*[contains(@class,'script-ops')]")).click();
    await selectOption(
      driver,
      await driver.findElement(By.css("select[aria-label='Input']")),
      "Extract output (step)",
    );
    await setText(
      driver,
      await driver.findElement(By.css("textarea[aria-label='Command']")),
      "SUMMARIZE ON vendor SUBTOTAL amount",
    );

    await (await button(driver, "Save")).click();
    await driver.wait(
      async () => (await driver.findElements(By.css("[aria-label='Unsaved changes']"))).length === 0,
      T,
      "saved",
    );
    const listed = (await call(driver, "list_scripts", { workspace_id: "workspace", folder_id: folder }))
      .value;
    assert.deepEqual(
      listed.map((s) => [s.name, s.step_count, s.table_ids]),
      [["Vendor totals", 2, [`workspace/${folder}/${gl}`]]],
    );

    const results = async () =>
      (await call(driver, "list_results", { workspace_id: "workspace", folder_id: folder })).value;
    const runAndRead = async () => {
      const before = (await results()).length;
      await (await button(driver, "Run")).click();
      // Each step leaves one session result; the run's own result opens as a preview tab.
      await driver.wait(async () => (await results()).length >= before + 2, T, "both steps ran");
      const newest = (await results())[0];
      const page = await call(driver, "execute_query", {
        workspace_id: "workspace",
        folder_id: folder,
        table: newest.table,
        query_model: {
          offset: 0,
          limit: 10,
          sort: [{ field: "vendor", direction: "asc" }],
          search: null,
          filter_group: null,
          columns: null,
        },
        op_id: null,
      });
      assert.equal(page.ok, true, JSON.stringify(page));
      return { rows: newest.row_count, page: page.value };
    };
    const first = await runAndRead();
    // By hand: amounts above 100 are acme 150 + 250 and bolt 300.
    assert.equal(first.rows, 2);
    const text = JSON.stringify(first.page.rows);
    assert.match(text, /acme/);
    assert.match(text, /400/);
    assert.match(text, /bolt/);
    assert.match(text, /300/);

    await driver.quit();
    driver = await openWindow(dataHome);
    await currentWorkspace(driver);
    await palette(driver, "Open script Vendor totals");
    await driver.wait(
      until.elementLocated(By.css("[data-testid=script-editor]")),
      T,
      "script editor after restart",
    );
    const again = await runAndRead();
    assert.deepEqual(again, first);
  });
});
