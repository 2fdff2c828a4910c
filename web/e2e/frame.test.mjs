// The frame and the workspace tree in the real window: one application start for the journeys,
// a second start on the same data folder for what must survive a restart.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key, until } from "selenium-webdriver";
import { call, currentWorkspace, openWindow, shotOnFailure } from "./support.mjs";

const T = 15000;

const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;
const rowXpath = (label) =>
  `//*[@role='treeitem'][.//*[contains(@class,'tree-label') and ${xpathText(label)}]]`;

async function row(driver, label) {
  return driver.wait(until.elementLocated(By.xpath(rowXpath(label))), T, `tree row ${label}`);
}

async function noRow(driver, label) {
  await driver.wait(
    async () => (await driver.findElements(By.xpath(rowXpath(label)))).length === 0,
    T,
    `row ${label} still shown`,
  );
}

/** The tree as text: one line per row, indented by depth, with the meta text. */
async function treeText(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('[role=treeitem]')].map((r) => {
      const depth = Number(r.getAttribute('aria-level')) - 1;
      const meta = r.querySelector('.tree-meta');
      return '  '.repeat(depth) + r.querySelector('.tree-label').textContent + (meta ? ' [' + meta.textContent + ']' : '');
    });`);
}

async function menuItem(driver, text) {
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//*[@role='menuitem' and ${xpathText(text)}]`)),
    T,
    `menu item ${text}`,
  );
  await item.click();
}

async function contextMenu(driver, label, entry) {
  const el = await row(driver, label);
  await driver.actions().contextClick(el).perform();
  // Release the pointer and keys the action left pressed, so later typing is not altered.
  await driver.actions().clear();
  await menuItem(driver, entry);
}

async function dialog(driver, title) {
  const d = await driver.wait(until.elementLocated(By.css("[role=dialog]")), T, `dialog ${title}`);
  await driver.wait(
    async () => (await d.findElement(By.css("h2")).getText()) === title,
    T,
    `dialog titled ${title}`,
  );
  return d;
}

async function dialogGone(driver) {
  await driver.wait(
    async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0,
    T,
    "dialog still open",
  );
}

async function button(scope, text) {
  return scope.findElement(By.xpath(`.//button[${xpathText(text)}]`));
}

async function fill(driver, title, value, submit = "Create") {
  const d = await dialog(driver, title);
  const input = await d.findElement(By.css("input"));
  // WebKitWebDriver's typing loses the shift key after a menu was used, so the text is set the way
  // an input method would set it; the page sees the same input event.
  await driver.executeScript(
    `const [el, v] = arguments;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    input,
    value,
  );
  await (await button(d, submit)).click();
  return d;
}

const focusedRow = (driver) =>
  driver.executeScript("return document.activeElement?.getAttribute('data-id') ?? null");

/**
 * A release server on loopback with a certificate from an authority made for this run; the
 * application under automation is pointed at it through its test settings.
 */
async function releaseServer(dir) {
  const made = spawnSync(
    "bash",
    [
      "-c",
      `cd '${dir}' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Tessra Test CA' &&
       openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost' &&
       printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext &&
       openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext`,
    ],
    { encoding: "utf8" },
  );
  if (made.status !== 0) throw new Error(`could not make the test certificates: ${made.stderr}`);
  const state = { version: "1.2.0", checks: 0 };
  const server = createServer(
    { key: readFileSync(join(dir, "server.key")), cert: readFileSync(join(dir, "server.pem")) },
    (req, res) => {
      state.checks += 1;
      const { port } = server.address();
      res.setHeader("content-type", "application/json");
      res.end(
        JSON.stringify({
          version: state.version,
          notes: "Faster imports.\n<b>Not bold</b>",
          pub_date: "2026-12-01T00:00:00Z",
          platforms: { "linux-x86_64": { url: `https://127.0.0.1:${port}/pkg.tar.gz`, signature: "unused" } },
        }),
      );
    },
  );
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    state,
    env: {
      TESSRA_TEST_UPDATER_ENDPOINT: `https://127.0.0.1:${server.address().port}/downloads/latest/latest.json`,
      TESSRA_TEST_UPDATER_CA: join(dir, "ca.pem"),
    },
    close: () => new Promise((r) => server.close(r)),
  };
}

