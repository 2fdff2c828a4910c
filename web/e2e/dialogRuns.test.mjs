// One operation of each family, filled in and run as a person does, its result counted against a
// hand count on a small table; and what the dialogs and result tabs say about what they ran.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { answerFileChooser, openTab, windowSession } from "./support.mjs";
import {
  chooseOption,
  clickAt,
  clickButton,
  DIALOG,
  dialogText,
  field,
  find,
  newestResult,
  openOperation,
  pickerBox,
  pickerButton,
  picture,
  pressEscape,
  sleep,
  T,
  typeInto,
  windowSize,
  xpathText,
} from "./dialogSupport.mjs";

// Twelve invoices: Amount rises by 10.25 from 100; Posted runs 1 to 12 January 2025.
const INVOICES = Array.from({ length: 12 }, (_, i) => ({
  Invoice: `INV-${String(i + 1).padStart(4, "0")}`,
  Region: ["North", "South"][i % 2],
  Amount: 100 + i * 10.25,
  Posted: `2025-01-${String(i + 1).padStart(2, "0")}`,
}));
// Payments of INV-0001, INV-0002 and of an invoice that does not exist.
const PAYMENTS = [
  { Invoice: "INV-0001", Paid: 100 },
  { Invoice: "INV-0002", Paid: 110.25 },
  { Invoice: "INV-0099", Paid: 5 },
];
// References in pairs swapped: 2, 1, 4, 3, ... 30, 29; each second one is lower than the one before.
const REFS = Array.from({ length: 30 }, (_, i) => ({ Ref: i % 2 === 0 ? i + 2 : i }));
const BREAKS = 15;
// References in order, their dates in pairs swapped the same way: 2, 1, 4, 3, ... January 2025.
const DATED = Array.from({ length: 30 }, (_, i) => ({
  Ref: i + 1,
  Posted: `2025-01-${String(i % 2 === 0 ? i + 2 : i).padStart(2, "0")}`,
}));

/** The rows of a page as objects by column name. */
const records = (page) =>
  page.rows.map((r) => Object.fromEntries(page.columns.map((c, i) => [c.name ?? c, r[i]])));

/** The header texts of the result tab's grid (or, with "", the tab's in view), left to right as drawn. */
const gridHeaders = (driver, tab = "[data-testid=preview-tab]") =>
  driver.executeScript(
    `return [...document.querySelectorAll('${tab} .ag-header-cell')]
       .sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left)
       .map((h) => h.textContent.trim())
       .filter((t) => t !== '')`,
  );

/** The texts a column of the result tab's grid draws, top to bottom. */
const gridColumn = (driver, name) =>
  driver.executeScript(
    `return [...document.querySelectorAll('[data-testid=preview-tab] .ag-center-cols-container .ag-row')]
       .sort((a, b) => Number(a.getAttribute('row-index')) - Number(b.getAttribute('row-index')))
       .map((r) => r.querySelector('.ag-cell[col-id="' + CSS.escape(arguments[0]) + '"]')?.textContent.trim())`,
    name,
  );

/** Waits until the result tab's grid has drawn its `rows` rows. */
async function gridShows(driver, rows) {
  await driver.wait(
    async () =>
      (
        await driver.executeScript(
          "return document.querySelector('[data-testid=preview-tab] [data-testid=grid-status]')?.textContent ?? ''",
        )
      ).startsWith(`Showing 1–${rows} of ${rows}`),
    T,
    "the result's rows drawn",
  );
}

/**
 * Exports the result in view to a CSV file from the operations list, with its headers as `mode`
 * ("Display labels" or "Field names") names them, and answers the file's lines.
 */
