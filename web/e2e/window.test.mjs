// Drives the real window through WebKitWebDriver. Run by scripts/window-tests under Xvfb.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { binary, call, childrenOf, currentWorkspace, openWindow, origin, waitFor } from "./support.mjs";

describe("desktop window", () => {
  const dataHome = mkdtempSync(join(tmpdir(), "tessra-window-"));
  let driver;

  before(async () => {
    driver = await openWindow(dataHome);
  });

  after(async () => {
    await driver?.quit().catch(() => {});
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it("opens on a fresh data folder and lists the default workspace through the bridge", async () => {
    assert.equal(await currentWorkspace(driver), "Workspace");
    assert.ok(existsSync(join(dataHome, "com.quarnglobal.desktop", "workspaces", "workspace")));
    assert.equal(await driver.getTitle(), "Tessra Analytics");
    assert.equal(await driver.getCurrentUrl(), `${origin}/`);
  });

  it("rejects an unknown command with the back end's message", async () => {
    const r = await call(driver, "no_such_command", {});
    assert.deepEqual(r, { ok: false, error: "Command no_such_command not found" });
  });

  it("refuses shell services that are not granted", async () => {
    const r = await call(driver, "shell:fs.read_text_file", { path: "/etc/passwd" });
    assert.deepEqual(r, { ok: false, error: "Shell call fs.read_text_file is not allowed" });
  });

  it("delivers an event to the page before the reply of the command that emitted it", async (t) => {
    const folder = await call(driver, "create_folder", {
      workspace_id: "workspace",
      name: "Events",
      parent_id: null,
    });
    assert.equal(folder.ok, true, JSON.stringify(folder));
    // "tables-changed" comes from the table commands; until they are part of the back end there is
    // no command that emits an event.
    const probe = await call(driver, "create_table_from_rows", {});
    if (!probe.ok && probe.error === "Command create_table_from_rows not found") {
      t.skip("the back end has no event-emitting command yet");
      return;
    }
    const seen = await driver.executeAsyncScript(
      `const [folderId, done] = arguments;
       const log = [];
       const stop = window.__TESSRA_IPC__.listen("tables-changed", (p) => log.push({ event: p }));
       window.__TESSRA_IPC__.invoke("create_table_from_rows", {
         workspace_id: "workspace", folder_id: folderId, table_name: "people",
         columns: [{ name: "name", kind: "text" }], rows: [{ name: "Ada" }],
         original_name: null, description: null,
       }).then((v) => { log.push({ reply: true }); stop(); done(log); },
               (e) => { log.push({ error: e }); stop(); done(log); });`,
      folder.value.id,
    );
    assert.deepEqual(seen, [
      { event: { workspace_id: "workspace", folder_id: folder.value.id, table: "people" } },
      { reply: true },
    ]);
  });

  it("serves the routes from the embedded pages and the not-found page otherwise", async () => {
    const cases = [
      ["/workspace", "Tessra Analytics", "[data-testid=workspace-surface] .empty-title", "Nothing open"],
      ["/settings", "Tessra Analytics", "main h1", "Settings"],
      ["/no/such/page", "404: This page could not be found.", "main h1", "404"],
    ];
    for (const [path, title, css, text] of cases) {
      await driver.get(`${origin}${path}`);
      const el = await driver.wait(until.elementLocated(By.css(css)), 10000);
      await driver.wait(async () => (await driver.getTitle()) === title, 5000).catch(() => {});
      assert.equal(await driver.getTitle(), title, path);
      assert.match(await el.getText(), new RegExp(`^${text}`), path);
    }
    await driver.get(`${origin}/`);
  });

  it("keeps the window on the application's pages", async () => {
    await driver.executeScript(`window.location.href = "https://example.invalid/";`);
    await driver.sleep(300);
    assert.equal(await driver.getCurrentUrl(), `${origin}/`);
  });
});

describe("restart", () => {
  const dataHome = mkdtempSync(join(tmpdir(), "tessra-restart-"));
  // WebKit's storage process may still be writing its files just after the window quits.
  after(() => rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));

  it("keeps web storage across a restart of the application", async () => {
    const first = await openWindow(dataHome);
    await currentWorkspace(first);
    await first.executeScript(`localStorage.setItem("wyl:ui", JSON.stringify({ sidebarSize: 27 }));`);
    await first.quit();
    assert.ok(existsSync(join(dataHome, "com.quarnglobal.desktop", "webkit")));

    const second = await openWindow(dataHome);
    try {
      await currentWorkspace(second);
      const kept = await second.executeScript(`return localStorage.getItem("wyl:ui");`);
      assert.equal(kept, JSON.stringify({ sidebarSize: 27 }));
    } finally {
      await second.quit();
    }
  });
});

describe("process restart", () => {
  const dataHome = mkdtempSync(join(tmpdir(), "tessra-relaunch-"));
  // WebKit's storage process may still be writing its files just after the window quits.
  after(() => rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));

  it("closes the window and starts the program anew, which runs the setup step again", async () => {
    const driver = await openWindow(dataHome);
    const apps = childrenOf(driver.servicePid);
    try {
      await currentWorkspace(driver);
      assert.equal(apps.length, 1, "the driver should have started one application");
      // With the default workspace gone, only a fresh setup step brings it back.
      const workspace = join(dataHome, "com.quarnglobal.desktop", "workspaces", "workspace");
      rmSync(workspace, { recursive: true });
      // Ask for the restart after this script has answered: the program may replace itself before
      // WebDriver hears back otherwise.
      await driver.executeScript(
        `setTimeout(() => window.__TESSRA_IPC__.invoke("shell:process.restart"), 200); return null;`,
      );
      assert.ok(await waitFor(() => existsSync(workspace), 20000), "the program did not start again");
      const cmdline = readFileSync(`/proc/${apps[0]}/cmdline`, "utf8").split("\0");
      assert.deepEqual(cmdline.slice(0, 2), [binary, "--automation"]);
    } finally {
      // The restarted program no longer belongs to the driver's session: end it here.
      for (const pid of apps) {
        try {
          process.kill(pid);
        } catch {
          // already gone
        }
      }
      await driver.quit().catch(() => {});
    }
  });
});

