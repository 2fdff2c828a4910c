// A table tab in the real window: its grid toolbar beside the open side panels, running a script of
// the table from its Scripts view and its header menu, and keeping the result with a description and
// tags.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { By, until } from "selenium-webdriver";
import { call, origin, windowSession } from "./support.mjs";

const T = 20000;
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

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

async function button(driver, text, scope = "", predicate = xpathText(text)) {
  const b = await driver.wait(
    until.elementLocated(By.xpath(`${scope}//button[${predicate}]`)),
    T,
    `button ${text}`,
  );
  await driver.wait(until.elementIsEnabled(b), T, `button ${text} enabled`);
  return b;
}

const activeTabTitle = (driver) =>
  driver.executeScript(
    "return document.querySelector('[role=tab][aria-selected=true] .doc-tab-title')?.textContent ?? ''",
  );

const toastTexts = (driver) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent)",
  );

/**
 * Where each control of the grid toolbar sits: a control narrower than its own content, outside the
 * toolbar or on top of another is one a person cannot use.
 */
const toolbarLayout = (driver) =>
  driver.executeScript(`
    const bar = document.querySelector('.grid-toolbar');
    const box = bar.getBoundingClientRect();
    const controls = [...bar.children].map((el) => {
      const r = el.getBoundingClientRect();
      const clipped = [el, ...el.querySelectorAll('button, select')].some((c) => c.scrollWidth > c.clientWidth + 1);
      return { name: el.textContent.trim() || el.getAttribute('aria-label') || el.className, left: r.left, right: r.right, top: r.top, bottom: r.bottom, clipped };
    });
    const search = bar.querySelector('input[aria-label="Search in table"]').getBoundingClientRect().width;
    return { box: { left: box.left, right: box.right, top: box.top, bottom: box.bottom }, controls, search };`);

function assertUsable(layout, when) {
  assert.ok(layout.search >= 150, `${when}: the search box is ${layout.search}px wide`);
  for (const c of layout.controls) {
    assert.ok(!c.clipped, `${when}: ${c.name} is cut off`);
    assert.ok(
      c.left >= layout.box.left - 1 && c.right <= layout.box.right + 1,
      `${when}: ${c.name} sticks out of the toolbar`,
    );
  }
  for (const [i, a] of layout.controls.entries()) {
    for (const b of layout.controls.slice(i + 1)) {
      const apart =
        a.right <= b.left + 0.5 ||
        b.right <= a.left + 0.5 ||
        a.bottom <= b.top + 0.5 ||
        b.bottom <= a.top + 0.5;
      assert.ok(apart, `${when}: ${a.name} overlaps ${b.name}`);
    }
  }
}

