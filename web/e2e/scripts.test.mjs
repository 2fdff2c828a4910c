// The command palette, the raw script runner and the script editor in the real window: a script
// written line by line in the text view, with the table named as the tree shows it; the same four
// steps built with the operation forms, seen as text, saved with Ctrl+S, run, and run again after a
// restart of the application on the same data folder. Both give the figures counted by hand.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { call, currentWorkspace, openWindow, shotOnFailure } from "./support.mjs";
import {
  T,
  chooseOption,
  palette,
  press,
  pressButton,
  screenshot,
  controlKey,
  typeInto,
  typeKeys,
  waitGone,
  xpathText,
} from "./acting.mjs";
import { DUPLICATES, SUMMARY, openLedgerWindow, readResults } from "./ledger.mjs";

const OPS = "//*[@data-testid='script-operations']";
const TEXT = "[data-testid=script-text]";
const EDITOR = "//*[@data-testid='step-editor']";

/** Ticks the named columns in the column picker labelled `label` of the step editor. */
async function pickColumns(driver, label, names) {
  const picker = `${EDITOR}//*[@data-testid='column-picker'][./span[${xpathText(label)}]]`;
  await press(driver, By.xpath(`${picker}//button[contains(@class,'picker-button')]`), `${label} picker`);
  for (const name of names)
    await press(driver, By.xpath(`${picker}//label[.//span[${xpathText(name)}]]/input`), `${label}: ${name}`);
  await typeKeys(driver, Key.ESCAPE);
}

