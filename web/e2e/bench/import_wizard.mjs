// Benchmark: the import wizard's end-to-end time for a large CSV (file handed over, through the
// field preview and checks, to the created table) against "stage_import" + "commit_import" through
// tessra-ipc on the same file with the same column choices. Rounds interleave both sides; each side
// deletes its table before the next round. Run by `scripts/window-tests --bench` under Xvfb.
// IMPORT_BENCH_MB sets the file size (1024 by default); the file is written under the system's
// temporary folder and removed at the end.
import { spawn } from "node:child_process";
import { closeSync, mkdtempSync, openSync, rmSync, statSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { By, until } from "selenium-webdriver";
import { build, call, currentWorkspace, openWindow } from "../support.mjs";

const MB = Number(process.env.IMPORT_BENCH_MB ?? 1024);
const ROUNDS = Number(process.env.IMPORT_BENCH_ROUNDS ?? 3);
const T = 30 * 60 * 1000;

function writeCsv(path, bytes) {
  const fd = openSync(path, "w");
  let written = 0;
  let i = 0;
  writeSync(fd, "id,posted,amount,vendor,qty\n");
  while (written < bytes) {
    const lines = [];
    for (let k = 0; k < 50000; k++, i++) {
      const d = (i % 28) + 1;
      const m = (i % 12) + 1;
      lines.push(
        `${i},${d < 10 ? "0" : ""}${d}/${m < 10 ? "0" : ""}${m}/2024,${(i * 37) % 100000}.${i % 100},vendor_${i % 997},${i % 50}`,
      );
    }
    const chunk = `${lines.join("\n")}\n`;
    writeSync(fd, chunk);
    written += chunk.length;
  }
  closeSync(fd);
  return i;
}

function ipc(dataHome) {
  const child = spawn(join(build, "tessra-ipc"), [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = new Map();
  let next = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const msg = JSON.parse(line);
    if (msg.id === undefined) return;
    waiting.get(msg.id)?.(msg);
    waiting.delete(msg.id);
  });
  const exited = new Promise((_, reject) =>
    child.on("exit", (code) => reject(new Error(`tessra-ipc exited with ${code}`))),
  );
  exited.catch(() => {});
  const send = async (cmd, args = {}) => {
    const id = next++;
    const reply = new Promise((resolve) => waiting.set(id, resolve));
    child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    const msg = await Promise.race([reply, exited]);
    if (!msg.ok) throw new Error(`${cmd}: ${JSON.stringify(msg.error)}`);
    return msg.value;
  };
  return { send, close: () => child.kill() };
}

const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;
async function click(driver, text) {
  const b = await driver.wait(
    until.elementLocated(By.xpath(`//*[@role='dialog']//button[${xpathText(text)}]`)),
    T,
  );
  await driver.wait(until.elementIsEnabled(b), T);
  await b.click();
}

async function wizardRound(driver, path, folder) {
  const started = performance.now();
  await driver.executeScript(
    `window.__TESSRA_IPC__.deliver(1e9, "shell://drag-drop", { paths: [arguments[0]], position: { x: 1, y: 1 } });`,
    path,
  );
  await driver.wait(until.elementLocated(By.css("[data-testid=staging-status]")), T);
  const staged = performance.now();
  await click(driver, "Next");
  await click(driver, "Preview fields");
  await driver.wait(until.elementLocated(By.css("[data-testid=field-properties]")), T);
  await click(driver, "Next");
  await click(driver, "Review");
  const committing = performance.now();
  await click(driver, "Start import");
  await driver.wait(until.elementLocated(By.css("[data-testid=import-done]")), T);
  const ms = performance.now() - started;
  if (process.env.IMPORT_BENCH_SPLITS) {
    console.log(
      `  wizard: staged after ${((staged - started) / 1000).toFixed(2)} s, commit pressed at ${((committing - started) / 1000).toFixed(2)} s`,
    );
  }
  const tables = (await call(driver, "list_table_infos", { workspace_id: "workspace", folder_id: folder }))
    .value;
  await click(driver, "Open table");
  for (const t of tables)
    await call(driver, "delete_table", { workspace_id: "workspace", folder_id: folder, table: t.id });
  return ms;
}

async function ipcRound(side, path, folder) {
  const started = performance.now();
  const staged = await side.send("stage_import", { workspace_id: "workspace", file_path: path, sheet: null });
  if (process.env.IMPORT_BENCH_SPLITS)
    console.log(`  ipc: staged after ${((performance.now() - started) / 1000).toFixed(2)} s`);
  const columns = staged.columns.map((c) => ({
    source: c.source,
    name: c.suggested_name,
    kind: c.suggested_kind,
    format: c.suggested_format,
    include: true,
  }));
  const made = await side.send("commit_import", {
    workspace_id: "workspace",
    folder_id: folder,
    staging_id: staged.staging_id,
    table_name: staged.suggested_table,
    columns,
    source_file: path,
    original_name: staged.suggested_table,
    description: null,
  });
  const ms = performance.now() - started;
  await side.send("delete_table", { workspace_id: "workspace", folder_id: folder, table: made.table });
  return ms;
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 === 1 ? s[m] : (s[m - 1] + s[m]) / 2;
}

const work = mkdtempSync(join(tmpdir(), "tessra-import-bench-"));
let driver;
let side;
let failed = false;
try {
  const csv = join(work, "ledger.csv");
  const rows = writeCsv(csv, MB * 1024 * 1024);
  console.log(`file: ${(statSync(csv).size / 1048576).toFixed(0)} MB, ${rows.toLocaleString("en-GB")} rows`);

  const appHome = join(work, "app");
  const ipcHome = join(work, "ipc");
  driver = await openWindow(appHome);
  await currentWorkspace(driver);
  const folder = (
    await call(driver, "create_folder", { workspace_id: "workspace", name: "Bench", parent_id: null })
  ).value.id;
  await driver.navigate().refresh();
  await currentWorkspace(driver);
  side = ipc(ipcHome);
  const ipcFolder = (
    await side.send("create_folder", { workspace_id: "workspace", name: "Bench", parent_id: null })
  ).id;

  const wizard = [];
  const direct = [];
  for (let r = 0; r < ROUNDS; r++) {
    // Open the wizard from the palette's command, as a user without a folder selected would.
    await driver.executeScript(
      `document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "i", ctrlKey: true, bubbles: true }));`,
    );
    await driver.wait(until.elementLocated(By.css("[role=dialog].wizard")), T);
    const sides = r % 2 === 0 ? ["wizard", "ipc"] : ["ipc", "wizard"];
    for (const s of sides) {
      if (s === "wizard") wizard.push(await wizardRound(driver, csv, folder));
      else direct.push(await ipcRound(side, csv, ipcFolder));
    }
    console.log(
      `round ${r + 1}: wizard ${(wizard.at(-1) / 1000).toFixed(2)} s, stage+commit ${(direct.at(-1) / 1000).toFixed(2)} s`,
    );
  }
  const ratio = median(wizard) / median(direct);
  console.log(
    `import wizard vs stage_import+commit_import: median ${(median(wizard) / 1000).toFixed(2)} s vs ${(median(direct) / 1000).toFixed(2)} s, ratio ${ratio.toFixed(3)} (target at most 1.1)`,
  );
} catch (e) {
  console.error(e);
  failed = true;
} finally {
  await driver?.quit().catch(() => {});
  side?.close();
  rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
process.exit(failed ? 1 : 0);
