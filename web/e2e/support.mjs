// Shared by the window tests: start the real application under WebKitWebDriver and talk to it.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, afterEach, before } from "node:test";
import { Builder, By, until } from "selenium-webdriver";

export const build = resolve(process.env.BUILD ?? resolve(import.meta.dirname, "../../build"));
export const binary = join(build, "quarn-desktop");
export const origin = "tessra://localhost";

export function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.once("error", rej);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

async function waitForDriver(url) {
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${url}/status`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

// One WebKitWebDriver per session, with `args`; `browserOptions` says how it starts the application.
async function startDriver(args, env, browserOptions) {
  const port = await freePort();
  const service = spawn("WebKitWebDriver", [`--port=${port}`, ...args], {
    stdio: ["ignore", "ignore", "pipe"],
    env: { ...process.env, ...env },
  });
  // What the driver and the application write to standard error still reaches the test's output, and
  // is kept for tests that read the application's warnings.
  let stderr = "";
  service.stderr.setEncoding("utf8");
  service.stderr.on("data", (chunk) => {
    stderr += chunk;
    process.stderr.write(chunk);
  });
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitForDriver(url);
    const driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: "Tessra Analytics",
        "webkitgtk:browserOptions": browserOptions,
      })
      .build();
    await driver.manage().setTimeouts({ script: 20000, implicit: 0 });
    driver.servicePid = service.pid;
    driver.stderr = () => stderr;
    // A polled condition that meets an element a re-render just replaced has simply not settled yet:
    // the driver reports it as stale (even from findElements), and the next poll finds the new one.
    const wait = driver.wait.bind(driver);
    driver.wait = (condition, ...rest) =>
      wait(
        typeof condition === "function"
          ? async (...args) => {
              try {
                return await condition(...args);
              } catch (e) {
                if (e?.name === "StaleElementReferenceError") return false;
                throw e;
              }
            }
          : condition,
        ...rest,
      );
    const quit = driver.quit.bind(driver);
    driver.quit = async () => {
      try {
        await quit();
      } finally {
        service.kill();
      }
    };
    return driver;
  } catch (e) {
    service.kill();
    throw e;
  }
}

/** The processes a process started (Linux), e.g. the application WebKitWebDriver launched. */
export function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

/**
 * The page's web process: the one WebKitWebProcess under `pid` (the driver or the application), or
 * undefined while there is none.
 */
export function pageProcess(pid) {
  const all = [];
  const walk = (pid) => {
    for (const c of childrenOf(pid)) {
      all.push(c);
      walk(c);
    }
  };
  walk(pid);
  return all.find((pid) => {
    try {
      // The kernel keeps the first 15 characters of a process's name.
      return readFileSync(`/proc/${pid}/comm`, "utf8").trim().startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

/** Polls `check` until it holds or `ms` pass; answers whether it held. */
export async function waitFor(check, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    if (await check()) return true;
  }
  return false;
}

// One WebKitWebDriver and one application process per window; the driver passes its environment
// on to the application, so the data folder (and any test settings) are chosen here.
export function openWindow(dataHome, env = {}) {
  return startDriver([], { XDG_DATA_HOME: dataHome, ...env }, { binary, args: ["--automation"] });
}

/**
 * A new session on the running application `pid`, through the inspector server its first driver
 * started it with. The driver ends a session whose page's process died, but not the application.
 * The application's standard error stays with its first driver's `stderr()`.
 */
export function attachWindow(pid) {
  const environ = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
  const server = environ.find((e) => e.startsWith("WEBKIT_INSPECTOR_SERVER="))?.split("=")[1];
  if (!server) throw new Error(`process ${pid} has no inspector server`);
  return startDriver([`--target=${server}`], {}, {});
}

/** The name the workspace switcher shows once the workspace list has loaded. */
export async function currentWorkspace(driver) {
  await driver.wait(until.elementLocated(By.css("[data-testid=current-workspace]")), 20000);
  const text = () =>
    driver.executeScript(
      "return document.querySelector('[data-testid=current-workspace]')?.textContent ?? ''",
    );
  await driver.wait(async () => !["", "Loading…"].includes(await text()), 20000);
  return text();
}

/** Saves a picture of the window when a test failed and TESSRA_E2E_SHOTS names a folder. */
export async function shotOnFailure(driver, t) {
  const folder = process.env.TESSRA_E2E_SHOTS;
  if (!folder || !driver || t.passed !== false) return;
  try {
    const { writeFileSync } = await import("node:fs");
    writeFileSync(
      join(folder, `${t.name.replace(/\W+/g, "_").slice(0, 60)}.png`),
      await driver.takeScreenshot(),
      "base64",
    );
  } catch {
    // the window may already be gone
  }
}

/** Calls the page's bridge and reports how the call settled. */
export function call(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__TESSRA_IPC__.invoke(cmd, args).then((value) => done({ ok: true, value }),
                                                   (error) => done({ ok: false, error }));`,
    cmd,
    args,
  );
}

