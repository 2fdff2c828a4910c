// Acting in the window as a person does: pointer presses at an element's drawn place, keys typed
// into whatever has the keyboard, and waits for what the window shows.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";

export const T = 20000;
export const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

/** Finds the element again until it is shown and enabled, brings it into view and presses it. */
export async function press(driver, locator, what = String(locator)) {
  let last;
  await driver.wait(
    async () => {
      const found = await driver.findElements(locator);
      const el = found[0];
      if (!el || !(await el.isDisplayed()) || !(await el.isEnabled())) {
        last = { name: "state", message: el ? "hidden or disabled" : "not found" };
        return false;
      }
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' })", el);
      try {
        await driver.actions({ async: true }).move({ origin: el }).click().perform();
      } catch (e) {
        // Covered for a moment (a toast, a closing popup): try again once it settles.
        if (e.name === "ElementNotInteractableError" || e.name === "MoveTargetOutOfBoundsError") {
          last = e;
          return false;
        }
        throw e;
      }
      return true;
    },
    T,
    `press ${what}${last ? ` (${last.name} ${last.message})` : ""}`,
  );
}

export const pressButton = (driver, text, scope = "") =>
  press(driver, By.xpath(`${scope}//button[${xpathText(text)}]`), `button ${text}`);

/** Keys typed into the element that has the keyboard; a line break in a text is the Enter key. */
export async function typeKeys(driver, ...keys) {
  const typed = keys.flatMap((k) =>
    k.length > 1 && k.includes("\n")
      ? k.split("\n").flatMap((part, i) => (i ? [Key.ENTER, part] : [part]))
      : [k],
  );
  await driver
    .actions()
    .sendKeys(...typed.filter((k) => k !== ""))
    .perform();
}

/** A key pressed with Control held, e.g. Control+S. */
export async function controlKey(driver, key, shift = false) {
  let a = driver.actions().keyDown(Key.CONTROL);
  if (shift) a = a.keyDown(Key.SHIFT);
  a = a.sendKeys(key);
  if (shift) a = a.keyUp(Key.SHIFT);
  await a.keyUp(Key.CONTROL).perform();
}

/** Presses into a field, empties it with the keyboard and types the text. */
export async function typeInto(driver, locator, text, what) {
  await press(driver, locator, what);
  await controlKey(driver, "a");
  await typeKeys(driver, Key.BACK_SPACE, text);
}

/** Chooses an entry of a native list box with the keyboard, as a person does once it has the focus. */
export async function chooseOption(driver, locator, text) {
  // The list may be drawn anew while it settles, so it is looked up again for every step.
  const shown = () =>
    driver.executeScript(
      `const el = arguments[0];
       return { options: [...el.options].filter((o) => !o.disabled).map((o) => o.textContent.trim()),
                chosen: el.selectedOptions[0]?.textContent.trim() ?? "", focused: document.activeElement === el };`,
      driver.findElement(locator),
    );
  await driver.wait(async () => (await shown()).options.includes(text), T, `option ${text}`);
  await driver.wait(
    async () => {
      await driver.executeScript("arguments[0].focus()", driver.findElement(locator));
      return (await shown()).focused;
    },
    T,
    `focus ${locator}`,
  );
  // Home, then Down until the wanted entry is chosen: the list moves its choice as the keys arrive.
  await typeKeys(driver, Key.HOME);
  for (let i = 0; i < 60; i++) {
    if ((await shown()).chosen === text) return;
    await typeKeys(driver, Key.ARROW_DOWN);
  }
  throw new Error(`could not choose ${text}`);
}

export async function palette(driver, search) {
  await controlKey(driver, "k");
  const input = await driver.wait(until.elementLocated(By.css("[cmdk-input]")), T, "palette input");
  await driver.wait(until.elementIsVisible(input), T);
  await typeKeys(driver, search);
  await press(driver, By.xpath(`//*[@cmdk-item][.//*[${xpathText(search)}]]`), `palette item ${search}`);
}

export async function waitGone(driver, css) {
  await driver.wait(
    async () => (await driver.findElements(By.css(css))).length === 0,
    T,
    `${css} still shown`,
  );
}

/** Saves what the window shows under /tmp for a person to look at. */
export async function screenshot(driver, name) {
  const folder = process.env.TESSRA_E2E_LOOK ?? "/tmp";
  // The picture is the last frame drawn, which lags the page on a busy machine: let two frames
  // pass first (or half a second where none is drawn).
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const timer = setTimeout(done, 500);
    requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(timer); done(); }));`);
  writeFileSync(join(folder, `${name}.png`), await driver.takeScreenshot(), "base64");
}
