// The pivot builder in the real window: fields carried into the areas with the keyboard give the same
// figures as the PIVOT command typed into the raw runner, and both match a hand count.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { By, Key, until } from "selenium-webdriver";
import { origin, windowSession } from "./support.mjs";

const T = 20000;
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

const ROWS = [
  { Region: "North", "Loan Type": "Car", Amount: 100 },
  { Region: "North", "Loan Type": "Car", Amount: 250 },
  { Region: "North", "Loan Type": "Home", Amount: 1000 },
  { Region: "South", "Loan Type": "Car", Amount: 40 },
  { Region: "South", "Loan Type": "Home", Amount: 700 },
  { Region: "South", "Loan Type": "Home", Amount: 5 },
  { Region: "East", "Loan Type": "Home", Amount: 60 },
];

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

async function button(driver, text, scope = "") {
  const b = await driver.wait(
    until.elementLocated(By.xpath(`${scope}//button[${xpathText(text)}]`)),
    T,
    `button ${text}`,
  );
  await driver.wait(until.elementIsEnabled(b), T, `button ${text} enabled`);
  return b;
}

/** Clicks the element the XPath finds, finding it again when a re-render replaced it. */
async function press(driver, xpath) {
  await driver.wait(
    async () => {
      try {
        const el = await driver.findElement(By.xpath(xpath));
        if (!(await el.isEnabled())) return false;
        await el.click();
        return true;
      } catch (e) {
        if (e.name === "StaleElementReferenceError" || e.name === "NoSuchElementError") return false;
        throw e;
      }
    },
    T,
    `press ${xpath}`,
  );
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Picks a field up by its drag handle, carries it `steps` drop areas to the right and drops it. */
async function keyboardDrag(driver, label, steps) {
  const handle = `//*[@data-testid='pivot-fields']//button[@aria-label=${JSON.stringify(`Drag ${label}`)}]`;
  await driver.wait(
    () =>
      driver.executeScript(
        "const h = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue; h?.focus(); return !!h && document.activeElement === h;",
        handle,
      ),
    T,
    `focus ${label}`,
  );
  const press = async (key) => {
    await driver.actions().sendKeys(key).perform();
    await sleep(250);
  };
  await press(Key.SPACE);
  for (let i = 0; i < steps; i++) await press(Key.ARROW_RIGHT);
  await press(Key.SPACE);
}

// Inactive tabs stay in the page, hidden: only the shown one counts.
const SHOWN = `const shown = (css) => [...document.querySelectorAll(css)].find((e) => e.offsetParent !== null);`;
const textOf = (driver, css) =>
  driver.executeScript(`${SHOWN} return shown(arguments[0])?.textContent ?? null`, css);

const areaFields = (driver, area) =>
  driver.executeScript(
    `return [...document.querySelectorAll('[data-area="${area}"] [data-field]')].map((e) => e.getAttribute('data-field'));`,
  );

// The preview grid's rows as {column id: text}, in row order.
const renderedRows = (driver) =>
  driver.executeScript(`
    const rows = new Map();
    const tab = [...document.querySelectorAll('[data-testid=preview-tab]')].find((e) => e.offsetParent !== null);
    for (const cell of tab ? tab.querySelectorAll('.ag-row [col-id]') : []) {
      const row = cell.closest('.ag-row');
      const index = Number(row.getAttribute('row-index'));
      if (!rows.has(index)) rows.set(index, {});
      rows.get(index)[cell.getAttribute('col-id')] = cell.textContent;
    }
    return [...rows.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);`);

async function waitPreview(driver, command) {
  await driver.wait(
    async () =>
      (await driver.executeScript(
        `${SHOWN} return shown("[data-testid=preview-tab] .preview-command")?.getAttribute("title")`,
      )) === command,
    T,
    `preview of ${command}`,
  );
}

/** The preview's rows once `count` of them show, as [region, figures…] in the given value columns. */
async function previewRows(driver, command, count = 4, columns = ["Car", "Home", "Grand Total"]) {
  await waitPreview(driver, command);
  let rows = [];
  await driver.wait(
    async () =>
      (rows = await renderedRows(driver)).length === count && rows.every((r) => columns.every((c) => c in r)),
    T,
    () => `pivot rows: ${JSON.stringify(rows)}`,
  );
  return rows.map((r) => [r.Region, ...columns.map((c) => r[c])]);
}

describe("pivot builder", () => {
  const session = windowSession("tessra-pivot-", {
    folder: "Loans",
    tables: [
      {
        name: "loans",
        columns: [
          { name: "Region", kind: "text" },
          { name: "Loan Type", kind: "text" },
          { name: "Amount", kind: "integer" },
        ],
        rows: ROWS,
      },
      // A second table whose Amount is text, for the two-table forms.
      {
        name: "loans2",
        columns: [
          { name: "Region", kind: "text" },
          { name: "Amount", kind: "text" },
        ],
        rows: [
          { Region: "North", Amount: "100" },
          { Region: "West", Amount: "n/a" },
          { Region: "East", Amount: "61" },
        ],
      },
    ],
  });
  let driver;
  let key;

  before(() => {
    driver = session.driver;
    key = session.tables.loans.key;
  });

  async function openOperation(label) {
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent(key)}`);
    await press(driver, `//button[contains(@class,'op-entry')][.//*[${xpathText(label)}]]`);
    return driver.wait(until.elementLocated(By.css("[data-testid=operation-dialog]")), T, "operation dialog");
  }
  // A tall form may push the footer below a small window, so the button is clicked where it is.
  const runDialog = () =>
    driver.wait(
      () =>
        driver.executeScript(
          `const b = [...document.querySelectorAll("[data-testid=operation-dialog] button")].find((x) => x.textContent.trim() === "Run" && !x.disabled);
           b?.click();
           return !!b;`,
        ),
      T,
      "Run",
    );

  it("builds a pivot by keyboard drags that matches the PIVOT typed in the raw runner", async () => {
    await openOperation("Pivot table");
    await driver.wait(until.elementLocated(By.css("[data-testid=pivot-builder]")), T, "pivot builder");

    // Drop areas in order: Filters, Columns, Rows, Values, right of the field list.
    await keyboardDrag(driver, "Region", 3);
    await driver.wait(async () => (await areaFields(driver, "rows")).includes("Region"), T, "Region in Rows");
    await keyboardDrag(driver, "Loan Type", 2);
    await driver.wait(
      async () => (await areaFields(driver, "columns")).includes("Loan Type"),
      T,
      "Loan Type in Columns",
    );
    await keyboardDrag(driver, "Amount", 4);
    await driver.wait(
      async () => (await areaFields(driver, "values")).includes("Amount"),
      T,
      "Amount in Values",
    );
    assert.deepEqual(await areaFields(driver, "rows"), ["Region"]);
    assert.deepEqual(await areaFields(driver, "filters"), []);

    await runDialog();
    const built = await previewRows(
      driver,
      'OPEN "loans"\nPIVOT ROWS Region COLUMNS [Loan Type] VALUES SUM(Amount)',
    );
    // The builder's result keeps its configuration, so its preview offers the pivot's filter bar.
    assert.equal(
      await textOf(driver, "[data-testid=preview-tab] [data-testid=pivot-filter-bar]"),
      "Filters:none (all records)",
    );

    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, "k"));
    const search = await driver.wait(until.elementLocated(By.css("[cmdk-input]")), T, "palette input");
    await setText(driver, search, "Run raw Tessra script…");
    await (
      await driver.wait(
        until.elementLocated(By.xpath(`//*[@cmdk-item][.//*[${xpathText("Run raw Tessra script…")}]]`)),
        T,
      )
    ).click();
    const editor = await driver.wait(until.elementLocated(By.css("textarea[aria-label='Tessra script']")), T);
    // Spelled differently from the builder's text, so its preview can't be mistaken for the builder's.
    const typed = 'OPEN "loans"\npivot rows Region columns [Loan Type] values sum(Amount)';
    await setText(driver, editor, typed);
    await (await button(driver, "Run query")).click();
    const raw = await previewRows(driver, typed);
    // Typed text has no configuration: its filters are read back from the command.
    assert.equal(
      await textOf(driver, "[data-testid=preview-tab] [data-testid=pivot-filters-note]"),
      "Filters:none (all records)",
    );

    assert.deepEqual(built, raw);
    // Counted by hand from ROWS: each region's sum per loan type (none for East's cars) and the totals.
    assert.deepEqual(built, [
      ["East", "∅", "60", "60"],
      ["North", "350", "1,000", "1,350"],
      ["South", "40", "705", "745"],
      ["Grand Total", "390", "1,765", "2,155"],
    ]);
  });

  it("re-runs a pivot preview when a filter's values change in its filter bar", async () => {
    await openOperation("Pivot table");
    await driver.wait(until.elementLocated(By.css("[data-testid=pivot-builder]")), T, "pivot builder");
    await keyboardDrag(driver, "Region", 3);
    await keyboardDrag(driver, "Amount", 4);
    await keyboardDrag(driver, "Loan Type", 1);
    await driver.wait(
      async () => (await areaFields(driver, "filters")).includes("Loan Type"),
      T,
      "Loan Type in Filters",
    );

    // Hide Home in the builder's value list.
    const home = `//*[@data-testid='pivot-values']//label[${xpathText("Home")}]/input`;
    await press(driver, `//*[@data-area='filters']//button[${xpathText("Loan Type (All)")}]`);
    await press(driver, home);
    await press(driver, `//*[@data-area='filters']//button[${xpathText("Loan Type (1 hidden)")}]`);
    await runDialog();

    const amount = "Sum of Amount";
    const filtered =
      'OPEN "loans"\nPIVOT ROWS Region VALUES SUM(Amount) IF (ISBLANK([Loan Type]) OR [Loan Type] <> "Home")';
    assert.deepEqual(await previewRows(driver, filtered, 3, [amount]), [
      ["North", "350"],
      ["South", "40"],
      ["Grand Total", "390"],
    ]);

    // Tick Home again in the preview's filter bar: the pivot runs again without the filter.
    const chip = `//*[@data-testid='pivot-filter-bar']//button[${xpathText("Loan Type")}]`;
    await press(driver, chip);
    await press(driver, home);
    await press(driver, chip);
    assert.deepEqual(
      await previewRows(driver, 'OPEN "loans"\nPIVOT ROWS Region VALUES SUM(Amount)', 4, [amount]),
      [
        ["East", "60"],
        ["North", "1,350"],
        ["South", "745"],
        ["Grand Total", "2,155"],
      ],
    );
  });

  it("refuses to consolidate a mixed-type column until it is appended as text", async () => {
    await openOperation("Consolidate");
    await press(
      driver,
      `//*[@data-testid='operation-dialog']//label[.//text()[contains(., 'loans2')]]/input`,
    );
    const mixed =
      'Amount has different types in the tables. Turn on "Append mixed-type columns as text", or change the column types first.';
    await driver.wait(
      until.elementLocated(
        By.xpath(
          `//*[@data-testid='operation-dialog']//p[${xpathText("The columns don't match: Loan Type is not in every table. Choose Union or Intersection, or other tables.")}]`,
        ),
      ),
      T,
    );
    await press(driver, `//label[${xpathText("Union of columns (fill nulls)")}]/input`);
    await runDialog();
    await driver.wait(
      async () => (await textOf(driver, "[data-testid=operation-errors]")) === mixed,
      T,
      "mixed-type refusal",
    );
    await press(driver, `//label[${xpathText("Append mixed-type columns as text")}]/input`);
    await runDialog();
    await driver.wait(
      async () => (await textOf(driver, "[data-testid=preview-rows]")) === "10 rows",
      T,
      "10 appended rows",
    );
  });

  it("compares two tables on a matching column chosen against Dataset B", async () => {
    await openOperation("Compare");
    const chooser = await driver.wait(until.elementLocated(By.css("select[aria-label='Dataset B']")), T);
    await driver.wait(
      async () =>
        driver.executeScript(
          "return [...arguments[0].options].some((o) => o.textContent.startsWith('loans2'))",
          chooser,
        ),
      T,
      "loans2 offered",
    );
    await driver.executeScript(
      `const [el] = arguments;
       const option = [...el.options].find((o) => o.textContent.startsWith("loans2"));
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, option.value);
       el.dispatchEvent(new Event("change", { bubbles: true }));`,
      chooser,
    );
    await press(driver, `//*[@data-testid='operation-dialog']//button[${xpathText("Matching column")}]`);
    const pair = await driver.executeScript(
      "return [...document.querySelectorAll('[data-testid=operation-dialog] .pair-row select')].map((s) => s.value)",
    );
    assert.deepEqual(pair, ["Region", "Region"]);
    // Separate sets: one set merged with another would have to append loans2's text Amount to a number.
    await press(driver, `//label[${xpathText("Separate tables")}]/input`);
    await runDialog();
    // The last set opened is only in B: West.
    await driver.wait(
      async () => (await textOf(driver, "[data-testid=preview-rows]")) === "1 row",
      T,
      "only-in-B result",
    );
  });
});
