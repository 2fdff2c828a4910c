// Shared by the window tests: start the real application under WebKitWebDriver and talk to it.
import { spawn } from "node:child_process";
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

// One WebKitWebDriver and one application process per window; the driver passes its environment
// on to the application, so the data folder (and any test settings) are chosen here.
export async function openWindow(dataHome, env = {}) {
  const port = await freePort();
  const service = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...env },
  });
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitForDriver(url);
    const driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: "Tessra Analytics",
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      })
      .build();
    await driver.manage().setTimeouts({ script: 20000, implicit: 0 });
    driver.servicePid = service.pid;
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

/** The name the workspace switcher shows once the workspace list has loaded. */
export async function currentWorkspace(driver) {
  await driver.wait(until.elementLocated(By.css("[data-testid=current-workspace]")), 20000);
  const text = () => driver.executeScript("return document.querySelector('[data-testid=current-workspace]')?.textContent ?? ''");
  await driver.wait(async () => !["", "Loading…"].includes(await text()), 20000);
  return text();
}

/** Saves a picture of the window when a test failed and TESSRA_E2E_SHOTS names a folder. */
export async function shotOnFailure(driver, t) {
  const folder = process.env.TESSRA_E2E_SHOTS;
  if (!folder || !driver || t.passed !== false) return;
  try {
    const { writeFileSync } = await import("node:fs");
    writeFileSync(join(folder, `${t.name.replace(/\W+/g, "_").slice(0, 60)}.png`), await driver.takeScreenshot(), "base64");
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