/**
 * Makes the page's collector go over its old objects: it does so only when its old space fills, so
 * a few hundred megabytes are held for a moment and let go, `rounds` times.
 */
export function collectOldObjects(driver, rounds = 1) {
  return driver.executeAsyncScript(
    `const [rounds, done] = arguments;
     let round = 0;
     const churn = () => {
       let held = [];
       for (let i = 0; i < 40; i++) held.push(new Array(1e6).fill(i));
       setTimeout(() => {
         held = null;
         if (++round < rounds) setTimeout(churn, 50);
         else setTimeout(done, 50);
       }, 50);
     };
     churn();`,
    rounds,
  );
}

/** Fails with the bridge's answer unless the call succeeded; answers its value. */
async function ok(driver, cmd, args) {
  const reply = await call(driver, cmd, args);
  if (!reply.ok) throw new Error(`${cmd}: ${JSON.stringify(reply).slice(0, 500)}`);
  return reply.value;
}

/** Makes a folder at the top of the workspace and answers its scope for the bridge's calls. */
export async function makeFolder(driver, name = "Audit") {
  const folder = await ok(driver, "create_folder", { workspace_id: "workspace", name, parent_id: null });
  return { workspace_id: "workspace", folder_id: folder.id };
}

/** The table of the folder the bridge names `name`, with its key for the address bar. */
async function tableIn(driver, scope, name) {
  const infos = await ok(driver, "list_table_infos", scope);
  const info = infos.find((t) => t.name === name || t.id === name);
  if (!info) throw new Error(`no table ${name} in ${JSON.stringify(infos.map((t) => t.name))}`);
  return {
    scope,
    id: info.id,
    name: info.name,
    rowCount: info.row_count,
    key: `table:workspace/${scope.folder_id}/${info.id}`,
  };
}

/** Makes a table of `rows` in the folder and answers it with its key for the address bar. */
export async function makeTable(driver, scope, name, columns, rows) {
  await ok(driver, "create_table_from_rows", {
    ...scope,
    table_name: name,
    columns,
    rows,
    original_name: null,
    description: null,
  });
  return tableIn(driver, scope, name);
}

/** Imports a file into the folder as the import does, and answers the new table. */
export async function importTable(driver, scope, path) {
  const imported = await ok(driver, "import_file_to_folder", { ...scope, file_path: path, sheet: null });
  return tableIn(driver, scope, imported.table);
}

/** Opens a table's tab from the address bar and waits for its grid's status line. */
export async function openTab(driver, table) {
  await driver.get(`${origin}/workspace?tab=${encodeURIComponent(table.key ?? table)}`);
  await driver.wait(
    async () => (await driver.findElements(By.css("[data-testid=grid-status]"))).length > 0,
    20000,
    "the table's grid",
  );
}

/** Every process below `pid`: the application a driver started, and the web processes it started. */
function descendantsOf(pid) {
  return childrenOf(pid).flatMap((c) => [c, ...descendantsOf(c)]);
}

/** Whether a process has ended: gone, or a zombie its parent has not collected yet. */
function ended(pid) {
  try {
    return / Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\)/, ")"));
  } catch {
    return true;
  }
}

/**
 * Closes the window and waits until its processes have ended, since they write into the data folder
 * while they close; then the folder can go.
 */
async function closeWindow(driver) {
  if (!driver) return;
  const processes = driver.servicePid ? descendantsOf(driver.servicePid) : [];
  await driver.quit().catch(() => {});
  await waitFor(() => processes.every(ended), 15000);
}