describe("setup failure", () => {
  it("stops with the setup message and a failure status when the workspaces folder cannot be made", () => {
    const dataHome = mkdtempSync(join(tmpdir(), "tessra-broken-"));
    try {
      const app = join(dataHome, "com.quarnglobal.desktop");
      mkdirSync(app);
      writeFileSync(join(app, "workspaces"), "not a folder");
      const r = spawnSync(binary, [], {
        env: { ...process.env, XDG_DATA_HOME: dataHome },
        encoding: "utf8",
        timeout: 30000,
      });
      assert.notEqual(r.status, 0);
      assert.match(r.stderr, /^Failed to setup app: Cannot create workspaces folder .*workspaces/m);
    } finally {
      rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    }
  });
});

describe("second copy", () => {
  it("brings the running window to the front and ends without touching the data folder", async () => {
    const dataHome = mkdtempSync(join(tmpdir(), "tessra-second-"));
    const driver = await openWindow(dataHome);
    try {
      assert.equal(await currentWorkspace(driver), "Workspace");
      const r = spawnSync(binary, [], {
        env: { ...process.env, XDG_DATA_HOME: dataHome },
        encoding: "utf8",
        timeout: 30000,
      });
      assert.equal(r.status, 0, r.stderr);
      assert.match(r.stderr, /^Tessra Analytics is already running; its window was brought to the front$/m);
      // The first copy goes on answering.
      const listed = await call(driver, "list_workspaces", {});
      assert.equal(listed.ok, true);
      assert.equal(listed.value.length, 1);
    } finally {
      await driver.quit();
      rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    }
  });
});
