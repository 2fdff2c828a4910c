// The import wizard in the real window. Files are chosen the way the desktop hands over a file
// dropped onto the window: the shell's "shell://drag-drop" event, delivered through the bridge.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { writeLedgerCsv, writeXlsx } from "./files.mjs";
import { call, currentWorkspace, dropFile, openImportWizard, windowSession } from "./support.mjs";

const T = 20000;
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

async function clickButton(driver, text) {
  const b = await driver.wait(
    until.elementLocated(By.xpath(`//*[@role='dialog']//button[${xpathText(text)}]`)),
    T,
    `button ${text}`,
  );
  await driver.wait(until.elementIsEnabled(b), T, `button ${text} enabled`);
  await b.click();
}

async function textOf(driver, css) {
  const el = await driver.wait(until.elementLocated(By.css(css)), T, css);
  return el.getText();
}

async function waitText(driver, css, pattern) {
  await driver.wait(
    async () => {
      const els = await driver.findElements(By.css(css));
      for (const e of els) if (pattern.test(await e.getText())) return true;
      return false;
    },
    T,
    `${css} matching ${pattern}`,
  );
  return textOf(driver, css);
}

async function selectValue(driver, label, value) {
  const el = await driver.findElement(By.css(`[role=dialog] select[aria-label='${label}']`));
  await driver.executeScript(
    `const [el, v] = arguments;
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, v);
     el.dispatchEvent(new Event("change", { bubbles: true }));`,
    el,
    value,
  );
}

const selectedValue = (driver, label) =>
  driver.executeScript(
    `return document.querySelector("[role=dialog] select[aria-label='${label}']")?.value ?? null`,
  );

async function heading(driver, label) {
  const th = await driver.findElement(
    By.xpath(`//table[contains(@class,'preview-table')]//th[${xpathText(label)}]`),
  );
  await th.click();
}

