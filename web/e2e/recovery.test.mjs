// The window when its page's web process dies: the page is loaded again and the auditor carries on,
// unless the page keeps dying right after every reload.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import {
  attachWindow,
  call,
  childrenOf,
  currentWorkspace,
  openWindow,
  pageProcess,
  shotOnFailure,
  waitFor,
} from "./support.mjs";

const T = 20000;
const RELOADED = "warning: window: the page's web process crashed; loading the page again";
const GAVE_UP =
  "warning: window: the page's web process crashed within 10 seconds of loading the page, 3 times in a row; " +
  "the page is not loaded again";

const treeRow = (label) =>
  By.xpath(
    `//*[@role='treeitem'][.//*[contains(@class,'tree-label') and normalize-space()=${JSON.stringify(label)}]]`,
  );

const lines = (text, line) => text.split("\n").filter((l) => l === line).length;

/** Kills the page's web process of application `app`; answers the one that replaces it within `ms`. */
async function killPage(app, ms = T) {
  const dead = pageProcess(app);
  assert.ok(dead, "no web process found under the application");
  process.kill(dead, "SIGKILL");
  let next;
  const replaced = await waitFor(() => {
    next = pageProcess(app);
    return next !== undefined && next !== dead;
  }, ms);
  return replaced ? next : undefined;
}

/**
 * Runs `body` on a window of its own data folder. The driver ends its session when the page's process
 * dies but leaves the application running, so the application is ended here and waited for.
 */
async function withWindow(body) {
  const dataHome = mkdtempSync(join(tmpdir(), "tessra-recovery-"));
  const driver = await openWindow(dataHome);
  const [app] = childrenOf(driver.servicePid);
  try {
    await body(driver, app);
  } finally {
    await driver.quit().catch(() => {});
    try {
      process.kill(app);
    } catch {
      // already gone
    }
    await waitFor(() => !existsSync(`/proc/${app}`), T);
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

describe("page process recovery", () => {
  it("loads the page again after its web process is killed, with the workspace and a working back end", async (t) => {
    await withWindow(async (first, app) => {
      assert.equal(await currentWorkspace(first), "Workspace");
      // Made behind the page's back: only a page that asks the back end afresh shows it.
      const made = await call(first, "create_folder", {
        workspace_id: "workspace",
        name: "Before",
        parent_id: null,
      });
      assert.equal(made.ok, true, JSON.stringify(made));

      assert.ok(await killPage(app), "no new web process was started");
      const second = await attachWindow(app);
      try {
        assert.equal(await currentWorkspace(second), "Workspace");
        await second.wait(until.elementLocated(treeRow("Before")), T);
        const after = await call(second, "create_folder", {
          workspace_id: "workspace",
          name: "After",
          parent_id: null,
        });
        assert.equal(after.ok, true, JSON.stringify(after));
        const folders = await call(second, "list_folders", { workspace_id: "workspace" });
        assert.deepEqual(folders.value.map((f) => f.name).sort(), ["After", "Before"]);
        assert.equal(lines(first.stderr(), RELOADED), 1, first.stderr());
      } finally {
        await shotOnFailure(second, t);
        await second.quit().catch(() => {});
      }
    });
  });

  it("leaves the page dead once it dies right after each of three reloads", async () => {
    await withWindow(async (driver, app) => {
      await currentWorkspace(driver);
      for (let death = 1; death <= 3; death++) {
        assert.ok(await killPage(app), `no new web process after death ${death}`);
        // Killed at once, a process that has not yet reported itself to WebKit takes the whole
        // application down with it; the page is given a moment to load.
        await new Promise((r) => setTimeout(r, 1000));
      }
      assert.equal(await killPage(app, 3000), undefined, "the page was loaded again");
      assert.ok(await waitFor(() => driver.stderr().includes(GAVE_UP), T), driver.stderr());
      assert.equal(lines(driver.stderr(), RELOADED), 3);
    });
  });
});
