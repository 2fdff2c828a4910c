// Shared by the window tests: start the real application under WebKitWebDriver and talk to it.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join, resolve } from "node:path";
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