describe("frame and workspace tree", () => {
  const dataHome = mkdtempSync(join(tmpdir(), "tessra-frame-"));
  const certs = mkdtempSync(join(tmpdir(), "tessra-release-"));
  let driver;
  let release;

  before(async () => {
    release = await releaseServer(certs);
    driver = await openWindow(dataHome);
  });

  afterEach((t) => shotOnFailure(driver, t));

  after(async () => {
    await driver?.quit().catch(() => {});
    await release?.close();
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    rmSync(certs, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it("starts on the default workspace with an empty tree and the home page", async () => {
    assert.equal(await currentWorkspace(driver), "Workspace");
    const empty = await driver.wait(
      until.elementLocated(
        By.xpath(`//*[contains(@class,'empty-title') and ${xpathText("Empty workspace")}]`),
      ),
      T,
    );
    assert.ok(await empty.isDisplayed());
    assert.equal(await driver.findElement(By.css("main h1")).getText(), "Workspace");
    const actions = await driver.findElements(By.css(".quick-action .qa-label"));
    assert.deepEqual(await Promise.all(actions.map((a) => a.getText())), [
      "Import data",
      "New script",
      "Extract",
      "Join",
      "Statistics",
      "Run Tessra script",
    ]);
  });

  it("creates folders at the top level and inside a folder", async () => {
    await (await driver.findElement(By.xpath(`//nav//button[${xpathText("New folder")}]`))).click();
    const top = await dialog(driver, "New folder");
    assert.match(await top.getText(), /At the top level of the workspace\./);
    await fill(driver, "New folder", "Audit");
    await dialogGone(driver);
    await row(driver, "Audit");

    await contextMenu(driver, "Audit", "New folder…");
    const inner = await dialog(driver, "New folder");
    assert.match(await inner.getText(), /Inside “Audit”\./);
    await fill(driver, "New folder", "Payables");
    await dialogGone(driver);
    await row(driver, "Payables");
    assert.deepEqual(await treeText(driver), ["Audit", "  Payables"]);
    const folders = await call(driver, "list_folders", { workspace_id: "workspace" });
    const payables = folders.value.find((f) => f.name === "Payables");
    const audit = folders.value.find((f) => f.name === "Audit");
    assert.equal(payables.parent_id, audit.id);
  });

  it("shows a table made by a bridge call once tables-changed arrives, and moves through the tree by keyboard", async () => {
    const folders = await call(driver, "list_folders", { workspace_id: "workspace" });
    const payables = folders.value.find((f) => f.name === "Payables");
    const made = await call(driver, "create_table_from_rows", {
      workspace_id: "workspace",
      folder_id: payables.id,
      table_name: "vendor_payments",
      columns: [{ name: "vendor", kind: "text" }],
      rows: [{ vendor: "Acme" }],
      original_name: null,
      description: null,
    });
    assert.equal(made.ok, true, JSON.stringify(made));
    // Payables now has something inside: it can be opened.
    await driver.wait(
      async () => (await (await row(driver, "Payables")).getAttribute("aria-expanded")) === "false",
      T,
    );

    const first = await row(driver, "Audit");
    await driver.executeScript("arguments[0].focus()", first);
    const audit = (await call(driver, "list_folders", { workspace_id: "workspace" })).value.find(
      (f) => f.name === "Audit",
    );
    const id = (f) => `workspace/${f.id}`;
    const keys = driver.actions();
    await keys.sendKeys(Key.ARROW_DOWN).perform();
    assert.equal(await focusedRow(driver), id(payables));
    await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
    await row(driver, "Tables");
    await driver.actions().sendKeys(Key.ARROW_RIGHT, Key.ARROW_DOWN).perform();
    assert.equal(await focusedRow(driver), `${id(payables)}:tables`);
    await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
    await row(driver, "Vendor Payments");
    assert.deepEqual(await treeText(driver), [
      "Audit",
      "  Payables",
      "    Tables [1]",
      "      Vendor Payments [1 rows]",
    ]);
    await driver.actions().sendKeys(Key.END).perform();
    assert.match(await focusedRow(driver), new RegExp(`^${id(payables)}/`));
    // Left from a table goes to its group, then the group closes, then up to the folder.
    await driver.actions().sendKeys(Key.ARROW_LEFT).perform();
    assert.equal(await focusedRow(driver), `${id(payables)}:tables`);
    await driver.actions().sendKeys(Key.ARROW_LEFT).perform();
    await noRow(driver, "Vendor Payments");
    await driver.actions().sendKeys(Key.ARROW_LEFT).perform();
    assert.equal(await focusedRow(driver), id(payables));
    await driver.actions().sendKeys(Key.HOME).perform();
    assert.equal(await focusedRow(driver), id(audit));
  });

  it("moves by drag and drop only onto folders, and reports a table that cannot move", async () => {
    // The drag as the page sees it from a pointer: the row's data travels in the DataTransfer.
    const drag = (from, to) =>
      driver.executeScript(
        `const [from, to] = arguments;
         const data = new DataTransfer();
         from.dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: data }));
         to.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: data }));
         to.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));`,
        from,
        to,
      );
    const toasts = () =>
      driver.executeScript(
        "return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent)",
      );
    await (await row(driver, "Tables")).click();
    await drag(await row(driver, "Vendor Payments"), await row(driver, "Audit"));
    await driver.wait(
      async () => (await toasts()).some((t) => t.includes('Could not move "Vendor Payments"')),
      T,
    );
    // A folder dropped onto itself, or anything onto a table, does nothing.
    const before = await treeText(driver);
    await drag(await row(driver, "Payables"), await row(driver, "Payables"));
    await drag(await row(driver, "Audit"), await row(driver, "Vendor Payments"));
    await driver.sleep(300);
    assert.deepEqual(await treeText(driver), before);
    assert.equal((await toasts()).filter((t) => t.includes("Moved")).length, 0);

    // A folder moves under another folder.
    await (await driver.findElement(By.xpath(`//nav//button[${xpathText("New folder")}]`))).click();
    await fill(driver, "New folder", "Cash");
    await dialogGone(driver);
    await drag(await row(driver, "Cash"), await row(driver, "Audit"));
    await driver.wait(async () => (await toasts()).some((t) => t.includes('Moved "Cash"')), T);
    await driver.wait(async () => (await treeText(driver)).includes("  Cash"), T);
    const folders = (await call(driver, "list_folders", { workspace_id: "workspace" })).value;
    assert.equal(
      folders.find((f) => f.name === "Cash").parent_id,
      folders.find((f) => f.name === "Audit").id,
    );
  });

  it("offers folder renaming only as a disabled entry with its reason, and deletes a folder for good", async () => {
    await driver
      .actions()
      .contextClick(await row(driver, "Payables"))
      .perform();
    await driver.actions().clear();
    const rename = await driver.wait(
      until.elementLocated(By.xpath(`//*[@role='menuitem' and ${xpathText("Rename…")}]`)),
      T,
    );
    assert.equal(await rename.getAttribute("aria-disabled"), "true");
    assert.equal(await rename.getAttribute("title"), "Renaming a folder is not available yet.");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(
      async () => (await driver.findElements(By.css("[role=menu]"))).length === 0,
      T,
      "menu still open",
    );

    await contextMenu(driver, "Payables", "Delete");
    const del = await dialog(driver, "Delete folder “Payables”?");
    assert.match(await del.getText(), /deleted for good with everything in it/);
    await (await button(del, "Delete")).click();
    await dialogGone(driver);
    await noRow(driver, "Payables");
    const names = (await call(driver, "list_folders", { workspace_id: "workspace" })).value.map(
      (f) => f.name,
    );
    assert.deepEqual(names.sort(), ["Audit", "Cash"]);
  });

  it("creates a workspace, and a clashing name keeps the dialog open with the conflict", async () => {
    // The switcher's menu opens from the keyboard as well as from a press of the pointer.
    const open = async () => {
      await (await driver.findElement(By.css("[aria-label='Switch workspace']"))).sendKeys(Key.ENTER);
      await menuItem(driver, "New workspace…");
    };
    await open();
    await fill(driver, "New workspace", "FY2026 Audit");
    await dialogGone(driver);
    await driver.wait(async () => (await currentWorkspace(driver)) === "FY2026 Audit", T);
    await driver.wait(
      until.elementLocated(
        By.xpath(`//*[contains(@class,'empty-title') and ${xpathText("Empty workspace")}]`),
      ),
      T,
    );

    await open();
    const d = await fill(driver, "New workspace", "fy2026 audit");
    // The message appears once the back end has answered: wait for it rather than look at once.
    const error = await driver.wait(
      until.elementLocated(By.css("[role=dialog] [role=alert]")),
      T,
      "conflict message",
    );
    await driver.wait(async () => (await error.getText()) !== "", T);
    assert.equal(await error.getText(), "A workspace named 'fy2026 audit' already exists");
    assert.equal(await (await d.findElement(By.css("input"))).getAttribute("value"), "fy2026 audit");
    await (await button(d, "Cancel")).click();
    await dialogGone(driver);
  });

  it("keeps panel sizes and the collapsed sidebar across a restart", async () => {
    const separator = await driver.findElement(By.css("[data-testid=sidebar-separator], #sidebar-separator"));
    await driver.executeScript("arguments[0].focus()", separator);
    await driver.actions().sendKeys(Key.ARROW_RIGHT, Key.ARROW_RIGHT, Key.ARROW_RIGHT).perform();
    const stored = async (d) =>
      JSON.parse((await d.executeScript(`return localStorage.getItem("wyl:ui")`)) ?? "{}").state ?? {};
    await driver.wait(async () => (await stored(driver)).sidebarSize > 20, T, "the new size was not stored");
    const size = (await stored(driver)).sidebarSize;
    await (await driver.findElement(By.css("[aria-label='Toggle sidebar']"))).click();
    await driver.wait(until.elementLocated(By.css("nav.rail.collapsed")), T);
    await driver.quit();

    // The second start also listens to the test release server, for the update prompt below.
    driver = await openWindow(dataHome, release.env);
    await currentWorkspace(driver);
    await driver.wait(until.elementLocated(By.css("nav.rail.collapsed")), T);
    assert.equal((await stored(driver)).sidebarSize, size);
    await (await driver.findElement(By.css("[aria-label='Toggle sidebar']"))).click();
    const panel = await driver.wait(until.elementLocated(By.css("[data-panel][id=sidebar], #sidebar")), T);
    const ratio = await driver.executeScript(
      "return arguments[0].getBoundingClientRect().width / document.querySelector('.shell-middle').getBoundingClientRect().width * 100",
      panel,
    );
    assert.ok(Math.abs(ratio - size) < 1, `sidebar takes ${ratio}% instead of ${size}%`);
    // The selected workspace survived as well.
    assert.equal(await currentWorkspace(driver), "FY2026 Audit");
  });

  it("offers an update found by the updater, shows its notes as text, and puts it off with Later", async () => {
    // The first check runs 8 s after the page started.
    const d = await driver.wait(until.elementLocated(By.css("[role=dialog]")), 20000, "no update prompt");
    assert.equal(await d.findElement(By.css("h2")).getText(), "Update available");
    assert.match(
      await d.getText(),
      /Tessra Analytics 1\.2\.0 is ready to install\. Your workspaces and tables are not affected\. The app restarts when the update finishes\./,
    );
    assert.equal(await d.findElement(By.css(".release-notes")).getText(), "Faster imports.\n<b>Not bold</b>");
    assert.equal((await d.findElements(By.css(".release-notes b"))).length, 0);
    assert.equal(release.state.checks, 1);
    await (await button(d, "Later")).click();
    await dialogGone(driver);
  });
});
