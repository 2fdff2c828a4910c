// Shared by the operation dialog tests: a person's pointer and keys on the real window, window sizes,
// screenshots, and the table the dialogs open on.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { call } from "./support.mjs";

export const T = 20000;
export const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;
export const DIALOG = "//*[@data-testid='operation-dialog']";
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Where the window tests leave their pictures, to be looked at (TESSRA_E2E_PICTURES, else /tmp). */
const pictures = process.env.TESSRA_E2E_PICTURES ?? "/tmp/tessra-dialog-shots";

export async function picture(driver, name) {
  mkdirSync(pictures, { recursive: true });
  const size = await driver.executeScript("return `${innerWidth}x${innerHeight}`");
  writeFileSync(join(pictures, `${name}-${size}.png`), await driver.takeScreenshot(), "base64");
}

/** Sizes the window so that its page is `width` by `height` pixels. */
export async function windowSize(driver, width, height) {
  for (let i = 0; i < 3; i++) {
    const inner = await driver.executeScript("return [innerWidth, innerHeight]");
    if (inner[0] === width && inner[1] === height) return;
    const rect = await driver.manage().window().getRect();
    await driver
      .manage()
      .window()
      .setRect({
        width: rect.width + (width - inner[0]),
        height: rect.height + (height - inner[1]),
      });
    await sleep(300);
  }
  const inner = await driver.executeScript("return [innerWidth, innerHeight]");
  assert.deepEqual(inner, [width, height], "page size");
}

/** The centre of an element as drawn, and what the page draws on top there. */
const drawnCentre = (driver, el) =>
  driver.executeScript(
    `const el = arguments[0];
     el.scrollIntoView({ block: "nearest", inline: "nearest" });
     const r = el.getBoundingClientRect();
     const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
     const top = document.elementFromPoint(x, y);
     const label = el.closest("label");
     return { x, y, w: r.width, h: r.height,
              hit: !!top && (el.contains(top) || top.contains(el) || (!!label && label.contains(top))) };`,
    el,
  );

/**
 * Presses and releases the mouse at the element's drawn centre, as a person's click; fails when
 * something else is drawn over that point (a clipped or covered control cannot be clicked).
 */
export async function clickAt(driver, el, what = "element") {
  const at = await drawnCentre(driver, el);
  assert.ok(at.w > 0 && at.h > 0, `${what} is drawn (${at.w}×${at.h})`);
  assert.ok(at.hit, `${what} is on top where it is drawn`);
  await driver
    .actions({ async: true })
    .move({ x: at.x, y: at.y, origin: "viewport" })
    .press()
    .release()
    .perform();
  await driver.actions().clear();
}

export const find = (driver, xpath, what = xpath) =>
  driver.wait(until.elementLocated(By.xpath(xpath)), T, what);

/** Clicks the dialog's button with this text where it is drawn. */
export async function clickButton(driver, text, scope = DIALOG) {
  const b = await find(driver, `${scope}//button[${xpathText(text)}]`, `button ${text}`);
  await driver.wait(until.elementIsEnabled(b), T, `button ${text} enabled`);
  await clickAt(driver, b, `button ${text}`);
}

/** The input or select of the dialog's field with this label text. */
export const field = (driver, label) =>
  find(
    driver,
    `${DIALOG}//label[.//span[${xpathText(label)}]]//*[self::input or self::select]`,
    `field ${label}`,
  );

/** Clicks a field and types into it, replacing what it held. */
export async function typeInto(driver, el, text) {
  await clickAt(driver, el, "field");
  await driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).perform();
  await driver.actions().sendKeys(Key.BACK_SPACE).perform();
  if (text !== "") await driver.actions().sendKeys(text).perform();
}

/** Chooses an option of a select with the keyboard, as a person tabbing through a form does. */
export async function chooseOption(driver, select, optionText) {
  const index = await driver.executeScript(
    "return [...arguments[0].options].findIndex((o) => o.textContent.trim() === arguments[1])",
    select,
    optionText,
  );
  assert.ok(index >= 0, `option ${optionText}`);
  await driver.executeScript("arguments[0].focus()", select);
  const current = await driver.executeScript("return arguments[0].selectedIndex", select);
  const key = index > current ? Key.ARROW_DOWN : Key.ARROW_UP;
  for (let i = 0; i < Math.abs(index - current); i++) await driver.actions().sendKeys(key).perform();
  await driver.wait(
    async () => (await driver.executeScript("return arguments[0].selectedIndex", select)) === index,
    T,
    `option ${optionText} chosen`,
  );
}

/** The button of the dialog's column picker with this label, and a box of its open list. */
export const pickerButton = (driver, label) =>
  find(
    driver,
    `${DIALOG}//*[@data-testid='column-picker'][span[${xpathText(label)}]]//button[contains(@class,'picker-button')]`,
    `picker ${label}`,
  );
export const pickerBox = (driver, column) =>
  find(
    driver,
    `${DIALOG}//*[@data-testid='column-picker']//li//label[span[${xpathText(column)}]]/input`,
    `box ${column}`,
  );
export const dialogOpen = async (driver) =>
  (await driver.findElements(By.css("[data-testid=operation-dialog]"))).length > 0;

export const dialogText = async (driver) =>
  (await driver.findElement(By.css("[data-testid=operation-dialog]"))).getText();

/** Opens an operation from the right-hand panel's list, on the table in view. */
export async function openOperation(driver, label, title = label) {
  const entry = await find(
    driver,
    `//button[contains(@class,'op-entry')][.//*[contains(@class,'op-label') and ${xpathText(label)}]]`,
    `${label} entry`,
  );
  await driver.wait(until.elementIsEnabled(entry), T, `${label} entry enabled`);
  await clickAt(driver, entry, `${label} entry`);
  await find(driver, `${DIALOG}//h2[${xpathText(title)}]`, `${title} dialog`);
  // The form is drawn once the table has loaded.
  await driver.wait(
    async () =>
      (await driver.findElements(By.css("[data-testid=operation-dialog] .operation-form"))).length > 0,
    T,
    "form drawn",
  );
}

export async function pressEscape(driver) {
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await sleep(200);
}

/** The validation messages listed above the form. */
export const errorList = (driver) =>
  driver.executeScript(
    "return [...document.querySelectorAll('[data-testid=operation-errors] li')].map((li) => li.textContent)",
  );

/** Waits until the run closed the dialog and answers the newest session result's command and rows. */
export async function newestResult(driver, scope) {
  await driver.wait(async () => !(await dialogOpen(driver)), T, "dialog closes after the run");
  const results = await call(driver, "list_results", scope);
  assert.equal(results.ok, true, JSON.stringify(results));
  const newest = results.value[0];
  const page = await call(driver, "execute_query", {
    ...scope,
    table: newest.table,
    query_model: { offset: 0, limit: 1000, sort: [], search: null, filter_group: null, columns: null },
    op_id: null,
  });
  assert.equal(page.ok, true, JSON.stringify(page));
  return { command: newest.command ?? "", label: newest.label, table: newest.table, page: page.value };
}