describe("command palette, raw runner and scripts", () => {
  const dataHome = mkdtempSync(join(tmpdir(), "tessra-scripts-"));
  let driver;
  let folder;

  before(async () => {
    ({ driver, folder } = await openLedgerWindow(dataHome));
  });

  afterEach((t) => shotOnFailure(driver, t));

  after(async () => {
    await driver?.quit().catch(() => {});
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it("runs raw text, shows a count, and underlines the span of a syntax error", async () => {
    await palette(driver, "Run raw Tessra script…");
    const editor = By.css("textarea[aria-label='Tessra script']");
    await typeInto(driver, editor, 'OPEN "Gl 2024"\nCOUNT', "editor");
    await pressButton(driver, "Run query");
    const result = await driver.wait(until.elementLocated(By.css("[data-testid=raw-result]")), T);
    assert.deepEqual(JSON.parse(await result.getText()), { Count: 6 });

    await typeInto(
      driver,
      editor,
      'OPEN "gl_2024"\n! the bad line follows\nEXTRACT RECORD IF amount > 100 WHERE x',
    );
    await pressButton(driver, "Run query");
    const location = await driver.wait(until.elementLocated(By.css("[data-testid=error-location]")), T);
    assert.match(await location.getText(), /^Line 3\s*EXTRACT/);
    const mark = await location.findElement(By.css("mark"));
    assert.notEqual((await mark.getText()).trim(), "");
    assert.ok("EXTRACT RECORD IF amount > 100 WHERE x".includes(await mark.getText()));
    const error = await driver.findElement(By.css("[data-testid=raw-error]")).getText();
    assert.doesNotMatch(error, /^Line 3: /);
    await pressButton(driver, "Close");
    await waitGone(driver, "[role=dialog]");
  });

  it("closes only the completion list on Escape, then the runner, and keeps the text", async () => {
    await controlKey(driver, "e", true);
    const editor = By.css("textarea[aria-label='Tessra script']");
    await typeInto(driver, editor, "COUNT\nsum", "editor");
    const list = await driver.wait(until.elementLocated(By.css("[role=listbox][aria-label=Keywords]")), T);
    // The list opens at the caret: under the second line, starting near its third character.
    const area = await driver.findElement(editor).getRect();
    const box = await list.getRect();
    await screenshot(driver, "raw-runner-completion");
    assert.ok(Math.abs(box.y - (area.y + 8 + 2 * 18)) <= 6, `list top ${box.y}, editor top ${area.y}`);
    assert.ok(
      box.x > area.x + 8 + 2 * 6 && box.x < area.x + 8 + 4 * 9,
      `list left ${box.x}, editor ${area.x}`,
    );

    await typeKeys(driver, Key.ESCAPE);
    await waitGone(driver, "[role=listbox][aria-label=Keywords]");
    assert.equal((await driver.findElements(By.css("[role=dialog]"))).length, 1, "the runner stays open");

    await typeKeys(driver, Key.ESCAPE);
    await waitGone(driver, "[role=dialog]");
    await controlKey(driver, "e", true);
    const again = await driver.wait(until.elementLocated(editor), T);
    assert.equal(await again.getAttribute("value"), "COUNT\nsum");
    await pressButton(driver, "Close");
    await waitGone(driver, "[role=dialog]");
  });

  it("offers, upper-cases and colours the dictionary's words, the language's own among them", async () => {
    await controlKey(driver, "e", true);
    const editor = By.css("textarea[aria-label='Tessra script']");
    const LIST = "[role=listbox][aria-label=Keywords]";
    const offered = () =>
      driver.executeScript(
        `return [...document.querySelectorAll('${LIST} [role=option]')]
           .map((o) => [o.querySelector('strong').textContent, o.title])`,
      );
    await typeInto(driver, editor, "transp", "editor");
    await driver.wait(until.elementLocated(By.css(LIST)), T);
    assert.deepEqual(await offered(), [["TRANSPOSE", "Turn a table on its side"]]);
    await screenshot(driver, "raw-runner-completion-transpose");
    await press(
      driver,
      By.xpath("//*[@role='listbox']//*[@role='option'][.//strong[.='TRANSPOSE']]"),
      "TRANSPOSE",
    );
    await waitGone(driver, LIST);

    await typeKeys(
      driver,
      "\nstatistics on amount nullcount var \ngaps on date every 1 month by client \ngro",
    );
    await driver.wait(until.elementLocated(By.css(LIST)), T);
    assert.deepEqual(await offered(), [["GROUP", "Group of commands"]]);
    await screenshot(driver, "raw-runner-completion-group");
    await typeKeys(driver, Key.ESCAPE);
    await waitGone(driver, LIST);
    assert.equal(
      await driver.findElement(editor).getAttribute("value"),
      "TRANSPOSE\nSTATISTICS ON amount NULLCOUNT VAR \nGAPS ON DATE every 1 MONTH BY client \ngro",
    );
    const coloured = await driver.executeScript(
      `return [...document.querySelectorAll('.keyword-overlay .kw')].map((s) => [s.textContent, getComputedStyle(s).color])`,
    );
    await screenshot(driver, "raw-runner-language-words");
    assert.deepEqual(
      coloured.map(([word]) => word),
      ["TRANSPOSE", "STATISTICS", "ON", "NULLCOUNT", "VAR", "GAPS", "ON", "DATE", "MONTH", "BY"],
    );
    // Commands in one colour, the statistics' measures in another, sorting words in a third.
    const colour = Object.fromEntries(coloured);
    assert.equal(colour.TRANSPOSE, colour.GAPS);
    assert.equal(colour.NULLCOUNT, colour.VAR);
    assert.notEqual(colour.NULLCOUNT, colour.GAPS);
    assert.notEqual(colour.BY, colour.GAPS);
    assert.notEqual(colour.BY, colour.NULLCOUNT);
    await pressButton(driver, "Close");
    await waitGone(driver, "[role=dialog]");
  });

  it("reads typed lines into steps, refuses a line it can't read, saves and runs them", async () => {
    await palette(driver, "New script");
    await typeInto(driver, By.xpath("//*[@role='dialog']//input"), "Typed checks", "script name");
    await pressButton(driver, "Create", "//*[@role='dialog']");
    await driver.wait(until.elementLocated(By.css("[data-testid=script-editor]")), T, "script editor");
    await press(driver, By.xpath("//label[normalize-space()='View as text']/input"), "View as text");

    // The table as the tree shows it; Enter moves on to the line for the first step.
    await typeInto(driver, By.css(`${TEXT} textarea[aria-label='New block table']`), 'OPEN "Gl 2024"\n');
    const newLine = By.css(`${TEXT} textarea[aria-label='New step']`);
    await driver.wait(
      async () => (await driver.switchTo().activeElement().getAttribute("aria-label")) === "New step",
      T,
      "the new line has the keyboard",
    );
    await typeKeys(driver, "SORT ON Amount\n");
    const error = await driver.wait(until.elementLocated(By.css(`${TEXT} [role=alert]`)), T);
    assert.equal(await error.getText(), 'Expected "<column> ↑" or "<column> ↓", got "Amount"');
    assert.equal(await driver.findElement(By.xpath("//button[normalize-space()='Save']")).isEnabled(), false);

    await controlKey(driver, "a");
    await typeKeys(driver, Key.BACK_SPACE, "EXTRACT FIELDS Vendor, Amount\n");
    await typeKeys(driver, "SORT ON Amount ↓\n");
    await typeKeys(driver, "summarize on vendor subtotal amount\n");
    await typeKeys(driver, "DUPLICATES ON Invoice\n");
    // Leaving the emptied line adds nothing more.
    await press(driver, By.css(`${TEXT} .text-intro p`), "the intro");
    const lines = () =>
      driver.executeScript(
        `return [...document.querySelectorAll('${TEXT} .text-block textarea')].map((t) => t.value)`,
      );
    assert.deepEqual(await lines(), [
      'OPEN "gl_2024"',
      "EXTRACT FIELDS Vendor, Amount",
      "SORT ON Amount ↓",
      "SUMMARIZE ON Vendor SUBTOTAL Amount",
      "DUPLICATES ON Invoice",
      "",
      "",
    ]);
    assert.equal(await driver.findElement(newLine).getAttribute("value"), "");
    await screenshot(driver, "script-typed");

    await controlKey(driver, "s");
    await waitGone(driver, ".script-head [aria-label='Unsaved changes']");
    const listed = (await call(driver, "list_scripts", { workspace_id: "workspace", folder_id: folder }))
      .value;
    assert.deepEqual(
      listed.map((s) => [s.name, s.step_count]),
      [["Typed checks", 4]],
    );
    // Ctrl+Enter runs the saved script.
    await driver.wait(
      until.elementIsEnabled(driver.findElement(By.xpath("//button[normalize-space()='Run']"))),
      T,
    );
    const run = await readResults(driver, folder, async () => controlKey(driver, Key.ENTER), 4);
    assert.deepEqual(run.summary, SUMMARY);
    assert.deepEqual(run.duplicates, DUPLICATES);
  });

  it("builds a four-step script with the forms, saves it with Ctrl+S, runs it, and again after a restart", async () => {
    await palette(driver, "New script");
    await typeInto(driver, By.xpath("//*[@role='dialog']//input"), "Vendor checks", "script name");
    await pressButton(driver, "Create", "//*[@role='dialog']");
    await driver.wait(until.elementLocated(By.css("[data-testid=script-editor]")), T, "script editor");

    // 1. Extract the vendor and amount fields of the ledger.
    await pressButton(driver, "Extract", OPS);
    await chooseOption(driver, By.css("select[aria-label='Input']"), "gl_2024 (6 rows)");
    await press(driver, By.xpath(`${EDITOR}//label[.//span[${xpathText("Fields (choose columns)")}]]/input`));
    await pickColumns(driver, "Fields to extract", ["Vendor", "Amount"]);
    // 2. Sort that output by amount, largest first.
    await pressButton(driver, "Sort", OPS);
    await chooseOption(driver, By.css("select[aria-label='Input']"), "Extract output (step)");
    await pressButton(driver, "Sort key", EDITOR);
    await chooseOption(driver, By.css("select[aria-label='Sort column']"), "Amount");
    await pressButton(driver, "Ascending", EDITOR);
    // 3. Summarize the sorted output by vendor.
    await pressButton(driver, "Summarize", OPS);
    await chooseOption(driver, By.css("select[aria-label='Input']"), "Sort output (step)");
    await pickColumns(driver, "Group by", ["Vendor"]);
    await pickColumns(driver, "Subtotal (sum)", ["Amount"]);
    // 4. The ledger's repeated invoices.
    await pressButton(driver, "Duplicates", OPS);
    await chooseOption(driver, By.css("select[aria-label='Input']"), "gl_2024 (6 rows)");
    await pickColumns(driver, "Duplicate on", ["Invoice"]);

    const cards = await driver.findElements(By.css("[data-testid=step-card]"));
    assert.equal(cards.length, 4);
    assert.equal((await driver.findElements(By.css("[data-testid=step-editor] [role=alert]"))).length, 0);
    await screenshot(driver, "script-steps");

    // The same script as text, and back.
    await press(driver, By.xpath(`//label[${xpathText("View as text")}]/input`), "View as text");
    const lines = async () =>
      driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=script-text] .text-block textarea')].map((t) => t.value)",
      );
    assert.deepEqual(await lines(), [
      'OPEN "gl_2024"',
      'EXTRACT FIELDS Vendor, Amount TO "extract_output"',
      'OPEN "Extract output (step)"',
      'SORT ON Amount ↓ TO "sort_output"',
      'OPEN "Sort output (step)"',
      'SUMMARIZE ON Vendor SUBTOTAL Amount TO "summarize_output"',
      'OPEN "gl_2024"',
      'DUPLICATES ON Invoice LIST ALL TO "duplicates_output"',
      "",
      "",
    ]);
    await screenshot(driver, "script-as-text");
    await press(driver, By.xpath(`//label[${xpathText("View as text")}]/input`), "View as text");
    assert.equal((await driver.findElements(By.css("[data-testid=step-card]"))).length, 4);

    await controlKey(driver, "s");
    await waitGone(driver, ".script-head [aria-label='Unsaved changes']");
    const listed = (await call(driver, "list_scripts", { workspace_id: "workspace", folder_id: folder }))
      .value;
    assert.deepEqual(
      listed.map((s) => [s.name, s.step_count]),
      [
        ["Typed checks", 4],
        ["Vendor checks", 4],
      ],
    );

    const first = await readResults(driver, folder, async () => pressButton(driver, "Run"), 4);
    assert.deepEqual(first.summary, SUMMARY);
    assert.deepEqual(first.duplicates, DUPLICATES);
    // The run opened its last result in a tab of its own; back to the script.
    await palette(driver, "Switch to Vendor checks");
    await pressButton(driver, "History", "//*[@data-testid='script-editor']");
    await driver.wait(
      async () =>
        (
          await driver.findElements(
            By.xpath(`//*[@data-testid='script-history']//button[${xpathText("Open output")}]`),
          )
        ).length === 4,
      T,
      "each step's output in the history",
    );
    await screenshot(driver, "script-history");

    await driver.quit();
    driver = await openWindow(dataHome);
    await currentWorkspace(driver);
    await palette(driver, "Open script Vendor checks");
    await driver.wait(until.elementLocated(By.css("[data-testid=script-editor]")), T, "script after restart");
    const again = await readResults(driver, folder, async () => pressButton(driver, "Run"), 4);
    assert.deepEqual(again, first);
  });
});