describe("table tab", () => {
  const session = windowSession("tessra-tabletab-", {
    tables: [
      {
        name: "gl",
        columns: [
          { name: "vendor", kind: "text" },
          { name: "amount", kind: "integer" },
        ],
        rows: [
          { vendor: "acme", amount: 50 },
          { vendor: "acme", amount: 150 },
          { vendor: "bolt", amount: 300 },
          { vendor: "corx", amount: 99 },
        ],
      },
    ],
  });
  let driver;
  let scope;
  let gl;

  before(async () => {
    ({ driver, scope } = session);
    gl = session.tables.gl.id;
    const input = `workspace/${scope.folder_id}/${gl}`;
    const body = {
      steps: [
        {
          id: "step_bigamounts01",
          operation: {
            type: "extract",
            inputTableIds: [input],
            configuration: {},
            output: { type: "result" },
            tessraCommand: 'OPEN "gl"\nEXTRACT RECORD IF amount > 100',
          },
          inputBinding: { 0: "table" },
          enabled: true,
        },
      ],
    };
    const saved = await call(driver, "save_script", {
      ...scope,
      script: {
        id: null,
        version: null,
        name: "Big amounts",
        description: null,
        body: JSON.stringify(body),
        table_ids: [input],
        step_count: 1,
      },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
  });

  const openTable = async (subTab) => {
    await driver.get(
      `${origin}/workspace?tab=${encodeURIComponent(`table:workspace/${scope.folder_id}/${gl}`)}`,
    );
    await driver.wait(async () => (await activeTabTitle(driver)) === "Gl", T, "table tab");
    // A sub-view's button also holds its count badge.
    if (subTab)
      await (
        await button(
          driver,
          subTab,
          "//*[@aria-label='Table sections']",
          `starts-with(normalize-space(), ${JSON.stringify(subTab)})`,
        )
      ).click();
  };

  it("keeps every toolbar control usable with both side panels open", async () => {
    // The default layout, then the side panel at its widest, leaving the grid the least room.
    for (const rightPanelSize of [24, 40]) {
      await driver.get(`${origin}/workspace`);
      await driver.executeScript(
        `localStorage.setItem("wyl:ui", JSON.stringify({ state: { sidebarCollapsed: false, sidebarSize: 20, rightPanelOpen: true, rightPanelSize: arguments[0], rightPanelTab: "columns" }, version: 1 }));`,
        rightPanelSize,
      );
      await openTable();
      await driver.wait(
        until.elementLocated(By.css(".grid-toolbar input[aria-label='Search in table']")),
        T,
        "toolbar",
      );
      await driver.wait(until.elementLocated(By.css("aside.right-panel")), T, "side panel");
      assertUsable(await toolbarLayout(driver), `side panel at ${rightPanelSize}%`);
    }
  });

  it("runs a script from the Scripts view and saves its result with a description and tags", async () => {
    await openTable("Scripts");
    const row = await driver.wait(
      until.elementLocated(
        By.xpath(`//li[contains(@class,'script-line')][.//button[${xpathText("Big amounts")}]]`),
      ),
      T,
    );
    assert.match(await row.getText(), /1 step · v1 · updated/);
    assert.match(await row.getText(), /never run/);
    await (await button(driver, "Run", "//li[contains(@class,'script-line')]")).click();
    await driver.wait(
      async () => (await activeTabTitle(driver)) === "Big amounts result",
      T,
      "the result's preview tab",
    );
    await driver.wait(
      async () =>
        (await toastTexts(driver)).some((t) =>
          t.includes("Big amounts completed. Review the result, then save it as a table."),
        ),
      T,
      "completion toast",
    );
    await driver.wait(
      until.elementLocated(By.xpath(`//*[@data-testid='preview-rows' and ${xpathText("2 rows")}]`)),
      T,
      "preview rows",
    );

    await (await button(driver, "Save as table")).click();
    const dialog = await driver.wait(
      until.elementLocated(By.xpath("//*[@role='dialog'][.//h2[normalize-space()='Save as table']]")),
      T,
    );
    const name = await dialog.findElement(By.css("input[aria-label='Table name']"));
    assert.equal(await name.getAttribute("value"), "Big amounts result");
    // The result stays in its folder: the folder is shown but cannot be changed.
    const folder = await dialog.findElement(By.css("select[aria-label=Folder]"));
    assert.equal(await folder.isEnabled(), false);
    assert.equal(await folder.getText(), "Audit");
    await setText(driver, name, "  ");
    await (await button(driver, "Save", "//*[@role='dialog']")).click();
    await driver.wait(
      until.elementLocated(
        By.xpath(`//*[@role='dialog']//*[@role='alert' and ${xpathText("Enter a name for the table.")}]`),
      ),
      T,
    );
    assert.equal(
      await driver.executeScript("return document.activeElement?.getAttribute('aria-label')"),
      "Table name",
    );

    await setText(driver, name, "big_amounts");
    await setText(
      driver,
      await dialog.findElement(By.css("textarea[aria-label=Description]")),
      "Postings above 100",
    );
    await setText(driver, await dialog.findElement(By.css("input[aria-label=Tags]")), " fy2025, , review ");
    await (await button(driver, "Save", "//*[@role='dialog']")).click();
    await driver.wait(
      async () => (await activeTabTitle(driver)) === "Big Amounts",
      T,
      "the saved table's tab",
    );
    const info = await call(driver, "table_info", { ...scope, table: "big_amounts" });
    assert.equal(info.ok, true, JSON.stringify(info));
    assert.equal(info.value.row_count, 2);
    assert.equal(info.value.description, "Postings above 100");
    assert.deepEqual(info.value.tags, ["fy2025", "review"]);
  });

  it("runs a script from the table header's Run Script menu", async () => {
    // Within the same page, so the run above is still known.
    await (
      await driver.findElement(
        By.xpath(`//*[@role='tab'][.//*[contains(@class,'doc-tab-title') and ${xpathText("Gl")}]]`),
      )
    ).click();
    await driver.wait(async () => (await activeTabTitle(driver)) === "Gl", T, "table tab");
    const trigger = await button(driver, "Run Script");
    await trigger.click();
    const menu = await driver.wait(until.elementLocated(By.css("[role=menu]")), T);
    assert.match(await menu.getText(), /Scripts using this table/i);
    const item = await menu.findElement(
      By.xpath(`.//*[@role='menuitem'][contains(normalize-space(), 'Big amounts')]`),
    );
    // The first run above left its status beside the script.
    assert.match(await item.getText(), /completed/);
    await item.click();
    await driver.wait(
      async () => (await activeTabTitle(driver)) === "Big amounts result",
      T,
      "a new preview tab",
    );
  });
});
