// What the grid shows in the real window is what the user asked for: a view (header filter, sort,
// hidden column) survives panel toggles, window resizes and tab switches; columns with awkward names
// show their values; and the table tab's menus, popovers and panels fit a 1280×800 window. Every
// check runs at 1280×800 and at 1600×1000, acting through the pointer and the keyboard.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { origin, windowSession } from "./support.mjs";

const T = 20000;
const SIZES = [
  [1280, 800],
  [1600, 1000],
];
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

// Names a grid must not read as paths, selectors or numbers.
const AWKWARD = ["Inv. No", "Net.Amt", "a[0]", 'say "hi"', "it's", "first name", "Straße €", "2024"];
const VENDORS = ["Acme", "Bolt", "Corx", "Dyna"];
const ROWS = Array.from({ length: 40 }, (_, i) => ({
  Vendor: VENDORS[i % 4],
  Status: i % 3 === 0 ? "paid" : "open",
  Amount: i === 5 ? 100000 : (i * 37) % 1000,
  "Inv. No": `INV-${String(i + 1).padStart(3, "0")}`,
  "Net.Amt": `${i}.5`,
  "a[0]": `x${i}`,
  'say "hi"': `q${i}`,
  "it's": `s${i}`,
  "first name": `n${i}`,
  "Straße €": `ü${i}`,
  2024: i * 2,
}));
const acmeRows = ROWS.filter((r) => r.Vendor === "Acme").length;

/** A pointer click at the element's drawn middle, as a person's mouse gives it. */
async function press(driver, el) {
  await driver.actions({ async: true }).move({ origin: el }).click().perform();
}

async function button(driver, text, scope = "", predicate = xpathText(text)) {
  const b = await driver.wait(
    until.elementLocated(By.xpath(`${scope}//button[${predicate}]`)),
    T,
    `button ${text}`,
  );
  await driver.wait(until.elementIsVisible(b), T, `button ${text} shown`);
  return b;
}

const status = (driver) =>
  driver.executeScript(
    "return document.querySelector('[data-testid=grid-status] > span:first-child')?.textContent ?? ''",
  );

const renderedRows = (driver) =>
  driver.executeScript(`
    const rows = new Map();
    for (const cell of document.querySelectorAll('.ag-center-cols-container .ag-row [col-id], .ag-pinned-left-cols-container .ag-row [col-id]')) {
      const row = cell.closest('.ag-row');
      const index = Number(row.getAttribute('row-index'));
      if (!rows.has(index)) rows.set(index, {});
      rows.get(index)[cell.getAttribute('col-id')] = cell.textContent;
    }
    return [...rows.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);`);

const shownColumns = (driver) =>
  driver.executeScript(
    "return [...document.querySelectorAll('.ag-header-cell[col-id]')].map((h) => h.getAttribute('col-id'))",
  );

async function setSize(driver, width, height) {
  await driver.manage().window().setRect({ x: 0, y: 0, width, height });
  await driver.wait(
    async () =>
      (await driver.executeScript("return [window.innerWidth, window.innerHeight]")).join() ===
      `${width},${height}`,
    T,
    `window of ${width}×${height}`,
  );
}

// Pictures to look at; TESSRA_E2E_PICTURES names a folder of one's own when several run at once.
async function shot(driver, name) {
  const folder = process.env.TESSRA_E2E_PICTURES ?? "/tmp";
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `h39-${name}.png`), await driver.takeScreenshot(), "base64");
}

/**
 * The view the status line reports, as "{total} rows" followed by its other items (filter count,
 * sort): the first item says "Showing 1–n of N" once the grid knows what it shows.
 */
async function viewLine(driver) {
  const text = await status(driver);
  const [first, ...rest] = text.split(" · ");
  const m = /of ([\d,]+)$|^([\d,]+) rows?$/.exec(first);
  if (!m) return text;
  const n = (m[1] ?? m[2]).replace(/,/g, "");
  return [`${n} rows`, ...rest].join(" · ");
}