async function exportCsv(driver, folder, name, mode) {
  const path = join(folder, `${`${name} ${mode}`.replace(/\W+/g, "-")}.csv`);
  // Export is the list's last entry, under the notice of the command sent: it is looked up by name.
  const search = await find(driver, "//input[@aria-label='Search operations']");
  await typeInto(driver, search, "Export");
  await clickAt(
    driver,
    await find(
      driver,
      `//button[contains(@class,'op-entry')][.//*[contains(@class,'op-label') and ${xpathText("Export")}]]`,
    ),
    "Export entry",
  );
  const form = "//*[@data-testid='export-form']";
  await chooseOption(
    driver,
    await find(driver, `${form}//label[span[${xpathText("Column headers")}]]//select`),
    mode,
  );
  await clickButton(driver, "Export…", "//*[@role='dialog']");
  answerFileChooser(`Export ${name}`, path);
  await find(driver, "//*[@data-testid='export-done']", "export done");
  await clickButton(driver, "Close", "//*[@role='dialog']");
  await typeInto(driver, search, "");
  return readFileSync(path, "utf8")
    .replace(/^\uFEFF/, "")
    .trimEnd()
    .split(/\r?\n/);
}

const previewRows = (driver) =>
  driver.executeScript("return document.querySelector('[data-testid=preview-rows]')?.textContent ?? ''");

