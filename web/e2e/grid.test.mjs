// The table tab's data grid in the real window, on a table of a million rows imported through the
// back end in the set-up.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createWriteStream, existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, Origin, until } from "selenium-webdriver";
import { answerFileChooser, call, collectOldObjects, origin, windowSession } from "./support.mjs";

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

// The status line's items; the query's duration sits apart at its right.
const status = (driver) =>
  driver.executeScript(
    "return document.querySelector('[data-testid=grid-status] > span:first-child')?.textContent ?? ''",
  );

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

/**
 * How many pixels of an element stand out from its background (its commonest colour) in a picture of
 * the window: the window's, since a picture of the element alone is drawn afresh and shows rows the
 * window left blank. The page decodes the picture, so no image library is needed.
 */
async function inkPixels(driver, selector) {
  const png = await driver.takeScreenshot();
  return driver.executeAsyncScript(
    `const [png, selector, done] = arguments;
     const box = document.querySelector(selector).getBoundingClientRect();
     const img = new Image();
     img.onload = () => {
       const scale = img.width / window.innerWidth;
       const [x, y, w, h] = [box.x, box.y, box.width, box.height].map((v) => Math.round(v * scale));
       const canvas = document.createElement("canvas");
       canvas.width = w;
       canvas.height = h;
       const g = canvas.getContext("2d");
       g.drawImage(img, x, y, w, h, 0, 0, w, h);
       const px = g.getImageData(0, 0, w, h).data;
       const light = (i) => px[i] + px[i + 1] + px[i + 2];
       const counts = new Map();
       for (let i = 0; i < px.length; i += 4) counts.set(light(i), (counts.get(light(i)) ?? 0) + 1);
       const background = [...counts].sort((a, b) => b[1] - a[1])[0][0];
       let n = 0;
       for (let i = 0; i < px.length; i += 4) if (Math.abs(light(i) - background) > 200) n++;
       done(n);
     };
     img.onerror = () => done(-1);
     img.src = "data:image/png;base64," + png;`,
    png,
    selector,
  );
}

const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

async function clickButton(driver, text, scope = "", predicate = xpathText(text)) {
  const el = await driver.wait(
    until.elementLocated(By.xpath(`${scope}//button[${predicate}]`)),
    T,
    `button ${text}`,
  );
  await driver.wait(until.elementIsEnabled(el), T, `button ${text} enabled`);
  await el.click();
  return el;
}

/** Sets a field or a choice the way a person's input would reach React: the value, then its event. */
const setField = (driver, el, value) =>
  driver.executeScript(
    `const [el, v] = arguments;
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype
       : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, v);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));`,
    el,
    value,
  );

/** Clears the view's filters, sort and search when it has any. */
const clearView = (driver) =>
  driver.executeScript(
    `const b = [...document.querySelectorAll('.grid-toolbar button')].find((e) => e.textContent.trim() === "Clear view");
     if (b && !b.disabled) b.click();`,
  );

const total = async (driver) => {
  const m = /of ([\d,]+)|^([\d,]+) rows|^(No rows)/.exec(await status(driver));
  if (!m) return undefined;
  return m[3] ? 0 : Number((m[1] ?? m[2]).replace(/,/g, ""));
};

/** Counts the rows of the back end's own answer for a filter group. */
async function backendCount(driver, table, filterGroup, search = null) {
  const reply = await call(driver, "execute_query", {
    ...table.scope,
    table: table.id,
    query_model: { offset: 0, limit: 1, sort: [], search, filter_group: filterGroup, columns: null },
    op_id: `grid-test-${Math.random().toString(36).slice(2)}`,
  });
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value.total_count;
}

