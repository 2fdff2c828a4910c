// The operation dialogs as a person uses them, at 1280×800 and 1600×1000: pointer presses where the
// controls are drawn, keys as typed, and what the dialog says back.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { By, Key } from "selenium-webdriver";
import { call, openTab, windowSession } from "./support.mjs";
import {
  chooseOption,
  clickAt,
  clickButton,
  DIALOG,
  dialogOpen,
  errorList,
  field,
  find,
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

const SIZES = [
  [1280, 800],
  [1600, 1000],
];

// Fifteen columns, so that a column picker's list is longer than its box.
const NOTES = Array.from({ length: 8 }, (_, i) => `Note${i + 1}`);
const COLUMNS = [
  { name: "Invoice", kind: "text" },
  { name: "Ref", kind: "integer" },
  { name: "Vendor", kind: "text" },
  { name: "Region", kind: "text" },
  { name: "Amount", kind: "currency" },
  { name: "Tax", kind: "number" },
  { name: "Posted", kind: "date" },
  ...NOTES.map((name) => ({ name, kind: "text" })),
];
const ROWS = Array.from({ length: 12 }, (_, i) => ({
  Invoice: `INV-${String(i + 1).padStart(4, "0")}`,
  Ref: i + 1,
  Vendor: ["North Ltd", "South Ltd", "East Ltd"][i % 3],
  Region: ["North", "South"][i % 2],
  Amount: 100 + i * 10.25,
  Tax: i * 1.5,
  Posted: `2025-01-${String(i + 1).padStart(2, "0")}`,
  ...Object.fromEntries(NOTES.map((n) => [n, `${n}-${i}`])),
}));

const checked = (driver, el) => driver.executeScript("return arguments[0].checked", el);
const focusedText = (driver) =>
  driver.executeScript("return document.activeElement?.textContent?.trim() ?? ''");

describe("operation dialogs", () => {
  const session = windowSession("tessra-dialogs-", {
    tables: [
      { name: "invoices", columns: COLUMNS, rows: ROWS },
      {
        name: "payments",
        columns: [
          { name: "Invoice", kind: "text" },
          { name: "Amount", kind: "currency" },
        ],
        rows: [
          { Invoice: "INV-0001", Amount: 100 },
          { Invoice: "INV-0002", Amount: 110.3 },
          { Invoice: "INV-0099", Amount: 5 },
        ],
      },
    ],
  });
  let driver;
  let scope;
  let table;
  before(() => {
    ({ driver, scope } = session);
    table = session.tables.invoices;
  });

  const openTable = () => openTab(driver, table);

  for (const [width, height] of SIZES) {
    it(`ticks the column picker's boxes where they are drawn, by pointer and keyboard, at ${width}×${height}`, async () => {
      await windowSize(driver, width, height);
      await openTable();
      await openOperation(driver, "Summarize");
      const button = await pickerButton(driver, "Group by");
      assert.equal(await button.getText(), "1 of 15 columns");
      await clickAt(driver, button, "Group by button");
      const vendor = await pickerBox(driver, "Vendor");
      await picture(driver, "picker-open");
      // The type beside each name uses the words of every other screen.
      const types = await driver.findElements(
        By.css("[data-testid=operation-dialog] .picker-list .picker-type"),
      );
      assert.deepEqual([...new Set(await Promise.all(types.map((t) => t.getText())))].sort(), [
        "Date",
        "Decimal",
        "Integer",
        "Text",
      ]);
      await clickAt(driver, vendor, "Vendor box");
      await driver.wait(async () => (await button.getText()) === "2 of 15 columns", T, "Vendor ticked");
      assert.equal(await checked(driver, vendor), true);
      // The last column is reached inside the list's own scroll.
      const last = await pickerBox(driver, "Note8");
      await clickAt(driver, last, "Note8 box");
      await driver.wait(async () => (await button.getText()) === "3 of 15 columns", T, "Note8 ticked");

      // By keyboard: the filter has the keys when the popup opens; Tab reaches the box, Space ticks it.
      await clickAt(driver, button, "Group by button");
      await driver.wait(
        async () =>
          (await driver.findElements(By.css(`[data-testid=operation-dialog] .popover`))).length === 0,
        T,
        "popup closed",
      );
      await clickAt(driver, button, "Group by button");
      await driver.actions().sendKeys("note2").perform();
      await driver.wait(
        async () =>
          (await driver.findElements(By.css("[data-testid=operation-dialog] .picker-list li"))).length === 1,
        T,
        "filtered to one column",
      );
      await driver.actions().sendKeys(Key.TAB, Key.TAB, Key.TAB, Key.SPACE).perform();
      await driver.wait(
        async () => (await button.getText()) === "4 of 15 columns",
        T,
        "Note2 ticked by keys",
      );

      // Escape closes the popup only: the dialog and its settings stay, the keys go back to the button.
      await pressEscape(driver);
      assert.equal((await driver.findElements(By.css("[data-testid=operation-dialog] .popover"))).length, 0);
      assert.equal(await dialogOpen(driver), true, "dialog stays open");
      assert.equal(await button.getText(), "4 of 15 columns");
      assert.equal(await focusedText(driver), "4 of 15 columns");
      await picture(driver, "picker-closed");
      await pressEscape(driver);
      await driver.wait(async () => !(await dialogOpen(driver)), T, "a second Escape closes the dialog");
    });
  }

  it("keeps the dialog when Escape closes a completion list, a value picker or a renamed value", async () => {
    await windowSize(driver, 1280, 800);
    await openTable();
    await openOperation(driver, "Computed column");
    await typeInto(driver, await field(driver, "New column name"), "Margin");
    const expression = await find(
      driver,
      `${DIALOG}//textarea | ${DIALOG}//input[@aria-autocomplete]`,
      "expression",
    );
    await clickAt(driver, expression, "expression");
    await driver.actions().sendKeys("Amo").perform();
    await find(driver, `${DIALOG}//*[contains(@class,'suggestions')]//li`, "suggestions");
    await pressEscape(driver);
    assert.equal(
      (await driver.findElements(By.css("[data-testid=operation-dialog] .suggestions li"))).length,
      0,
    );
    assert.equal(await dialogOpen(driver), true, "dialog stays open");
    assert.equal(await driver.executeScript("return arguments[0].value", expression), "Amo");
    await pressEscape(driver);
    await driver.wait(async () => !(await dialogOpen(driver)), T, "Escape then closes the dialog");

    // The pivot's filter values and a value's custom name.
    await openOperation(driver, "Pivot table");
    const addRegion = await find(driver, `${DIALOG}//button[@aria-label='Add Region to…']`);
    await clickAt(driver, addRegion, "Add Region to…");
    await clickAt(
      driver,
      await find(driver, `//*[@role='menuitem'][${xpathText("Add to Filters")}]`),
      "Add to Filters",
    );
    const caption = await find(
      driver,
      `${DIALOG}//*[@data-testid='pivot-item-filters']//button[contains(@class,'link')]`,
    );
    await clickAt(driver, caption, "Region filter");
    await find(driver, `${DIALOG}//*[contains(@class,'popover')]`, "value picker");
    await pressEscape(driver);
    assert.equal((await driver.findElements(By.css("[data-testid=operation-dialog] .popover"))).length, 0);
    assert.equal(await dialogOpen(driver), true, "dialog stays open after the value picker");
    assert.equal((await driver.findElements(By.css("[data-testid=pivot-item-filters]"))).length, 1);

    // A value's menu, and a custom name given up with Escape: each closes alone.
    await clickAt(
      driver,
      await find(driver, `${DIALOG}//button[@aria-label='Add Amount to…']`),
      "Add Amount to…",
    );
    await clickAt(
      driver,
      await find(driver, `//*[@role='menuitem'][${xpathText("Add to Values")}]`),
      "Add to Values",
    );
    const value = `${DIALOG}//*[@data-testid='pivot-item-values']`;
    const options = await find(driver, `${value}//button[@aria-label='Amount options']`);
    const customName = `//*[@role='menuitem'][${xpathText("Custom name…")}]`;
    await clickAt(driver, options, "Amount options");
    await find(driver, customName, "the value's menu");
    await pressEscape(driver);
    assert.equal((await driver.findElements(By.css("[role=menu]"))).length, 0, "the menu closed");
    assert.equal(await dialogOpen(driver), true, "dialog stays open after the menu");
    await clickAt(driver, options, "Amount options");
    await clickAt(driver, await find(driver, customName), "Custom name…");
    await find(driver, `${value}//input[@aria-label='Custom name']`, "name field");
    await driver.actions().sendKeys("Paid").perform();
    await picture(driver, "pivot-custom-name");
    await pressEscape(driver);
    assert.equal((await driver.findElements(By.xpath(`${value}//input`))).length, 0, "name field closed");
    assert.equal(await dialogOpen(driver), true, "dialog stays open after the custom name");
    assert.match(await (await find(driver, value)).getText(), /of Amount/, "the name was given up");
    // Typed and kept with Enter, the name is the value's caption.
    await clickAt(driver, options, "Amount options");
    await clickAt(driver, await find(driver, customName), "Custom name…");
    await find(driver, `${value}//input[@aria-label='Custom name']`, "name field");
    await driver.actions().sendKeys("Paid", Key.ENTER).perform();
    await driver.wait(async () => (await (await find(driver, value)).getText()).includes("Paid"), T, "named");
    assert.equal(await dialogOpen(driver), true, "Enter in the name field keeps the dialog");
    assert.equal((await driver.findElements(By.css("[data-testid=pivot-item-filters]"))).length, 1);
    await pressEscape(driver);
    await driver.wait(async () => !(await dialogOpen(driver)), T, "Escape then closes the dialog");
  });

  it("lets Statistics choose no column and says so", async () => {
    await windowSize(driver, 1280, 800);
    await openTable();
    await openOperation(driver, "Statistics");
    const button = await pickerButton(driver, "Columns (numeric, IDs left out)");
    assert.equal(await button.getText(), "All 2 columns");
    await clickAt(driver, button, "Columns button");
    await clickButton(driver, "Select none");
    await driver.wait(async () => (await button.getText()) === "No columns", T, "no columns");
    const boxes = await driver.findElements(By.css("[data-testid=operation-dialog] .picker-list input"));
    assert.equal(boxes.length, 2);
    for (const b of boxes) assert.equal(await checked(driver, b), false);
    await clickAt(driver, await pickerBox(driver, "Tax"), "Tax box");
    await driver.wait(async () => (await button.getText()) === "1 of 2 columns", T, "one ticked");
    await clickAt(driver, await pickerBox(driver, "Tax"), "Tax box");
    await driver.wait(async () => (await button.getText()) === "No columns", T, "none again");
    await pressEscape(driver);
    const dialog = await find(driver, DIALOG);
    assert.match(await dialog.getText(), /Choose at least one column\./);
    await clickButton(driver, "Run");
    await driver.wait(async () => (await errorList(driver)).length > 0, T, "messages");
    assert.deepEqual(await errorList(driver), ["Choose at least one column"]);
    await picture(driver, "statistics-none");
    await pressEscape(driver);
    // A table of one numeric column counts it in the singular.
    await openTab(driver, session.tables.payments);
    await openOperation(driver, "Statistics");
    assert.equal(
      await (await pickerButton(driver, "Columns (numeric, IDs left out)")).getText(),
      "All 1 column",
    );
    await pressEscape(driver);
  });

  // Each case: the operation, how a person fills the number in, and the message Run answers with.
  const OUT_OF_RANGE = [
    [
      "Frequency check",
      async () => typeInto(driver, await find(driver, `${DIALOG}//input[@aria-label='Every']`), "0"),
      "Enter at least 1 period",
    ],
    [
      "Stratify",
      async () => typeInto(driver, await field(driver, "Number of bands"), "1"),
      "Use at least 2 bands",
    ],
    [
      "Transpose",
      async () => {
        await clickAt(
          driver,
          await find(driver, `${DIALOG}//label[span[${xpathText("First rows only")}]]/input[@type='radio']`),
          "First rows only",
        );
        await typeInto(driver, await find(driver, `${DIALOG}//input[@aria-label='First rows']`), "0");
      },
      "Transpose at least 1 row",
    ],
    [
      "Query",
      async () => typeInto(driver, await field(driver, "LIMIT (optional)"), "0"),
      "LIMIT must be a whole number from 1 to 100000",
    ],
    [
      "Gaps",
      async () => {
        await clickAt(
          driver,
          await find(driver, `${DIALOG}//label[span[${xpathText("Individual items")}]]/input`),
          "Individual items",
        );
        await typeInto(driver, await field(driver, "Maximum individual items per gap"), "6000");
      },
      "Maximum individual items per gap must be a whole number from 1 to 5000",
    ],
  ];
  for (const [width, height] of SIZES) {
    it(`says why Run did not run for a number out of range, at ${width}×${height}`, async () => {
      await windowSize(driver, width, height);
      await openTable();
      for (const [operation, fill, message] of OUT_OF_RANGE) {
        await openOperation(driver, operation);
        await fill();
        await clickButton(driver, "Run");
        await driver.wait(async () => (await errorList(driver)).length > 0, T, `${operation} messages`);
        assert.deepEqual(await errorList(driver), [message], operation);
        assert.equal(await dialogOpen(driver), true);
        // The message is in view, above the form.
        const list = await find(driver, `${DIALOG}//*[@data-testid='operation-errors']`);
        await clickAt(driver, list, `${operation} messages`);
        await picture(driver, `range-${operation.replace(/\W+/g, "-").toLowerCase()}`);
        await pressEscape(driver);
        await driver.wait(async () => !(await dialogOpen(driver)), T, "dialog closes");
      }
    });
  }

  it("checks only what is on screen: a value left in another mode does not stop Run", async () => {
    await windowSize(driver, 1280, 800);
    await openTable();
    await openOperation(driver, "Gaps");
    await clickAt(
      driver,
      await find(driver, `${DIALOG}//label[span[${xpathText("Individual items")}]]/input`),
      "Individual items",
    );
    await typeInto(driver, await field(driver, "Maximum individual items per gap"), "6000");
    await clickAt(
      driver,
      await find(driver, `${DIALOG}//label[span[${xpathText("Ranges")}]]/input`),
      "Ranges",
    );
    await clickButton(driver, "Run");
    await driver.wait(async () => !(await dialogOpen(driver)), T, "the run starts and the dialog closes");
    const results = await call(driver, "list_results", scope);
    assert.match(results.value[0].command, /GAPS ON .*PRESORT/);
    assert.doesNotMatch(results.value[0].command, /MISSING/);
  });

  /** The rectangles of the elements the XPaths find, as drawn. */
  const rects = (...xpaths) =>
    driver.executeScript(
      `return arguments[0].map((x) => {
         const el = document.evaluate(x, document, null, 9, null).singleNodeValue;
         if (!el) return null;
         const r = el.getBoundingClientRect();
         const s = getComputedStyle(el);
         return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width,
                  border: s.borderTopWidth, clientRight: r.left + el.clientLeft + el.clientWidth };
       });`,
      xpaths,
    );

  for (const [width, height] of SIZES) {
    it(`lays the forms out readably at ${width}×${height}`, async () => {
      await windowSize(driver, width, height);
      await openTable();

      // Frequency: "Every" and its unit on one row.
      await openOperation(driver, "Frequency check");
      const [every, unit] = await rects(
        `${DIALOG}//input[@aria-label='Every']`,
        `${DIALOG}//select[@aria-label='Unit']`,
      );
      assert.ok(
        Math.abs(every.top - unit.top) < 4 && unit.left > every.right,
        `one row: ${JSON.stringify([every, unit])}`,
      );
      await picture(driver, "layout-frequency");
      await pressEscape(driver);

      // Compare: its sections look like every other form's, and the tolerance is wide enough to read.
      await openOperation(driver, "Compare");
      await chooseOption(
        driver,
        await find(driver, `${DIALOG}//select[@aria-label='Dataset B']`),
        "payments (3 rows)",
      );
      await clickButton(driver, "Compare column");
      await chooseOption(
        driver,
        await find(driver, `(${DIALOG}//select[@aria-label='A column'])[last()]`),
        "Amount",
      );
      await chooseOption(
        driver,
        await find(driver, `(${DIALOG}//select[@aria-label='B column'])[last()]`),
        "Amount",
      );
      const tolerance = await find(driver, `${DIALOG}//input[@placeholder='Exact']`, "tolerance");
      await typeInto(driver, tolerance, "0.05");
      const [section, input] = await rects(
        `(${DIALOG}//fieldset[legend])[1]`,
        `${DIALOG}//input[@placeholder='Exact']`,
      );
      assert.equal(section.border, "0px", "sections have no frame");
      assert.ok(input.width >= 80, `tolerance width ${input.width}`);
      assert.equal(await driver.executeScript("return arguments[0].value", tolerance), "0.05");
      await sleep(300);
      await picture(driver, "layout-compare");
      await pressEscape(driver);

      await openOperation(driver, "Post-activation transaction");
      const [first] = await rects(`(${DIALOG}//fieldset[legend])[1]`);
      if (first) assert.equal(first.border, "0px", "post-activation sections have no frame");
      await picture(driver, "layout-post-activation");
      await pressEscape(driver);

      // Pivot: the Values area and the field list's handles end before the scrollbars, which WebKit
      // draws over the content (about 10 pixels wide).
      await openOperation(driver, "Pivot table");
      const [body, areas, list, handle] = await rects(
        `${DIALOG}//*[contains(@class,'operation-body')]`,
        `${DIALOG}//*[contains(@class,'pivot-areas')]`,
        `${DIALOG}//*[contains(@class,'pivot-field-list')]`,
        `(${DIALOG}//*[contains(@class,'pivot-field-list')]//button[starts-with(@aria-label,'Drag ')])[1]`,
      );
      assert.ok(
        areas.right <= body.right - 10,
        `areas clear of the scrollbar: ${JSON.stringify([areas, body])}`,
      );
      assert.ok(
        handle.right <= list.right - 10,
        `handles clear of the list's scrollbar: ${JSON.stringify([handle, list])}`,
      );
      await picture(driver, "layout-pivot");
      await pressEscape(driver);
    });
  }
});