describe("operation runs", () => {
  const session = windowSession("tessra-dialog-runs-", {
    tables: [
      {
        name: "invoices",
        columns: [
          { name: "Invoice", kind: "text" },
          { name: "Region", kind: "text" },
          { name: "Amount", kind: "currency" },
          { name: "Posted", kind: "date" },
        ],
        rows: INVOICES,
      },
      {
        name: "payments",
        columns: [
          { name: "Invoice", kind: "text" },
          { name: "Paid", kind: "currency" },
        ],
        rows: PAYMENTS,
      },
      { name: "refs", columns: [{ name: "Ref", kind: "integer" }], rows: REFS },
      {
        name: "dated",
        columns: [
          { name: "Ref", kind: "integer" },
          { name: "Posted", kind: "date" },
        ],
        rows: DATED,
      },
    ],
  });
  let driver;
  let scope;
  let invoices;
  let refs;
  let dated;

  before(async () => {
    ({ driver, scope } = session);
    ({ invoices, refs, dated } = session.tables);
    await windowSize(driver, 1280, 800);
  });

  const open = (table) => openTab(driver, table);

  it("runs a Query with chosen columns and a LIMIT, names its result as its tab does, and keeps the tab's header on one line", async () => {
    await open(invoices);
    await openOperation(driver, "Query");
    await clickAt(driver, await pickerButton(driver, "SELECT columns"), "SELECT columns");
    await clickButton(driver, "Select none");
    for (const name of ["Invoice", "Amount"]) await clickAt(driver, await pickerBox(driver, name), name);
    await pressEscape(driver);
    await typeInto(driver, await field(driver, "LIMIT (optional)"), "5");
    await clickButton(driver, "Run");
    // The notice shows the two lines of the command on two lines.
    const notice = await find(driver, "//*[contains(@class,'toast-command')]", "command notice");
    // Two lines of text are at least twice the font's size high.
    const lines = await driver.executeScript(
      "const el = arguments[0]; return el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).fontSize)",
      notice,
    );
    assert.match(
      await driver.executeScript("return arguments[0].textContent", notice),
      /^OPEN "invoices"\nLIST FIELDS Invoice Amount FIRST 5$/,
    );
    assert.ok(lines >= 2, `${lines} lines`);
    const result = await newestResult(driver, scope);
    assert.equal(result.page.total_count, 5);
    assert.deepEqual(
      records(result.page).map((r) => r.Invoice),
      INVOICES.slice(0, 5).map((r) => r.Invoice),
    );
    await driver.wait(async () => (await previewRows(driver)) === "5 rows", T, "result tab");
    await picture(driver, "query-result");
    // "Save as table" stays on the header's line.
    const [badge, save] = await driver.executeScript(
      `const line = document.querySelector('[data-testid=preview-tab] .table-title-line');
       const save = [...line.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save as table');
       return [line.querySelector('.badge'), save].map((e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, right: r.right }; });`,
    );
    assert.ok(
      save.top < badge.bottom && badge.top < save.bottom,
      `one line: ${JSON.stringify([badge, save])}`,
    );
    const width = await driver.executeScript("return innerWidth");
    assert.ok(save.right <= width, "Save as table is drawn whole");
    // The result is named as its tab names it, in the panel and in the next dialog.
    await driver.wait(
      async () =>
        (await driver.findElement(By.css(".panel-content")).getText()).includes("Input: Query result"),
      T,
      "panel input",
    );
    await openOperation(driver, "Statistics");
    assert.match(await dialogText(driver), /Input: Query result \(5 rows\)/);
    await pressEscape(driver);
  });

  it("describes Age's buckets as AGE names them and lists every record in its bucket", async () => {
    await open(invoices);
    await openOperation(driver, "Age");
    const hint = await find(driver, `${DIALOG}//*[starts-with(normalize-space(),'Buckets: ')]`);
    assert.equal(
      await hint.getText(),
      "Buckets: FUTURE_DATED · 0-29 days · 30-59 days · 60-89 days · 90+ days",
    );
    await typeInto(driver, await field(driver, "Interval boundaries (days)"), "30, 400, 800");
    await clickAt(driver, await find(driver, `${DIALOG}//h2`), "title");
    await driver.wait(
      async () =>
        (await hint.getText()) ===
        "Buckets: FUTURE_DATED · 0-29 days · 30-399 days · 400-799 days · 800+ days",
      T,
      "buckets follow the boundaries",
    );
    await picture(driver, "age");
    await clickButton(driver, "Run");
    const result = await newestResult(driver, scope);
    // Every record, aged to today (the form's cutoff) and bucketed by hand.
    const today = Date.parse(new Date().toISOString().slice(0, 10));
    const bucket = (days) =>
      days < 0
        ? "FUTURE_DATED"
        : days < 30
          ? "0-29 days"
          : days < 400
            ? "30-399 days"
            : days < 800
              ? "400-799 days"
              : "800+ days";
    const got = records(result.page);
    assert.equal(got.length, INVOICES.length);
    for (const [i, r] of got.entries()) {
      const days = Math.round((today - Date.parse(INVOICES[i].Posted)) / 86400000);
      assert.equal(Number(r.age_days), days);
      assert.equal(r.age_bucket, bucket(days));
    }
  });

  it("reads Stratify's range at the column's scale and counts each band", async () => {
    await open(invoices);
    await openOperation(driver, "Stratify");
    const max = await field(driver, "Max (optional)");
    await driver.wait(
      async () => (await max.getAttribute("placeholder")) === "Column max: 212.75",
      T,
      "range from the profile",
    );
    assert.equal(
      await (await field(driver, "Min (optional)")).getAttribute("placeholder"),
      "Column min: 100.00",
    );
    await typeInto(driver, await field(driver, "Number of bands"), "4");
    // The form says which rows STRATIFY gives: the bands and the two rows outside Min and Max.
    await driver.wait(
      async () =>
        /One row per band from Stratum 0 to Stratum 3,.*Stratum -1 counts the values below Min and Stratum 4 those above Max\./.test(
          await dialogText(driver),
        ),
      T,
      "what STRATIFY returns",
    );
    await picture(driver, "stratify-form");
    await clickButton(driver, "Run");
    const result = await newestResult(driver, scope);
    assert.match(result.command, /STRATIFY ON Amount MINIMUM 100 MAXIMUM 212\.75 INTERVALS 4/);
    // Bands of 28.1875 from 100: 100–128.19 holds 100, 110.25, 120.5; and so on; 212.75 closes the last.
    const width = (212.75 - 100) / 4;
    const want = [0, 0, 0, 0];
    for (const r of INVOICES) want[Math.min(3, Math.floor((r.Amount - 100) / width))] += 1;
    const got = records(result.page);
    assert.deepEqual(
      got.map((r) => [Number(r.STRATUM), Number(r.COUNT)]),
      [[-1, 0], ...want.map((n, i) => [i, n]), [4, 0]],
    );
    // The result tab heads the strata as the other results head theirs, and shows the bounds at the
    // money scale of Amount, as the sums are.
    await gridShows(driver, 6);
    assert.deepEqual(await gridHeaders(driver), [
      "#",
      "Stratum",
      "Lower Bound",
      "Upper Bound",
      "Count",
      "Amount Sum",
    ]);
    assert.deepEqual(await gridColumn(driver, "LOWER_BOUND"), [
      "∅",
      "100.00",
      "128.19",
      "156.38",
      "184.56",
      "212.75",
    ]);
    assert.deepEqual(await gridColumn(driver, "Amount_SUM"), [
      "0.00",
      "330.75",
      "423.00",
      "515.25",
      "607.50",
      "0.00",
    ]);
    await picture(driver, "stratify-result");

    // The words head the grid's columns only: kept as a table, the strata keep the names STRATIFY gave
    // them, which an export by field names writes and the next command reads; the values stay the
    // engine's.
    await clickButton(driver, "Save as table", "//*[@data-testid='preview-tab']");
    const save = "//*[@role='dialog'][.//h2[normalize-space()='Save as table']]";
    await typeInto(driver, await find(driver, `${save}//input`), "strata");
    await clickButton(driver, "Save", save);
    await driver.wait(
      async () => (await gridHeaders(driver, ""))[1] === "Stratum",
      T,
      "the saved table's tab",
    );
    assert.deepEqual(await gridHeaders(driver, ""), [
      "#",
      "Stratum",
      "Lower Bound",
      "Upper Bound",
      "Count",
      "Amount Sum",
    ]);
    await picture(driver, "strata-table");
    for (const [mode, header] of [
      ["Display labels", "Stratum,Lower Bound,Upper Bound,Count,Amount Sum"],
      ["Field names", "STRATUM,LOWER_BOUND,UPPER_BOUND,COUNT,Amount_SUM"],
    ]) {
      const lines = await exportCsv(driver, session.files(), "strata", mode);
      assert.equal(lines[0], header, mode);
      const cells = lines.slice(1).map((l) => l.split(","));
      assert.deepEqual(
        cells.map((c) => Number(c[0])),
        [-1, 0, 1, 2, 3, 4],
        mode,
      );
      // The file holds the bound as computed; the grid shows it at the money scale, 128.19.
      assert.equal(Number(cells[2][1]), 100 + width, mode);
    }
    await openOperation(driver, "Query");
    await clickAt(driver, await pickerButton(driver, "SELECT columns"), "SELECT columns");
    await clickButton(driver, "Select none");
    for (const label of ["Lower Bound", "Count"])
      await clickAt(driver, await pickerBox(driver, label), label);
    await pressEscape(driver);
    await clickButton(driver, "Run");
    const listed = await newestResult(driver, scope);
    assert.match(listed.command, /^LIST FIELDS LOWER_BOUND \[COUNT\]$/);
    assert.deepEqual(
      records(listed.page).map((r) => [r.LOWER_BOUND === null, Number(r.COUNT)]),
      [[true, 0], ...want.map((n) => [false, n]), [false, 0]],
    );
  });

  it("shows a loan's months and rate as numbers and its money at two decimals", async () => {
    await open(invoices);
    await openOperation(driver, "Compute", "Compute interest");
    // Principal comes from Amount; the rate and the term are values.
    for (const [label, value] of [
      ["Annual rate (%)", "12"],
      ["Term", "12"],
    ]) {
      await typeInto(
        driver,
        await find(driver, `${DIALOG}//input[@aria-label=${JSON.stringify(label)}]`),
        value,
      );
    }
    await clickButton(driver, "Run");
    const result = await newestResult(driver, scope);
    assert.match(result.command, /COMPUTE PRINCIPAL \[?Amount\]? RATE 12 TERM 12 UNIT MONTHS/);
    await gridShows(driver, 12);
    assert.deepEqual((await gridColumn(driver, "Months")).slice(0, 2), ["12", "12"]);
    assert.deepEqual((await gridColumn(driver, "Rate %")).slice(0, 2), ["12", "12"]);
    // 100 over 12 months at 12 %: 1 of interest a month on top of 8.33.
    assert.deepEqual((await gridColumn(driver, "Principal")).slice(0, 1), ["100.00"]);
    assert.deepEqual((await gridColumn(driver, "Straight Installment")).slice(0, 1), ["9.33"]);
    await gridShows(driver, 12);
    await picture(driver, "compute-result");
  });

  // SEQUENCE on the swapped references lists the lower of each pair; in reference order, the dates
  // that go back are those of the even references.
  const CAPPED = [
    ["Sequence", () => refs, /SEQUENCE ON Ref ERRORLIMIT 20/, (i) => 2 * i + 1],
    ["Suspicious Date Order", () => dated, /SEQUENCE ON Posted ORDER Ref ERRORLIMIT 20/, (i) => 2 * i + 2],
  ];
  for (const [operation, table, command, ref] of CAPPED)
    it(`offers ${operation}'s error limit and says when a list stopped at it`, async () => {
      await open(table());
      await openOperation(driver, operation);
      await clickButton(driver, "Run");
      await newestResult(driver, scope);
      await driver.wait(
        async () => (await previewRows(driver)) === "first 10 exceptions; the limit was reached",
        T,
        "capped list",
      );
      await picture(driver, `${operation.replace(/\W+/g, "-").toLowerCase()}-capped`);
      await open(table());
      await openOperation(driver, operation);
      await typeInto(driver, await field(driver, "Error limit (ERRORLIMIT)"), "20");
      await clickButton(driver, "Run");
      const result = await newestResult(driver, scope);
      assert.match(result.command, command);
      assert.equal(result.page.total_count, BREAKS);
      assert.deepEqual(
        records(result.page).map((r) => Number(r.Ref)),
        Array.from({ length: BREAKS }, (_, i) => ref(i)),
      );
      await driver.wait(async () => (await previewRows(driver)) === `${BREAKS} rows`, T, "whole list");
    });

  it("compares two tables: matched, only in A and only in B in one result", async () => {
    await open(invoices);
    await openOperation(driver, "Compare");
    await chooseOption(
      driver,
      await find(driver, `${DIALOG}//select[@aria-label='Dataset B']`),
      "payments (3 rows)",
    );
    await clickButton(driver, "Matching column");
    await clickButton(driver, "Run");
    const result = await newestResult(driver, scope);
    // INV-0001 and INV-0002 are in both, ten invoices only in A, INV-0099 only in B.
    assert.equal(result.page.total_count, 2 + 10 + 1);
  });

  for (const [width, height] of [
    [1280, 800],
    [1600, 1000],
  ])
    it(`shows Stratified sampling as not available, and Age's buckets, at ${width}×${height}`, async () => {
      await windowSize(driver, width, height);
      await open(invoices);
      await openOperation(driver, "Age");
      assert.equal(
        await (await find(driver, `${DIALOG}//*[starts-with(normalize-space(),'Buckets: ')]`)).getText(),
        "Buckets: FUTURE_DATED · 0-29 days · 30-59 days · 60-89 days · 90+ days",
      );
      await picture(driver, "age-form");
      await pressEscape(driver);
      await openOperation(driver, "Sample");
      const card = await find(driver, `${DIALOG}//button[@role='radio'][.//*[${xpathText("Stratified")}]]`);
      assert.equal(await card.isEnabled(), false);
      assert.match(await card.getText(), /Pending backend integration — not available yet\./);
      const random = await find(driver, `${DIALOG}//button[@role='radio'][.//*[${xpathText("Random")}]]`);
      await driver.actions({ async: true }).move({ origin: card }).press().release().perform();
      await sleep(200);
      assert.equal(await random.getAttribute("aria-checked"), "true", "the method stays Random");
      await picture(driver, "sample-stratified");
      await pressEscape(driver);
    });
});