describe("data grid", () => {
  const session = windowSession("tessra-grid-", {
    folder: "Ledger",
    tables: async (s) => {
      const csv = join(s.files(), "ledger.csv");
      await writeCsv(csv);
      return [{ name: "ledger", file: csv }];
    },
  });
  let driver;
  let files;
  let table;

  before(() => {
    driver = session.driver;
    files = session.files();
    table = session.tables.ledger;
    assert.equal(table.rowCount, ROWS);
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
    // The window shows them too. Right after the status line it may not yet: WebKit composites the
    // grid body's layers a frame or more after the rest of the window under load.
    await driver.wait(
      async () => (await inkPixels(driver, ".ag-body-viewport")) > 500,
      T,
      "first rows painted",
    );
    // Numbers stand right-aligned under their right-aligned headers; text stays on the left.
    const align = await driver.executeScript(`
      const of = (sel) => { const el = document.querySelector(sel); return el && getComputedStyle(el).textAlign; };
      return { amount: of('.ag-row [col-id=amount]'), vendor: of('.ag-row [col-id=vendor]') };`);
    assert.equal(align.amount, "right");
    assert.notEqual(align.vendor, "right");
    // The tab took the table's display name and the address names the tab.
    const tab = await driver.findElement(By.css("[role=tab][aria-selected=true] .doc-tab-title"));
    assert.equal(await tab.getText(), "Ledger");
    assert.match(await driver.getCurrentUrl(), /\?tab=table%3A/);
  });

  it("scrolls to the last record", async () => {
    await driver.executeScript(
      "const v = document.querySelector('.ag-body-viewport'); v.scrollTop = v.scrollHeight;",
    );
    await driver.wait(
      async () => (await renderedRows(driver)).some((r) => r._row === "1,000,000" && r.rec === "1,000,000"),
      T,
      "last record",
    );
    assert.match(await status(driver), /–1,000,000 of 1,000,000/);
    // Rows in the page are not always on screen: WebKit paints nothing far down a very tall layer.
    await driver.wait(
      async () => (await inkPixels(driver, ".ag-body-viewport")) > 500,
      T,
      "last rows painted",
    );
  });

  it("lets go of the rows of blocks it scrolled past", async () => {
    // The rows drawn at the end of the table, reached through their rows' own elements; the grid
    // keeps 12 blocks, so after 15 more have been drawn nothing of the page should hold them.
    const watched = await driver.executeScript(`
      window.__released = 0;
      const gone = new FinalizationRegistry(() => window.__released++);
      let n = 0;
      for (const el of document.querySelectorAll('.ag-center-cols-container .ag-row')) {
        const own = Object.values(el).find((v) => v && typeof v === 'object' && 'renderedRow' in v);
        const data = own?.renderedRow?.rowNode?.data;
        if (data) { gone.register(data); n++; }
      }
      window.__watching = gone;
      return n;`);
    assert.ok(watched > 10, `rows watched: ${watched}`);
    for (let b = 0; b < 15; b++) {
      await driver.executeAsyncScript(
        `const done = arguments[0];
         const v = document.querySelector('.ag-body-viewport');
         const first = () => document.querySelector('.ag-center-cols-container .ag-row')?.getAttribute('row-index');
         const before = first();
         v.scrollTop -= 100 * 28 * 2;
         const t0 = performance.now();
         const wait = () => ((first() !== before && !document.querySelector('.ag-row-loading')) || performance.now() - t0 > 10000)
           ? done() : setTimeout(wait, 10);
         setTimeout(wait, 10);`,
      );
    }
    const released = async () => {
      await collectOldObjects(driver);
      return driver.executeScript("return window.__released");
    };
    await driver
      .wait(async () => (await released()) >= watched, T, "rows released")
      .catch(async (e) =>
        assert.fail(
          `${await driver.executeScript("return window.__released")} of ${watched} rows released: ${e.message}`,
        ),
      );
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
      query_model: {
        offset: 0,
        limit: 1,
        sort: [{ field: "amount", direction: "asc" }],
        search: null,
        filter_group: null,
        columns: null,
      },
      op_id: "grid-test-sort",
    });
    assert.equal(reply.ok, true, JSON.stringify(reply));
    const first = reply.value.rows[0];
    const firstAmount = Array.isArray(first) ? first[2] : first.amount;
    await driver.wait(
      async () => (await renderedRows(driver))[0]?.amount === Number(firstAmount).toFixed(2),
      T,
      "sorted first row",
    );

    await driver.navigate().refresh();
    await driver.wait(
      async () => (await status(driver)).includes("sorted by Amount ↑"),
      T,
      "sort after reload",
    );
    await driver.wait(
      async () => (await renderedRows(driver))[0]?.amount === Number(firstAmount).toFixed(2),
      T,
      "sorted after reload",
    );
  });

  it("narrows the rows by a header set filter to the count the back end gives", async () => {
    await clearView(driver);
    await driver.wait(async () => (await total(driver)) === ROWS, T, "full table");
    const filterIcon = await driver.findElement(
      By.css(".ag-header-cell[col-id=vendor] .ag-header-cell-filter-button"),
    );
    await driver.executeScript("arguments[0].click()", filterIcon);
    const list = await driver.wait(
      until.elementLocated(By.css("[data-testid=set-filter] .set-item")),
      T,
      "set filter values",
    );
    assert.ok(list);
    // Untick V1 and the blanks: every row but those remains.
    const tick = async (text) => {
      const item = await driver.wait(
        until.elementLocated(By.xpath(`//*[@data-testid='set-filter']//label[${xpathText(text)}]/input`)),
        T,
        `value ${text}`,
      );
      await item.click();
    };
    await tick("V1");
    await tick("(Blanks)");
    let expected = 0;
    for (let i = 1; i <= ROWS; i++) if (vendor(i) !== "" && vendor(i) !== "V1") expected++;
    await driver.wait(async () => (await total(driver)) === expected, T, `set filter total ${expected}`);
    const reply = await backendCount(driver, table, {
      logic: "and",
      conditions: [
        { column: "vendor", operator: "notIn", values: ["V1"] },
        { column: "vendor", operator: "isNotNull" },
      ],
    });
    assert.equal(reply, expected);
    assert.match(await status(driver), / · 2 filters/);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  it("adds a filter-builder condition that combines with the header filter", async () => {
    await clickButton(driver, "Filter", "", "starts-with(normalize-space(),'Filter')");
    const pop = await driver.wait(until.elementLocated(By.css(".popover")), T);
    await clickButton(driver, "Condition", "//*[contains(@class,'popover')]");
    const line = await pop.findElement(By.css("[data-testid=condition]"));
    await setField(driver, await line.findElement(By.css("select[aria-label=Column]")), "amount");
    await setField(driver, await line.findElement(By.css("select[aria-label=Operator]")), "gt");
    await setField(driver, await line.findElement(By.css("input[aria-label=Value]")), "99.9");
    assert.match(
      await pop.getText(),
      /2 column-header filter\(s\) are also active and combine with these using AND\./,
    );
    await clickButton(driver, "Apply", "//*[contains(@class,'popover')]");
    let expected = 0;
    for (let i = 1; i <= ROWS; i++)
      if (vendor(i) !== "" && vendor(i) !== "V1" && amount(i) > 99.9) expected++;
    await driver.wait(async () => (await total(driver)) === expected, T, `filtered total ${expected}`);
    const reply = await backendCount(driver, table, {
      logic: "and",
      conditions: [
        { logic: "and", conditions: [{ column: "amount", operator: "gt", value: 99.9 }] },
        {
          logic: "and",
          conditions: [
            { column: "vendor", operator: "notIn", values: ["V1"] },
            { column: "vendor", operator: "isNotNull" },
          ],
        },
      ],
    });
    assert.equal(reply, expected);
    table.filtered = expected;
  });

  it("exports the filtered view to csv and xlsx, and leaves no file when a large export is cancelled", async () => {
    const exportTo = async (format, scope) => {
      const path = join(files, `out-${format}-${scope}.${format}`);
      await driver.executeScript(
        `document.querySelector('[aria-label="Context panel"] [role=tab][title=Operations]')?.click()`,
      );
      await clickButton(
        driver,
        "Export",
        "",
        "contains(@class,'op-entry') and span[normalize-space()='Export']",
      );
      const d = await driver.wait(
        until.elementLocated(By.css("[role=dialog] [data-testid=export-form]")),
        T,
        "export dialog",
      );
      await setField(driver, await d.findElement(By.xpath(".//label[span='Format']//select")), format);
      await (await d.findElement(By.css(`input[name=scope][value=${scope}]`))).click();
      await clickButton(driver, "Export…", "//*[@role='dialog']");
      answerFileChooser("Export ledger", path);
      return path;
    };
    const csv = await exportTo("csv", "filtered");
    const done = await driver.wait(
      until.elementLocated(By.css("[data-testid=export-done]")),
      60000,
      "csv export",
    );
    assert.match(await done.getText(), new RegExp(`Exported ${table.filtered.toLocaleString("en-GB")} rows`));
    // The file starts with a byte order mark, for Excel.
    const lines = readFileSync(csv, "utf8")
      .replace(/^\uFEFF/, "")
      .trimEnd()
      .split(/\r?\n/);
    assert.equal(lines[0], "Rec,Vendor,Amount");
    assert.equal(lines.length - 1, table.filtered);
    assert.ok(
      lines.slice(1).every((l) => Number(l.split(",")[2]) > 99.9 && !/,V1,|,,/.test(l)),
      "a row outside the view",
    );
    await clickButton(driver, "Close", "//*[@role='dialog']");

    const xlsx = await exportTo("xlsx", "filtered");
    await driver.wait(until.elementLocated(By.css("[data-testid=export-done]")), 60000, "xlsx export");
    const read = spawnSync(
      "/usr/bin/python3",
      [
        "-c",
        `import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1], read_only=True).active; rows=list(ws.iter_rows(values_only=True)); print(len(rows)-1, all(r[2] > 99.9 for r in rows[1:]))`,
        xlsx,
      ],
      { encoding: "utf8" },
    );
    assert.equal(read.stdout.trim(), `${table.filtered} True`, read.stderr);
    await clickButton(driver, "Close", "//*[@role='dialog']");

    const big = await exportTo("xlsx", "all");
    await driver.wait(until.elementLocated(By.css("[data-testid=export-run]")), T, "running export");
    await clickButton(driver, "Cancel", "//*[@role='dialog']");
    const end = await driver.wait(until.elementLocated(By.css("[data-testid=export-done]")), T);
    assert.match(await end.getText(), /Cancelled/);
    await driver.sleep(1500);
    assert.equal(existsSync(big), false, "a cancelled export left its file");
    await clickButton(driver, "Close", "//*[@role='dialog']");
  });

  it("saves a previewed session result as a table that then shows in the tree", async () => {
    const ran = await call(driver, "run_command", {
      ...table.scope,
      table: table.id,
      text: "EXTRACT IF amount > 99.99",
      current_row: null,
      op_id: null,
    });
    assert.equal(ran.ok, true, JSON.stringify(ran));
    const results = await call(driver, "list_results", table.scope);
    const result = results.value.at(-1);
    let expected = 0;
    for (let i = 1; i <= ROWS; i++) if (amount(i) > 99.99) expected++;
    assert.equal(result.row_count, expected);
    const resultTableId = `${table.scope.workspace_id}/${table.scope.folder_id}/${result.table}`;
    await driver.executeScript(
      `sessionStorage.setItem("wyl:previews", JSON.stringify({ state: { previews: { prv_e2etest0001: arguments[0] } }, version: 1 }));`,
      {
        title: "Top amounts",
        resultTableId,
        tessraCommand: "EXTRACT IF amount > 99.99",
        createdAt: new Date().toISOString(),
      },
    );
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent("preview:prv_e2etest0001")}`);
    await driver.wait(async () => (await total(driver)) === expected, T, "preview rows");
    await clickButton(driver, "Save as table");
    const d = await driver.wait(
      until.elementLocated(By.xpath("//*[@role='dialog'][.//h2[normalize-space()='Save as table']]")),
      T,
    );
    await setField(driver, await d.findElement(By.css("input")), "top_amounts");
    await clickButton(driver, "Save", "//*[@role='dialog']");
    await driver.wait(
      async () => (await driver.findElements(By.css("[data-testid=preview-tab]"))).length === 0,
      T,
      "preview closed",
    );
    await driver.wait(
      until.elementLocated(
        By.xpath(
          `//*[@role='tab' and @aria-selected='true']//*[contains(@class,'doc-tab-title') and ${xpathText("Top Amounts")}]`,
        ),
      ),
      T,
      "the saved table's tab",
    );
    const infos = await call(driver, "list_table_infos", table.scope);
    assert.equal(infos.value.find((t) => t.name === "top_amounts")?.row_count, expected);
    // The tree lists it under the folder's tables.
    const treeRow = (label) =>
      driver.wait(
        until.elementLocated(
          By.xpath(`//*[@role='treeitem'][.//*[contains(@class,'tree-label') and ${xpathText(label)}]]`),
        ),
        T,
        `tree row ${label}`,
      );
    for (const label of ["Ledger", "Tables"]) {
      const r = await treeRow(label);
      if ((await r.getAttribute("aria-expanded")) === "false") await r.click();
    }
    await treeRow("Top Amounts");
  });

  it("copies a cell's value and its row from the cell menu", async () => {
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent(table.key)}`);
    await driver.wait(async () => /of /.test(await status(driver)), T, "grid loaded");
    await clearView(driver);
    await driver.wait(async () => (await total(driver)) === ROWS, T, "full table");
    await driver.wait(async () => (await renderedRows(driver))[1]?.vendor === "V2", T, "second row");
    // What reaches the clipboard is kept aside as well, since the window offers no way to read it back.
    await driver.executeScript(
      `const write = navigator.clipboard.writeText.bind(navigator.clipboard);
       window.__copied = [];
       navigator.clipboard.writeText = (text) => { window.__copied.push(text); return write(text); };`,
    );
    const copyFromMenu = async (item) => {
      // The window's driver opens WebKit's own menu on a right click; the page sees the same event.
      await driver.executeScript(
        `const cell = document.querySelector(".ag-center-cols-container .ag-row[row-index='1'] [col-id=vendor]");
         const box = cell.getBoundingClientRect();
         cell.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: box.x + 5, clientY: box.y + 5 }));`,
      );
      await clickButton(driver, item, "//*[contains(@class,'grid-menu')]");
      await driver.wait(
        async () => (await driver.findElements(By.css(".grid-menu"))).length === 0,
        T,
        "menu closed",
      );
    };
    await copyFromMenu("Copy value");
    await copyFromMenu("Copy row as CSV");
    await copyFromMenu("Copy row as JSON");
    const copied = await driver.wait(
      async () => {
        const c = await driver.executeScript("return window.__copied");
        return c.length === 3 && c;
      },
      T,
      "three copies",
    );
    assert.deepEqual(copied.slice(0, 2), ["V2", `Rec,Vendor,Amount\n2,V2,${amount(2)}`]);
    assert.deepEqual(JSON.parse(copied[2]), { rec: 2, vendor: "V2", amount: amount(2) });
  });

  it("keeps a resized and a moved column across a reload", async () => {
    const width = (id) =>
      driver.executeScript(
        `return document.querySelector('.ag-header-cell[col-id=${id}]').getBoundingClientRect().width`,
      );
    const order = () =>
      driver.executeScript(
        "return [...document.querySelectorAll('.ag-header-viewport .ag-header-cell[col-id]')].sort((a, b) => a.getBoundingClientRect().x - b.getBoundingClientRect().x).map((h) => h.getAttribute('col-id')).filter((id) => !id.startsWith('ag-'))",
      );
    assert.deepEqual(await order(), ["rec", "vendor", "amount"]);
    const before = await width("amount");
    const handle = await driver.findElement(By.css(".ag-header-cell[col-id=amount] .ag-header-cell-resize"));
    await driver
      .actions()
      .move({ origin: handle })
      .press()
      .move({ x: 30, y: 0, origin: Origin.POINTER })
      .move({ x: 30, y: 0, origin: Origin.POINTER })
      .release()
      .perform();
    await driver.wait(
      async () => Math.abs((await width("amount")) - (before + 60)) <= 2,
      T,
      "resized column",
    );
    // Vendor dragged by its header to the right of Amount, in small steps as a hand would.
    await driver.executeAsyncScript(
      `const done = arguments[0];
       const label = document.querySelector(".ag-header-cell[col-id=vendor] .ag-header-cell-label");
       const from = label.getBoundingClientRect();
       const to = document.querySelector(".ag-header-cell[col-id=amount]").getBoundingClientRect();
       const y = from.y + from.height / 2;
       const at = (type, x, target = document) =>
         target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: type === "mouseup" ? 0 : 1, clientX: x, clientY: y }));
       at("mousedown", from.x + 10, label);
       const end = to.right + 10;
       let x = from.x + 10;
       const step = () => {
         x = Math.min(end, x + 15);
         at("mousemove", x);
         if (x < end) return setTimeout(step, 16);
         setTimeout(() => { at("mouseup", x); done(); }, 50);
       };
       setTimeout(step, 16);`,
    );
    await driver.wait(
      async () => JSON.stringify(await order()) === JSON.stringify(["rec", "amount", "vendor"]),
      T,
      "moved column",
    );

    await driver.navigate().refresh();
    await driver.wait(async () => /of /.test(await status(driver)), T, "grid after reload");
    assert.deepEqual(await order(), ["rec", "amount", "vendor"]);
    assert.ok(
      Math.abs((await width("amount")) - (before + 60)) <= 2,
      `width after reload ${await width("amount")}`,
    );
  });

  it("refreshes the grid after a column's type is changed", async () => {
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent(table.key)}`);
    await driver.wait(async () => /of /.test(await status(driver)), T, "grid loaded");
    await clearView(driver);
    await driver.wait(async () => (await total(driver)) === ROWS, T, "full table");
    await driver.wait(async () => (await renderedRows(driver))[7]?.vendor === "V8", T);
    await clickButton(driver, "Details", "//*[@aria-label='Table sections']");
    const type = await driver.wait(until.elementLocated(By.css("select[aria-label='Type of Vendor']")), T);
    await setField(driver, type, "integer");
    const check = await driver.wait(until.elementLocated(By.css("[data-testid=retype-check]")), T);
    await driver.wait(
      async () => /values can't become whole number and will be blank/.test(await check.getText()),
      60000,
      "check result",
    );
    const blanked = Number(/([\d,]+) values can't/.exec(await check.getText())[1].replace(/,/g, ""));
    let nonBlank = 0;
    for (let i = 1; i <= ROWS; i++) if (vendor(i) !== "") nonBlank++;
    assert.equal(blanked, nonBlank);
    await clickButton(driver, "Change Vendor to Whole number");
    await driver.wait(
      async () => (await driver.findElements(By.css("[data-testid=retype-check]"))).length === 0,
      60000,
      "change applied",
    );
    await clickButton(driver, "Data", "//*[@aria-label='Table sections']");
    await driver.wait(
      async () => (await renderedRows(driver))[7]?.vendor === "∅",
      T,
      "the grid shows the new type",
    );
  });
});