describe("import wizard", () => {
  const session = windowSession("tessra-import-", { folder: "Imports" });
  const files = session.files();
  const ledger = join(files, "ledger.csv");
  const book = join(files, "branches.xlsx");
  const big = join(files, "big.xlsx");
  let driver;
  let folder;

  before(async () => {
    writeLedgerCsv(ledger, 50000);
    writeXlsx(book, [
      {
        name: "Summary",
        rows: [
          ["k", "v"],
          ["total", 1],
        ],
      },
      {
        name: "Detail",
        rows: [["vendor", "amount"], ...Array.from({ length: 120 }, (_, i) => [`V${i}`, i + 0.5])],
      },
    ]);
    // Large enough that its staging is still running when the cancel comes: one that has ended by
    // then leaves nothing to cancel, and the button under the click is the dialog's own Cancel.
    const rows = [["id", "amount"]];
    for (let i = 0; i < 800000; i++) rows.push([i, i * 1.5]);
    writeXlsx(big, [{ name: "Big", rows }]);
    driver = session.driver;
    folder = session.scope.folder_id;
    // A folder made behind the page's back shows once the page reads the tree again.
    await driver.navigate().refresh();
    await currentWorkspace(driver);
  });

  const tables = async () =>
    (await call(driver, "list_table_infos", { workspace_id: "workspace", folder_id: folder })).value;

  it("imports a 50,000-row CSV with a day-first date and shows a failing conversion before commit", async () => {
    await openImportWizard(driver, "Imports");
    await dropFile(driver, join(files, "notes.pdf"));
    assert.equal(
      await textOf(driver, ".wizard-error"),
      ".pdf files can't be imported. Choose an Excel, ODS, CSV, TSV or TXT file.",
    );

    await dropFile(driver, ledger);
    await waitText(driver, "[data-testid=staging-status]", /rows read in/);
    assert.match(await textOf(driver, "[data-testid=staging-status]"), /^50,000 rows read in \d+\.\d s\.$/);
    await clickButton(driver, "Next");
    // Every option starts as what the back end detects, and the step says what that was.
    assert.equal(await selectedValue(driver, "Delimiter"), "");
    assert.equal(await selectedValue(driver, "Encoding"), "");
    assert.match(
      await textOf(driver, "[data-testid=read-as]"),
      /^Read with delimiter Comma \(,\), no quote character, encoding UTF-8, decimal point, 0 rows skipped, field names from the first row\.$/,
    );
    await clickButton(driver, "Preview fields");

    // qty holds "n/a" in three rows: its check reports them before anything is written.
    const warning = await waitText(driver, "[data-testid=field-warnings]", /qty/);
    assert.match(
      warning,
      /qty: 3 values( in the first [\d,]+ rows)? won't convert and will be blank \(e\.g\. "n\/a"/,
    );

    await heading(driver, "posted");
    assert.equal(await selectedValue(driver, "Type"), "date");
    assert.equal(await selectedValue(driver, "Date format"), "DD/MM/YYYY");
    assert.match(await textOf(driver, "[data-testid=sample-value]"), /^02\/02\/2024 → 2024-02-02$/);

    await clickButton(driver, "Next");
    const name = await driver.findElement(By.css("input[aria-label='Table name']"));
    assert.equal(await name.getAttribute("value"), "ledger");
    await clickButton(driver, "Review");
    await clickButton(driver, "Start import");
    const done = await waitText(driver, "[data-testid=import-done]", /Imported/);
    assert.match(done, /Imported “ledger”/);
    assert.match(done, /50,000 rows inserted/);
    assert.match(done, /qty: 3 values couldn't be converted and are blank\./);

    const [t] = (await tables()).filter((x) => x.name === "ledger");
    assert.equal(t.row_count, 50000);
    const types = Object.fromEntries(t.columns.map((c) => [c.name, c.sql_type]));
    assert.deepEqual(Object.keys(types), ["id", "posted", "amount", "qty"]);
    assert.match(types.id, /INT/);
    assert.equal(types.posted, "DATE");
    assert.match(types.amount, /^(DOUBLE|DECIMAL)/);
    assert.match(types.qty, /INT/);
    await clickButton(driver, "Open table");
    await driver.wait(
      async () => (await driver.findElements(By.css("[role=dialog].wizard"))).length === 0,
      T,
    );
    const imports = await driver.findElement(
      By.xpath(`//*[@role='treeitem'][.//*[contains(@class,'tree-label') and ${xpathText("Imports")}]]`),
    );
    await driver.executeScript("arguments[0].focus()", imports);
    // Open the folder, then its "Tables" group.
    await driver.actions().sendKeys(Key.ARROW_RIGHT, Key.ARROW_DOWN, Key.ARROW_RIGHT).perform();
    const leaf = await driver.wait(
      until.elementLocated(
        By.xpath(`//*[@role='treeitem'][.//*[contains(@class,'tree-label') and ${xpathText("Ledger")}]]`),
      ),
      T,
      "ledger in the tree",
    );
    assert.match(await leaf.getText(), /50,000/);
  });

  it("imports the second sheet of a workbook", async () => {
    await openImportWizard(driver, "Imports");
    await dropFile(driver, book);
    await waitText(driver, "[data-testid=staging-status]", /2 rows read in|1 rows read in/);
    await clickButton(driver, "Next");
    await selectValue(driver, "Sheet", "Detail");
    assert.match(
      await textOf(driver, "[data-testid=reading-options]"),
      /Not read: the whole sheet is imported\./,
    );
    await clickButton(driver, "Preview fields");
    await driver.wait(
      until.elementLocated(By.xpath(`//table[contains(@class,'preview-table')]//th[${xpathText("vendor")}]`)),
      T,
    );
    await clickButton(driver, "Next");
    await clickButton(driver, "Review");
    await clickButton(driver, "Start import");
    await waitText(driver, "[data-testid=import-done]", /120 rows inserted/);
    const t = (await tables()).find((x) => x.name === "branches");
    assert.equal(t.row_count, 120);
    assert.deepEqual(
      t.columns.map((c) => c.name),
      ["vendor", "amount"],
    );
    await clickButton(driver, "Open table");
  });

  it("reads a Windows-1252 ledger with semicolons, decimal commas and a title line as the user sets it", async () => {
    const shots = process.env.TESSRA_E2E_SHOTS;
    const shot = async (name) => {
      if (shots) writeFileSync(join(shots, `format_${name}.png`), await driver.takeScreenshot(), "base64");
    };
    const ledger1252 = join(files, "ledger_1252.csv");
    writeFileSync(
      ledger1252,
      Buffer.from(
        "Vendor payments FY2024\r\nvendor;amount;paid\r\nCaf\xe9 M\xfcller;14,23;02/01/2024\r\n" +
          "\x80uro Trading;1.234,50;03/01/2024\r\nNi\xf1o & Co;-7,00;04/01/2024\r\n",
        "latin1",
      ),
    );
    await openImportWizard(driver, "Imports");
    await dropFile(driver, ledger1252);
    // Not UTF-8: said in one sentence, with the likely encoding chosen for the user to confirm.
    assert.equal(
      await waitText(driver, "[data-testid=encoding-notice] span", /not UTF-8/),
      "The file is not UTF-8 text; it looks like Windows-1252.",
    );
    await clickButton(driver, "Next");
    assert.equal(await selectedValue(driver, "Encoding"), "windows-1252");
    await shot("1_suggested");
    await clickButton(driver, "Read as Windows-1252");
    // The title line above the header is named, with what to set.
    assert.match(
      await waitText(driver, ".wizard-error", /Skip rows/),
      /line 2 has 3 fields but the header line has 1; if the lines above it are a title, set Skip rows to 1/,
    );
    await driver.findElement(By.css("select[aria-label=Delimiter] option[value=';']")).click();
    await driver.findElement(By.css("select[aria-label='Decimal separator'] option[value=',']")).click();
    const skip = await driver.findElement(By.css("input[aria-label='Skip rows']"));
    await skip.click();
    await skip.sendKeys("1");
    const readAs = await waitText(driver, "[data-testid=read-as]", /1 row skipped/);
    assert.equal(
      readAs,
      "Read with delimiter Semicolon (;), no quote character, encoding Windows-1252, decimal comma, 1 row skipped, field names from the first row.",
    );
    assert.equal((await driver.findElements(By.css(".wizard-error"))).length, 0);
    await shot("2_read");
    await clickButton(driver, "Preview fields");
    await heading(driver, "amount");
    assert.equal(await selectedValue(driver, "Type"), "decimal");
    await shot("3_fields");
    await clickButton(driver, "Next");
    await clickButton(driver, "Review");
    await clickButton(driver, "Start import");
    await waitText(driver, "[data-testid=import-done]", /3 rows inserted/);
    await clickButton(driver, "Open table");
    const rows = await driver.wait(
      async () => {
        const r = await driver.executeScript(`
          const rows = new Map();
          for (const cell of document.querySelectorAll('.ag-row [col-id]')) {
            if (cell.getClientRects().length === 0) continue; // the grids of the tabs behind
            const index = Number(cell.closest('.ag-row').getAttribute('row-index'));
            if (!rows.has(index)) rows.set(index, {});
            rows.get(index)[cell.getAttribute('col-id')] = cell.textContent;
          }
          return [...rows.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);`);
        return r.length >= 3 && r[0].vendor === "Café Müller" ? r : null;
      },
      T,
      "the grid's rows",
    );
    await shot("4_grid");
    assert.deepEqual(
      rows.slice(0, 3).map((r) => [r.vendor, r.amount]),
      [
        ["Café Müller", "14.23"],
        ["€uro Trading", "1,234.50"],
        ["Niño & Co", "-7.00"],
      ],
    );
    const t = (await tables()).find((x) => x.name === "ledger_1252");
    assert.deepEqual(
      t.columns.map((c) => [c.name, c.sql_type]),
      [
        ["vendor", "VARCHAR"],
        ["amount", "DOUBLE"],
        ["paid", "DATE"],
      ],
    );
  });

  it("cancels a read that is still staging and leaves no table", async () => {
    const before = (await tables()).length;
    await openImportWizard(driver, "Imports");
    await dropFile(driver, big);
    await clickButton(driver, "Next");
    await clickButton(driver, "Preview fields");
    await clickButton(driver, "Cancel import");
    await waitText(driver, ".wizard-content", /Import cancelled\. Nothing was saved\./);
    await clickButton(driver, "Cancel");
    await driver.wait(
      async () => (await driver.findElements(By.css("[role=dialog].wizard"))).length === 0,
      T,
    );
    assert.equal((await tables()).length, before);
    // Nothing is left staged either: a new staging finds the slot free.
    const again = await call(driver, "stage_import", {
      workspace_id: "workspace",
      file_path: book,
      sheet: null,
    });
    assert.equal(again.ok, true, JSON.stringify(again));
    await call(driver, "discard_import", { workspace_id: "workspace", staging_id: again.value.staging_id });
  });
});
