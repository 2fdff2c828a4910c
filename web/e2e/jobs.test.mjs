// A long command typed into the raw runner, and a long read of the import wizard, show up in the jobs
// indicator, which stays reachable above the dialog's backdrop, and are cancelled from there with the
// pointer, the dialog staying open to say so, at 1280×800 and at 1600×1000.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { writeXlsx } from "./files.mjs";
import { call, dropFile, openImportWizard, origin, windowSession } from "./support.mjs";

const T = 30000;
// Pictures to look at; TESSRA_E2E_PICTURES names a folder of one's own when several run at once.
const PICTURES = process.env.TESSRA_E2E_PICTURES ?? "/tmp";
mkdirSync(PICTURES, { recursive: true });
const ROWS = 20000;
const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;

// Names of one length, so a wide fuzzy match has to compare nearly every pair: a run of minutes.
function names() {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  return Array.from({ length: ROWS }, () => ({
    name: Array.from({ length: 10 }, () => String.fromCharCode(97 + (next() % 26))).join(""),
  }));
}

async function press(driver, el) {
  await driver.actions({ async: true }).move({ origin: el }).click().perform();
}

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

describe("jobs indicator", () => {
  const session = windowSession("tessra-jobs-", {
    tables: [{ name: "vendors", columns: [{ name: "name", kind: "text" }], rows: names() }],
  });
  let driver;
  let key;
  let scope;

  // A workbook large enough that its read is still running when the cancel comes.
  let big;

  before(() => {
    ({ driver, scope } = session);
    key = session.tables.vendors.key;
    big = join(session.files(), "big.xlsx");
    const rows = [["id", "amount", "branch", "note"]];
    for (let i = 0; i < 1000000; i++) rows.push([i, i * 1.5, `B${i % 100}`, i % 7]);
    writeXlsx(big, [{ name: "Big", rows }]);
  });

  for (const [width, height] of [
    [1280, 800],
    [1600, 1000],
  ]) {
    it(`cancels a long raw run from the jobs indicator above the runner at ${width}×${height}`, async () => {
      await setSize(driver, width, height);
      await driver.get(`${origin}/workspace?tab=${encodeURIComponent(key)}`);
      await driver.wait(until.elementLocated(By.css("[data-testid=grid-status]")), T);
      await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, "k"));
      const search = await driver.wait(until.elementLocated(By.css("[cmdk-input]")), T, "palette input");
      await setText(driver, search, "Run raw Tessra script…");
      await press(
        driver,
        await driver.wait(
          until.elementLocated(By.xpath(`//*[@cmdk-item][.//*[${xpathText("Run raw Tessra script…")}]]`)),
          T,
        ),
      );
      const editor = await driver.wait(
        until.elementLocated(By.css("textarea[aria-label='Tessra script']")),
        T,
      );
      await setText(driver, editor, `FUZZYDUP ON name LEVDISTANCE 6 TO "near"`);
      await press(
        driver,
        await driver.findElement(By.xpath(`//*[@role='dialog']//button[${xpathText("Run query")}]`)),
      );

      // The job shows in the top bar while the runner's backdrop covers the page.
      const jobs = await driver.wait(
        until.elementLocated(By.css(".top-bar button[aria-label='1 job running']")),
        T,
        "the run as a job",
      );
      assert.ok(await driver.findElement(By.css(".dialog-overlay")).isDisplayed());
      // What a pointer at the button's middle would hit is the button itself, not the backdrop.
      const hit = await driver.executeScript(
        `const r = arguments[0].getBoundingClientRect();
         const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
         return arguments[0].contains(el);`,
        jobs,
      );
      assert.equal(hit, true, "the jobs button is covered");
      await press(driver, jobs);
      const popover = await driver.wait(
        until.elementLocated(By.css("[data-testid=jobs-popover] [data-testid=job]")),
        T,
        "the job's line",
      );
      assert.match(await popover.getText(), /Tessra script/);
      const clock = async () => /(\d+:\d\d)/.exec(await popover.getText())?.[1];
      const started = await clock();
      assert.ok(started, "the job's clock");
      await driver.wait(async () => (await clock()) !== started, T, "the job's clock runs");
      writeFileSync(
        join(PICTURES, `h39-jobs-${width}x${height}.png`),
        await driver.takeScreenshot(),
        "base64",
      );
      await press(driver, await popover.findElement(By.css("button[aria-label='Cancel job']")));

      // The run ends cancelled: the job leaves the list and the run wrote nothing.
      await driver.wait(
        until.elementLocated(By.css(".top-bar button[aria-label='No jobs running']")),
        T,
        "no job left",
      );
      const tables = (await call(driver, "list_table_infos", scope)).value.map((t) => t.name);
      assert.deepEqual(tables, ["vendors"]);
      // The runner that waited for the run stays open, says the run was cancelled and keeps the text.
      const said = await driver.wait(
        until.elementLocated(By.css("[role=dialog] [data-testid=raw-error]")),
        T,
        "the runner says why the run stopped",
      );
      await driver.wait(async () => (await said.getText()).startsWith("Cancelled."), T, "Cancelled.");
      await new Promise((r) => setTimeout(r, 500));
      const runner = await driver.findElements(
        By.xpath(`//*[@role='dialog'][.//*[${xpathText("Run raw Tessra script")}]]`),
      );
      assert.equal(runner.length, 1, "the runner is still open");
      assert.equal(
        await driver.findElement(By.css("textarea[aria-label='Tessra script']")).getAttribute("value"),
        `FUZZYDUP ON name LEVDISTANCE 6 TO "near"`,
      );
      writeFileSync(
        join(PICTURES, `h39-jobs-cancelled-${width}x${height}.png`),
        await driver.takeScreenshot(),
        "base64",
      );
      await driver.actions().sendKeys(Key.ESCAPE).perform();
    });

    it(`follows an import's read in the jobs indicator and cancels it there at ${width}×${height}`, async () => {
      await setSize(driver, width, height);
      await driver.get(`${origin}/workspace?tab=${encodeURIComponent(key)}`);
      await driver.wait(until.elementLocated(By.css("[data-testid=grid-status]")), T);
      const wizard = await openImportWizard(driver, "Audit");
      await dropFile(driver, big);
      for (const text of ["Next", "Preview fields"]) {
        const b = await driver.wait(
          until.elementLocated(By.xpath(`//*[@role='dialog']//button[${xpathText(text)}]`)),
          T,
          `button ${text}`,
        );
        await driver.wait(until.elementIsEnabled(b), T, `button ${text} enabled`);
        await press(driver, b);
      }

      // The read shows as a job above the wizard's backdrop, with its progress; it is cancelled at once,
      // while it still runs.
      const jobs = await driver.wait(
        until.elementLocated(By.css(".top-bar button[aria-label='1 job running']")),
        T,
        "the read as a job",
      );
      await press(driver, jobs);
      const line = await driver.wait(
        until.elementLocated(By.css("[data-testid=jobs-popover] [data-testid=job]")),
        T,
        "the job's line",
      );
      assert.match(await line.getText(), /^Reading big\.xlsx/);
      assert.equal((await line.findElements(By.css("progress"))).length, 1, "the read's progress");
      await press(driver, await line.findElement(By.css("button[aria-label='Cancel job']")));

      // The wizard stays open and says that nothing was saved; no table was made.
      await driver.wait(
        until.elementLocated(By.css(".top-bar button[aria-label='No jobs running']")),
        T,
        "no job left",
      );
      await driver.wait(
        async () => /Import cancelled\. Nothing was saved\./.test(await wizard.getText()),
        T,
        "the wizard says the read was cancelled",
      );
      assert.equal((await driver.findElements(By.css("[role=dialog].wizard"))).length, 1, "the wizard stays");
      const tables = (await call(driver, "list_table_infos", scope)).value.map((t) => t.name);
      assert.deepEqual(tables, ["vendors"]);
      writeFileSync(
        join(PICTURES, `h39-jobs-import-cancelled-${width}x${height}.png`),
        await driver.takeScreenshot(),
        "base64",
      );
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await driver.wait(
        async () => (await driver.findElements(By.css("[role=dialog].wizard"))).length === 0,
        T,
        "the wizard closes",
      );
    });
  }
});
