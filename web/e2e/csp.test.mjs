// The page's defences in the real window: a script in a frame of the application cannot reach the
// back end, and markup that arrives as a table value is shown as text and never runs.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import { call, currentWorkspace, origin, waitFor, windowSession } from "./support.mjs";

const T = 20000;
const MARKUP = [
  "<script>window.__ran = 'script'</script>",
  "<img src=x onerror=\"window.__ran = 'img'\">",
  "<svg onload=\"window.__ran = 'svg'\"></svg>",
];

const folders = async (driver) =>
  (await call(driver, "list_folders", { workspace_id: "workspace" })).value.map((f) => f.name);

describe("page defences", () => {
  const session = windowSession("tessra-csp-", {
    tables: [
      { name: "notes", columns: [{ name: "note", kind: "text" }], rows: MARKUP.map((note) => ({ note })) },
    ],
  });
  let driver;
  let key;

  before(() => {
    driver = session.driver;
    key = session.tables.notes.key;
  });

  it("shows markup from a table value as text, and no inline script runs even when put into the page", async () => {
    await driver.get(`${origin}/workspace?tab=${encodeURIComponent(key)}`);
    const cells = async () =>
      driver.executeScript(
        "return [...document.querySelectorAll('.ag-row [col-id=note]')].map((c) => c.textContent).sort()",
      );
    assert.ok(await waitFor(async () => (await cells()).length === MARKUP.length, T), "rows drawn");
    assert.deepEqual(await cells(), [...MARKUP].sort());
    // As a careless view would: the values written into the page as markup, and a script element
    // with inline text. The policy the pages come with stops every one of them.
    await driver.executeScript(
      `const [values] = arguments;
       const box = document.createElement("div");
       box.innerHTML = values.join("");
       document.body.append(box);
       const s = document.createElement("script");
       s.textContent = "window.__ran = 'inline element'";
       document.body.append(s);`,
      MARKUP,
    );
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await driver.executeScript("return window.__ran ?? null"), null);
    const policy = await driver.executeAsyncScript(
      `const done = arguments[0];
       fetch("/index.html").then((r) => done(r.headers.get("content-security-policy")), (e) => done(String(e)));`,
    );
    assert.match(policy ?? "", /script-src 'self';/);
  });

  it("gives a script in a frame of the page no way to the back end", async () => {
    await driver.get(`${origin}/workspace`);
    await currentWorkspace(driver);
    // A frame of the application's own page, and an empty one as a page script would make.
    await driver.executeScript(`
      for (const src of ["/index.html", "about:blank"]) {
        const f = document.createElement("iframe");
        f.src = src;
        f.dataset.test = src;
        document.body.append(f);
      }`);
    await new Promise((r) => setTimeout(r, 1500));
    // The application's page is not loaded into a frame at all.
    const framed = await driver.executeScript(
      "const f = document.querySelector('iframe[data-test=\"/index.html\"]'); try { return f.contentDocument?.title ?? null; } catch { return 'cross-origin'; }",
    );
    assert.notEqual(framed, "Tessra Analytics");

    await driver.switchTo().frame(await driver.findElement(By.css('iframe[data-test="about:blank"]')));
    const tried = await driver.executeAsyncScript(
      `const done = arguments[0];
       const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessra;
       const seen = { bridge: typeof window.__TESSRA_IPC__, port: typeof port };
       if (!port) return done(seen);
       // The message the page's own bridge would send, without the key only the top frame holds.
       port.postMessage({ id: "frame:1", cmd: "create_folder",
                          args: JSON.stringify({ workspace_id: "workspace", name: "From a frame", parent_id: null }) });
       port.postMessage({ id: "frame:2", cmd: "create_folder", key: "guessed",
                          args: JSON.stringify({ workspace_id: "workspace", name: "From a frame", parent_id: null }) });
       setTimeout(() => done(seen), 1000);`,
    );
    await driver.switchTo().defaultContent();
    assert.equal(tried.bridge, "undefined");
    // The page's own calls still work, and nothing the frame sent was run.
    assert.ok(!(await folders(driver)).includes("From a frame"), "a frame created a folder");
    assert.ok((await folders(driver)).includes("Audit"));
  });
});