/** Asserts that the grid toolbar's controls all sit on one line. */
async function oneLineToolbar(driver, when) {
  const boxes = await driver.executeScript(
    "return [...document.querySelector('.grid-toolbar').children].map((c) => { const r = c.getBoundingClientRect(); return [r.top, r.bottom]; })",
  );
  const [top, bottom] = [Math.max(...boxes.map((b) => b[0])), Math.min(...boxes.map((b) => b[1]))];
  assert.ok(top < bottom, `${when}: toolbar controls on more than one line: ${JSON.stringify(boxes)}`);
}

describe("the grid keeps the user's view and fits the window", () => {
  const session = windowSession("tessra-view-", {
    tables: [
      {
        name: "invoices",
        columns: [
          { name: "Vendor", kind: "text" },
          { name: "Status", kind: "text" },
          { name: "Amount", kind: "integer" },
          ...AWKWARD.map((name) => ({ name, kind: name === "2024" ? "integer" : "text" })),
        ],
        rows: ROWS,
      },
      {
        name: "vendors",
        columns: [{ name: "Vendor", kind: "text" }],
        rows: VENDORS.map((Vendor) => ({ Vendor })),
      },
    ],
  });
  let driver;
  let invoices;
  let other;

  before(() => {
    driver = session.driver;
    invoices = session.tables.invoices.key;
    other = session.tables.vendors.key;
  });

  /** Opens the invoices tab on a fresh page with both side panels open and no view set. */
  async function freshTab(width, height) {
    await setSize(driver, width, height);
    await driver.get(`${origin}/`);
    await driver.executeScript(`
      localStorage.removeItem("wyl:tabs");
      localStorage.removeItem("wyl:grid-prefs");
      localStorage.removeItem("wyl:ui");`);
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent(invoices)}`);
    await driver.wait(async () => (await viewLine(driver)) === `${ROWS.length} rows`, T, "whole table");
  }

  for (const [width, height] of SIZES) {
    it(`keeps a header filter, a sort and a hidden column through layout changes at ${width}×${height}`, async () => {
      await freshTab(width, height);
      // Vendor = Acme through the header's own filter: untick everything, tick Acme.
      const headerCell = await driver.findElement(By.css(".ag-header-cell[col-id=Vendor]"));
      await driver.actions({ async: true }).move({ origin: headerCell }).perform();
      await press(driver, await headerCell.findElement(By.css(".ag-header-cell-filter-button")));
      const item = async (text) =>
        driver.wait(
          until.elementLocated(By.xpath(`//*[@data-testid='set-filter']//label[${xpathText(text)}]/input`)),
          T,
          `value ${text}`,
        );
      await press(driver, await item("(Select all)"));
      await press(driver, await item("Acme"));
      await driver.wait(
        async () => (await viewLine(driver)).startsWith(`${acmeRows} rows · 1 filter`),
        T,
        "header filter applied",
      );
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      // Sort by Amount from its header, hide Status from the Columns panel.
      await press(
        driver,
        await driver.findElement(By.css(".ag-header-cell[col-id=Amount] .ag-header-cell-label")),
      );
      await press(driver, await button(driver, "Columns", "//*[@role='tablist']"));
      await press(driver, await driver.findElement(By.css("button[aria-label='Hide Status']")));
      const expected = `${acmeRows} rows · 1 filter · sorted by Amount ↑`;
      await driver.wait(async () => (await viewLine(driver)) === expected, T, "view set");

      const holds = async (when) => {
        await driver.wait(
          async () => (await viewLine(driver)) === expected,
          T,
          `${when}: ${await status(driver)}`,
        );
        const rows = await renderedRows(driver);
        assert.equal(rows.length, acmeRows, `${when}: rows drawn`);
        assert.ok(
          rows.every((r) => r.Vendor === "Acme"),
          `${when}: ${rows.map((r) => r.Vendor).join(",")}`,
        );
        assert.ok(!(await shownColumns(driver)).includes("Status"), `${when}: Status shown again`);
        const clear = await button(driver, "Clear view", "//*[contains(@class,'grid-toolbar')]");
        assert.equal(await clear.isEnabled(), true, `${when}: Clear view disabled`);
      };

      for (const label of ["Toggle right panel", "Toggle right panel", "Toggle sidebar", "Toggle sidebar"]) {
        await press(driver, await driver.findElement(By.css(`button[aria-label='${label}']`)));
        await holds(`after pressing ${label}`);
      }
      const chords = [
        [Key.CONTROL, "b"],
        [Key.CONTROL, "b"],
        [Key.CONTROL, Key.SHIFT, "b"],
        [Key.CONTROL, Key.SHIFT, "b"],
      ];
      for (const keys of chords) {
        await driver.findElement(By.css(".grid-status")).click();
        await driver
          .actions()
          .keyDown(keys[0])
          .keyDown(keys[1])
          .sendKeys(keys.at(-1))
          .keyUp(keys[1])
          .keyUp(keys[0])
          .perform();
        await holds(`after ${keys.length === 3 ? "Ctrl+Shift+B" : "Ctrl+B"}`);
      }
      const [w2, h2] = width === 1280 ? [1600, 1000] : [1280, 800];
      await setSize(driver, w2, h2);
      await holds(`resized to ${w2}×${h2}`);
      await setSize(driver, width, height);
      await holds(`resized back to ${width}×${height}`);

      // Another table's tab, then back by its tab.
      await driver.get(`${origin}/workspace?tab=${encodeURIComponent(other)}`);
      await driver.wait(async () => (await viewLine(driver)) === `${VENDORS.length} rows`, T, "other table");
      await press(driver, await driver.findElement(By.css(`[role=tab][data-tab-key='${invoices}']`)));
      await holds("back from another tab");
      await oneLineToolbar(driver, "with a filter and a sort");

      // The Filters tab still lists the header filter.
      await press(driver, await button(driver, "Filters", "//*[@role='tablist']"));
      const filters = await driver.wait(until.elementLocated(By.css("[data-testid=filters-tab]")), T);
      await driver.wait(async () => /Column headers/.test(await filters.getText()), T, "Column headers chip");
      assert.match(await filters.getText(), /Vendor in \(Acme\)/);
      assert.match(await filters.getText(), /Amount ↑/);
      await shot(driver, `view-kept-${width}x${height}`);

      // Clear view from the panel empties every part of it.
      await press(driver, await button(driver, "Clear view", "//*[@data-testid='filters-tab']"));
      await driver.wait(async () => (await viewLine(driver)) === `${ROWS.length} rows`, T, "view cleared");
    });

    it(`shows the values of columns with dots, brackets, quotes, spaces, unicode and numbers in their names at ${width}×${height}`, async () => {
      await freshTab(width, height);
      const rows = await renderedRows(driver);
      assert.ok(rows.length >= 5, `${rows.length} rows drawn`);
      // Only columns the grid has drawn (it draws the visible ones) are compared; every drawn cell
      // of an awkward column must hold its value.
      for (const [i, row] of rows.slice(0, 5).entries()) {
        for (const name of AWKWARD) {
          if (!(name in row)) continue;
          const want = name === "2024" ? String(ROWS[i][name]) : ROWS[i][name];
          assert.equal(row[name], want, `row ${i + 1}, column ${name}`);
        }
      }
      // A header filter on a dotted column reaches the back end under its own name.
      const headerCell = await driver.findElement(By.css(`.ag-header-cell[col-id="Inv. No"]`));
      await driver.executeScript("arguments[0].scrollIntoView({ inline: 'nearest' })", headerCell);
      await driver.actions({ async: true }).move({ origin: headerCell }).perform();
      await press(driver, await headerCell.findElement(By.css(".ag-header-cell-filter-button")));
      const item = async (text) =>
        driver.wait(
          until.elementLocated(By.xpath(`//*[@data-testid='set-filter']//label[${xpathText(text)}]/input`)),
          T,
          `value ${text}`,
        );
      await press(driver, await item("(Select all)"));
      await press(driver, await item("INV-007"));
      await driver.wait(async () => (await viewLine(driver)).startsWith("1 rows"), T, "one invoice");
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      const [only] = await renderedRows(driver);
      assert.equal(only["Inv. No"], "INV-007");
      assert.equal(only["Net.Amt"], "6.5");
      // Scrolled to the right end, the last columns are drawn too.
      await driver.executeScript(
        'const v = document.querySelector(".ag-body-horizontal-scroll-viewport"); v.scrollLeft = v.scrollWidth;',
      );
      await driver.wait(
        async () => "2024" in ((await renderedRows(driver))[0] ?? {}),
        T,
        "last column drawn",
      );
      const [right] = await renderedRows(driver);
      assert.equal(right["2024"], "12");
      assert.equal(right["Straße €"], "ü6");
      await shot(driver, `awkward-names-${width}x${height}`);
    });

    it(`reaches the Actions menu, the filter builder, the panel tabs and the retype warning at ${width}×${height}`, async () => {
      await freshTab(width, height);
      const inWindow = (r) => r.top >= 0 && r.left >= 0 && r.bottom <= height + 0.5 && r.right <= width + 0.5;
      const rect = (el) => driver.executeScript("return arguments[0].getBoundingClientRect().toJSON()", el);

      // The toolbar keeps its controls on one line with both panels open.
      await oneLineToolbar(driver, "no view set");

      // The right panel's tab strip shows all five tabs whole.
      const strip = await driver.executeScript(`
        const panel = document.querySelector('.right-panel').getBoundingClientRect();
        return [...document.querySelectorAll('.panel-tab')].map((t) => {
          const r = t.getBoundingClientRect();
          return { name: t.title, cut: t.scrollWidth > t.clientWidth + 1, inside: r.left >= panel.left - 1 && r.right <= panel.right + 1 };
        });`);
      assert.equal(strip.length, 5);
      for (const t of strip) assert.ok(!t.cut && t.inside, `panel tab ${t.name}: ${JSON.stringify(t)}`);

      // Every entry of the Actions menu can be reached and chosen.
      await press(driver, await button(driver, "Actions"));
      const menu = await driver.wait(until.elementLocated(By.css("[role=menu]")), T);
      assert.ok(inWindow(await rect(menu)), `menu ${JSON.stringify(await rect(menu))}`);
      for (const entry of ["Export…", "Rename…", "Move…", "Duplicate", "Delete…"]) {
        const it = await menu.findElement(By.xpath(`.//*[@role='menuitem' and ${xpathText(entry)}]`));
        // A person scrolls the menu with the wheel until the entry shows.
        await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' })", it);
        const r = await rect(it);
        const m = await rect(menu);
        assert.ok(
          inWindow(r) && r.top >= m.top - 1 && r.bottom <= m.bottom + 1,
          `${entry} at ${JSON.stringify(r)}`,
        );
      }
      await press(
        driver,
        await menu.findElement(By.xpath(`.//*[@role='menuitem' and ${xpathText("Duplicate")}]`)),
      );
      await driver.wait(
        async () =>
          (
            await driver.executeScript(
              "return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent).join()",
            )
          ).includes("Duplicating a table is not available yet."),
        T,
        "Duplicate's toast",
      );

      // The filter builder shows whole column names and whole typed values.
      await press(
        driver,
        await button(
          driver,
          "Filter",
          "//*[contains(@class,'grid-toolbar')]",
          "starts-with(normalize-space(),'Filter')",
        ),
      );
      await press(driver, await button(driver, "Condition", "//*[contains(@class,'popover')]"));
      const line = await driver.findElement(By.css(".popover [data-testid=condition]"));
      const column = await line.findElement(By.css("select[aria-label=Column]"));
      await driver.executeScript(
        `const el = arguments[0];
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, "Amount");
         el.dispatchEvent(new Event("change", { bubbles: true }));`,
        column,
      );
      const value = await line.findElement(By.css("input[aria-label=Value]"));
      await press(driver, value);
      await value.sendKeys("100000");
      const fits = await driver.executeScript(
        `const [pop, select, input] = arguments;
         const probe = document.createElement("span");
         probe.style.font = getComputedStyle(select).font;
         probe.style.position = "absolute";
         probe.style.visibility = "hidden";
         document.body.append(probe);
         const widest = Math.max(...[...select.options].map((o) => { probe.textContent = o.textContent; return probe.getBoundingClientRect().width; }));
         probe.remove();
         const r = pop.getBoundingClientRect();
         return { select: select.clientWidth, widest, valueCut: input.scrollWidth > input.clientWidth + 1, value: input.value,
                  pop: { left: r.left, right: r.right, bottom: r.bottom } };`,
        await driver.findElement(By.css(".popover")),
        column,
        value,
      );
      assert.ok(fits.select >= fits.widest, `column choice ${fits.select}px for names of ${fits.widest}px`);
      assert.equal(fits.value, "100000");
      assert.ok(!fits.valueCut, "the typed value is cut");
      assert.ok(fits.pop.left >= 0 && fits.pop.right <= width, `popover at ${JSON.stringify(fits.pop)}`);
      await shot(driver, `filter-builder-${width}x${height}`);
      await driver.actions().sendKeys(Key.ESCAPE).perform();

      // Details names the table's folder and says why it cannot be moved, and shows its source and
      // status in words.
      await press(driver, await button(driver, "Details", "//*[@aria-label='Table sections']"));
      const details = await driver.wait(until.elementLocated(By.css("[data-testid=details-view]")), T);
      const folder = await details.findElement(By.xpath(`.//label[span[${xpathText("Folder")}]]`));
      const choice = await folder.findElement(By.css("select"));
      assert.equal(await choice.isEnabled(), false, "the folder can be chosen");
      assert.equal(
        await driver.executeScript("return arguments[0].selectedOptions[0].textContent", choice),
        "Audit",
      );
      assert.match(await folder.getText(), /Pending backend integration — not available yet\./);
      const figures = await driver.executeScript(
        `return Object.fromEntries([...arguments[0].querySelectorAll(".source-panel dl > div")]
           .map((d) => [d.querySelector("dt").textContent, d.querySelector("dd").textContent]));`,
        details,
      );
      assert.equal(figures.Status, "Ready");
      assert.equal(figures.Rows, `${ROWS.length} rows`);
      assert.ok(!["upload", "generated", "external"].includes(figures.Type), `source ${figures.Type}`);
      await shot(driver, `details-${width}x${height}`);

      // A retype check of the last column shows its warning on screen.
      const last = await driver.wait(
        until.elementLocated(By.css(`select[aria-label="Type of Straße €"]`)),
        T,
        "last column's type",
      );
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' })", last);
      await driver.executeScript(
        `const el = arguments[0];
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, "integer");
         el.dispatchEvent(new Event("change", { bubbles: true }));`,
        last,
      );
      const check = await driver.wait(until.elementLocated(By.css("[data-testid=retype-check]")), T);
      await driver.wait(async () => /can't become/.test(await check.getText()), T, "check answered");
      // Whole, with its buttons, inside the part of the view that scrolls.
      const seen = () =>
        driver.executeScript(
          `const el = arguments[0];
           let box = el.parentElement;
           while (box && !(box.scrollHeight > box.clientHeight && /auto|scroll/.test(getComputedStyle(box).overflowY))) box = box.parentElement;
           const v = (box ?? document.documentElement).getBoundingClientRect();
           const r = el.getBoundingClientRect();
           return r.top >= Math.max(0, v.top) - 1 && r.bottom <= Math.min(window.innerHeight, v.bottom) + 1;`,
          check,
        );
      await driver.wait(seen, T, `warning at ${JSON.stringify(await rect(check))}`);
      await shot(driver, `retype-warning-${width}x${height}`);
    });
  }

  it("stays usable at the smallest window of 960×600", async () => {
    await freshTab(960, 600);
    const layout = await driver.executeScript(`
      const bar = document.querySelector('.grid-toolbar').getBoundingClientRect();
      return [...document.querySelector('.grid-toolbar').children].map((el) => {
        const r = el.getBoundingClientRect();
        return { name: el.textContent.trim() || el.getAttribute('aria-label'), inside: r.left >= bar.left - 1 && r.right <= bar.right + 1,
                 cut: [el, ...el.querySelectorAll('button, select')].some((c) => c.scrollWidth > c.clientWidth + 1) };
      });`);
    for (const c of layout) assert.ok(c.inside && !c.cut, `${c.name}: ${JSON.stringify(c)}`);
    await press(driver, await button(driver, "Actions"));
    const menu = await driver.wait(until.elementLocated(By.css("[role=menu]")), T);
    const r = await driver.executeScript("return arguments[0].getBoundingClientRect().toJSON()", menu);
    assert.ok(r.top >= 0 && r.bottom <= 600.5, `menu at ${JSON.stringify(r)}`);
    await shot(driver, "smallest-960x600");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });
});