const removeFolder = (path) =>
  rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });

/**
 * The window of a group of tests, on a data folder of its own: before them it opens the window and,
 * unless `folder` is null, makes that folder with `tables` in it (each `{ name, columns, rows }`, or
 * `{ file }` to import a file); `tables` may be a function of the session that writes the files
 * first. A failed test leaves a picture; after them the window closes and its folders go.
 * The session's `driver`, `scope` and `tables` (by name) are set once its `before` has run.
 */
export function windowSession(prefix, { folder = "Audit", tables = [], env = {} } = {}) {
  const session = {
    dataHome: mkdtempSync(join(tmpdir(), prefix)),
    driver: undefined,
    scope: undefined,
    tables: {},
    filesHome: undefined,
    /** A folder of its own for the files a test writes; removed with the data folder. */
    files() {
      session.filesHome ??= mkdtempSync(join(tmpdir(), `${prefix}files-`));
      return session.filesHome;
    },
    /** Closes the application and starts it again on the same data folder. */
    async restart() {
      await closeWindow(session.driver);
      session.driver = await openWindow(session.dataHome, env);
      await currentWorkspace(session.driver);
      return session.driver;
    },
  };
  before(async () => {
    session.driver = await openWindow(session.dataHome, env);
    await currentWorkspace(session.driver);
    if (folder === null) return;
    session.scope = await makeFolder(session.driver, folder);
    for (const t of typeof tables === "function" ? await tables(session) : tables) {
      const made = t.file
        ? await importTable(session.driver, session.scope, t.file)
        : await makeTable(session.driver, session.scope, t.name, t.columns, t.rows);
      session.tables[t.name ?? made.name] = made;
    }
  });
  afterEach((t) => shotOnFailure(session.driver, t));
  after(async () => {
    await closeWindow(session.driver);
    removeFolder(session.dataHome);
    if (session.filesHome) removeFolder(session.filesHome);
  });
  return session;
}

/**
 * Answers the shell's native file chooser titled `title`, a window of its own that WebDriver cannot
 * reach: type the path into its location (an open dialog) or name (a save dialog) field and press
 * Enter, as a person would. The chooser may take the keys before it is ready for them, so the path
 * is typed again while it stays open.
 */
export function answerFileChooser(title, path, { open = false } = {}) {
  const x = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: 20000 });
  const found = x("search", "--sync", "--name", `^${title}$`);
  const win = found.stdout.trim().split("\n").pop();
  if (!win) throw new Error(`no file chooser titled ${title}: ${found.stderr}`);
  for (let attempt = 0; attempt < 5; attempt++) {
    x("windowfocus", "--sync", win);
    x("sleep", "0.5");
    x("key", "--window", win, open ? "ctrl+l" : "ctrl+a");
    x("type", "--window", win, "--delay", "5", path);
    x("key", "--window", win, "Return");
    x("sleep", "1");
    if (x("search", "--name", `^${title}$`).stdout.trim() === "") return;
  }
  throw new Error(`the file chooser ${title} did not take the path`);
}

/** Hands the window a file as the desktop does when one is dropped onto it. */
export function dropFile(driver, path) {
  return driver.executeScript(
    `window.__TESSRA_IPC__.deliver(1e9, "shell://drag-drop", { paths: [arguments[0]], position: { x: 10, y: 10 } });`,
    path,
  );
}

/** Opens the import wizard from the context menu of a folder in the tree; answers the wizard. */
export async function openImportWizard(driver, folderName) {
  const row = await driver.wait(
    until.elementLocated(
      By.xpath(
        `//*[@role='treeitem'][.//*[contains(@class,'tree-label') and normalize-space()=${JSON.stringify(folderName)}]]`,
      ),
    ),
    20000,
    `folder ${folderName} in the tree`,
  );
  await driver.actions().contextClick(row).perform();
  await driver.actions().clear();
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//*[@role='menuitem' and normalize-space()="Import data…"]`)),
    20000,
  );
  await item.click();
  const wizard = await driver.wait(
    until.elementLocated(By.css("[role=dialog].wizard")),
    20000,
    "import wizard",
  );
  await driver.wait(until.elementIsVisible(wizard), 20000);
  return wizard;
}
