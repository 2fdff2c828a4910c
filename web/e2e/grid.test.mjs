// The table tab's data grid in the real window, on a table of a million rows imported through the
// back end in the set-up.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createWriteStream, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { call, currentWorkspace, openWindow, origin, shotOnFailure } from "./support.mjs";

const T = 30000;
const ROWS = 1_000_000;

// Every seventh vendor is blank, so the first page holds a null; amounts cycle so sums are known.
const vendor = (i) => (i % 7 === 0 ? "" : `V${i % 50}`);
const amount = (i) => ((i * 37) % 10007) / 100;

async function writeCsv(path) {
  const out = createWriteStream(path);
  out.write("rec,vendor,amount\n");
  let chunk = "";
  for (let i = 1; i <= ROWS; i++) {
    chunk += `${i},${vendor(i)},${amount(i).toFixed(2)}\n`;
    if (chunk.length > 1 << 20) {
      if (!out.write(chunk)) await new Promise((r) => out.once("drain", r));
      chunk = "";
    }
  }
  out.write(chunk);
  await new Promise((res, rej) => out.end((e) => (e ? rej(e) : res())));
}

const status = (driver) =>
  driver.executeScript("return document.querySelector('[data-testid=grid-status]')?.textContent ?? ''");

/** The rendered rows' cells by column id, ordered by row index. */
const renderedRows = (driver) =>
  driver.executeScript(`
    const rows = new Map();
    for (const cell of document.querySelectorAll('.ag-row [col-id]')) {
      const row = cell.closest('.ag-row');
      const index = Number(row.getAttribute('row-index'));
      if (!rows.has(index)) rows.set(index, {});
      rows.get(index)[cell.getAttribute('col-id')] = cell.textContent;
    }
    return [...rows.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);`);

describe("data grid", () => {
  let driver;
  let dataHome;
  let files;
  let table;

  before(async () => {
    dataHome = mkdtempSync(join(tmpdir(), "tessra-grid-"));
    files = mkdtempSync(join(tmpdir(), "tessra-grid-files-"));
    const csv = join(files, "ledger.csv");
    await writeCsv(csv);
    driver = await openWindow(dataHome);
    await currentWorkspace(driver);
    const folder = await call(driver, "create_folder", { workspace_id: "workspace", name: "Ledger", parent_id: null });
    assert.equal(folder.ok, true, JSON.stringify(folder));
    const scope = { workspace_id: "workspace", folder_id: folder.value.id };
    const imported = await driver.executeAsyncScript(
      `const [args, done] = arguments;
       window.__TESSRA_IPC__.invoke("import_file_to_folder", args).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e }));`,
      { ...scope, file_path: csv, sheet: null },
    );
    assert.equal(imported.ok, true, JSON.stringify(imported));
    const infos = await call(driver, "list_table_infos", scope);
    const info = infos.value.find((t) => t.name === imported.v.table || t.id === imported.v.table);
    assert.ok(info, JSON.stringify(infos));
    assert.equal(info.row_count, ROWS);
    table = { scope, id: info.id, key: `table:workspace/${folder.value.id}/${info.id}` };
  });

  afterEach(async (t) => shotOnFailure(driver, t));

  after(async () => {
    await driver?.quit();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(files, { recursive: true, force: true });
  });

  it("opens the tab from the address and shows the first rows, nulls as ∅ and the total", async () => {
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent(table.key)}`);
    await driver.wait(async () => /^Showing 1–\d+ of 1,000,000/.test(await status(driver)), T, "status line");
    const rows = await renderedRows(driver);
    assert.equal(rows[0]._row, "1");
    assert.equal(rows[0].rec, "1");
    assert.equal(rows[0].amount, amount(1).toFixed(2));
    assert.equal(rows[6].vendor, "∅");
    assert.equal(rows[7].vendor, "V8");
    // The tab took the table's display name and the address names the tab.
    const tab = await driver.findElement(By.css("[role=tab][aria-selected=true] .doc-tab-title"));
    assert.equal(await tab.getText(), "Ledger");
    assert.match(await driver.getCurrentUrl(), /\?tab=table%3A/);
  });

  it("scrolls to the last record", async () => {
    await driver.executeScript("const v = document.querySelector('.ag-body-viewport'); v.scrollTop = v.scrollHeight;");
    await driver.wait(
      async () => (await renderedRows(driver)).some((r) => r._row === "1,000,000" && r.rec === "1,000,000"),
      T,
      "last record",
    );
    assert.match(await status(driver), /–1,000,000 of 1,000,000/);
  });

  it("sorts by a header click and keeps the sort across a reload", async () => {
    await driver.executeScript("document.querySelector('.ag-body-viewport').scrollTop = 0;");
    const header = await driver.findElement(By.css(".ag-header-cell[col-id=amount] .ag-header-cell-label"));
    await header.click();
    await driver.wait(async () => (await status(driver)).includes("sorted by Amount ↑"), T, "sorted status");
    // The back end's own answer for the same sort decides the first row.
    const reply = await call(driver, "execute_query", {
      ...table.scope,
      table: table.id,
      query_model: { offset: 0, limit: 1, sort: [{ field: "amount", direction: "asc" }], search: null, filter_group: null, columns: null },
      op_id: "grid-test-sort",
    });
    assert.equal(reply.ok, true, JSON.stringify(reply));
    const first = reply.value.rows[0];
    const firstAmount = Array.isArray(first) ? first[2] : first.amount;
    await driver.wait(async () => (await renderedRows(driver))[0]?.amount === Number(firstAmount).toFixed(2), T, "sorted first row");

    await driver.navigate().refresh();
    await driver.wait(async () => (await status(driver)).includes("sorted by Amount ↑"), T, "sort after reload");
    await driver.wait(async () => (await renderedRows(driver))[0]?.amount === Number(firstAmount).toFixed(2), T, "sorted after reload");
  });
});
