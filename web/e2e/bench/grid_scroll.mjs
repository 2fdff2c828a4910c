// Benchmark: the data grid on a table of 10,000,000 rows. Reports the time from opening the table's
// tab to its first rows painted, and from a jump to the middle of the table (row 5,000,000) to the
// rows there painted, each against tessra-ipc answering the same "execute_query" page on a copy of
// the same data folder; then the web process's resident memory while the grid scrolls through
// 1,000 blocks, with what the page holds at each sample (cached pages, elements, drawn rows): resident
// memory alone also moves with the engine's collector and the compositor. Run by
// `scripts/window-tests --bench` under Xvfb.
import { cpSync, createWriteStream, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { ipc, median } from "../ipc.mjs";
import { collectOldObjects, currentWorkspace, openWindow, pageProcess } from "../support.mjs";

const ROWS = Number(process.env.GRID_BENCH_ROWS ?? 10_000_000);
const ROUNDS = 5;
const BLOCK = 100;
const SCROLL_BLOCKS = Number(process.env.GRID_BENCH_BLOCKS ?? 1_000);
const T = 120_000;

async function writeCsv(path) {
  const out = createWriteStream(path);
  out.write("rec,vendor,amount\n");
  let chunk = "";
  for (let i = 1; i <= ROWS; i++) {
    chunk += `${i},V${i % 500},${((i * 37) % 10007) / 100}\n`;
    if (chunk.length > 1 << 20) {
      if (!out.write(chunk)) await new Promise((r) => out.once("drain", r));
      chunk = "";
    }
  }
  out.write(chunk);
  await new Promise((res, rej) => out.end((e) => (e ? rej(e) : res())));
}

/** Resident memory of the page's web process, in MB. */
function pageRssMb(servicePid) {
  const web = pageProcess(servicePid);
  if (!web) throw new Error("no web process found under the driver");
  const kb = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${web}/status`, "utf8"))[1]);
  return kb / 1024;
}

// Resolves once a row of the wanted record (record 1, or for the jump any record at or past the
// middle) is in the document with its cells filled. A mutation observer rather than animation
// frames: under Xvfb WebKit runs about one animation frame a second, which would dominate.
const PAINTED = `
  const painted = (wantMiddle, done, t0) => {
    const found = () => {
      for (const cell of document.querySelectorAll('.ag-center-cols-container .ag-row [col-id=rec]')) {
        const n = Number(cell.textContent.replace(/,/g, ''));
        if (cell.textContent && (wantMiddle ? n >= ${Math.floor(ROWS / 2) - 50_000} : n === 1)) return n;
      }
      return undefined;
    };
    const finish = (n) => done({ ms: performance.now() - t0, rec: n });
    const now = found();
    if (now !== undefined) return finish(now);
    const watch = new MutationObserver(() => {
      const n = found();
      if (n === undefined) return;
      watch.disconnect();
      finish(n);
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
  };`;

/** Animation frames the page gets in one second: the pace at which the grid can draw. */
const FRAME_RATE = `const done = arguments[0]; let n = 0; const t0 = performance.now();
  const f = () => { n++; if (performance.now() - t0 < 1000) requestAnimationFrame(f); else done(n); };
  requestAnimationFrame(f);`;

async function main() {
  const root = mkdtempSync(join(process.env.BENCH_DIR ?? tmpdir(), "tessra-bench-grid-"));
  const ipcHome = join(root, "ipc");
  const pageHome = join(root, "page");
  let driver;
  let back;
  try {
    const csv = join(root, "big.csv");
    await writeCsv(csv);
    back = ipc(ipcHome);
    const folder = await back.ok("create_folder", {
      workspace_id: "workspace",
      name: "Bench",
      parent_id: null,
    });
    const scope = { workspace_id: "workspace", folder_id: folder.id };
    const imported = await back.ok("import_file_to_folder", { ...scope, file_path: csv, sheet: null });
    const info = (await back.ok("list_table_infos", scope)).find(
      (t) => t.name === imported.table || t.id === imported.table,
    );
    if (info?.row_count !== ROWS) throw new Error(`set-up imported ${info?.row_count} rows`);
    await back.close();
    rmSync(csv);
    cpSync(ipcHome, pageHome, { recursive: true });
    back = ipc(ipcHome);

    driver = await openWindow(pageHome);
    await currentWorkspace(driver);
    await driver.manage().setTimeouts({ script: T });
    if (!(await driver.executeScript("return Boolean(window.__TESSRA_QUERY_CLIENT__)"))) {
      throw new Error("the page does not expose its query cache under WebDriver");
    }
    // Show the table's row in the tree.
    const treeRow = async (label) =>
      driver.wait(
        until.elementLocated(
          By.xpath(
            `//*[@role='treeitem'][.//*[contains(@class,'tree-label') and normalize-space()='${label}']]`,
          ),
        ),
        T,
      );
    await (await treeRow("Bench")).click();
    await (await treeRow("Tables")).click();
    await treeRow("Big");

    const page = {
      // Opens the table's tab from the tree with no cached pages, and waits for row 1 painted.
      open: () =>
        driver.executeAsyncScript(
          `const done = arguments[0];
           ${PAINTED}
           window.__TESSRA_QUERY_CLIENT__.removeQueries({ queryKey: ["tables", "query"] });
           const row = [...document.querySelectorAll('[role=treeitem]')].find((r) => r.querySelector('.tree-label')?.textContent === 'Big');
           const t0 = performance.now();
           row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
           painted(false, done, t0);`,
        ),
      // Starts once the opened rows' frame is on screen (two animation frames later), so that the
      // jump is not charged with the end of the opening's drawing.
      jump: () =>
        driver.executeAsyncScript(
          `const done = arguments[0];
           ${PAINTED}
           requestAnimationFrame(() => requestAnimationFrame(() => {
             const v = document.querySelector('.ag-body-viewport');
             const t0 = performance.now();
             const heard = new Promise((r) => v.addEventListener('scroll', () => r(performance.now() - t0), { once: true }));
             v.scrollTop = (v.scrollHeight - v.clientHeight) / 2;
             painted(true, (r) => heard.then((scroll) => done({ ...r, scroll })), t0);
           }));`,
        ),
      close: () => driver.executeScript(`document.querySelector('[aria-label="Close Big"]')?.click();`),
    };
    const query = (offset) =>
      back.ok("execute_query", {
        ...scope,
        table: info.id,
        query_model: { offset, limit: BLOCK, sort: [], search: null, filter_group: null, columns: null },
        op_id: `bench-${offset}-${Math.random().toString(36).slice(2)}`,
      });
    const timed = async (f) => {
      const t0 = performance.now();
      await f();
      return performance.now() - t0;
    };

    const times = { open: [], jump: [], jumpScroll: [], ipcFirst: [], ipcMiddle: [] };
    let landed = 0;
    for (let round = 0; round < ROUNDS + 1; round++) {
      // The sides take turns in a rotating order.
      const steps = [
        async () => {
          const o = await page.open();
          const j = await page.jump();
          landed = j.rec;
          await page.close();
          return { open: o.ms, jump: j.ms, jumpScroll: j.scroll };
        },
        async () => ({
          ipcFirst: await timed(() => query(0)),
          ipcMiddle: await timed(() => query(Math.floor(landed / BLOCK) * BLOCK)),
        }),
      ];
      const ordered = round % 2 === 0 ? steps : [...steps].reverse();
      for (const step of ordered) {
        const r = await step();
        if (round > 0) for (const [k, v] of Object.entries(r)) times[k].push(v);
      }
    }
    const frames = await driver.executeAsyncScript(FRAME_RATE);
    console.log(`grid_frames_per_second ${frames} (the grid draws rows in animation frames)`);
    const open = median(times.open);
    const jump = median(times.jump);
    const ipcFirst = median(times.ipcFirst);
    const ipcMiddle = median(times.ipcMiddle);
    console.log(
      `grid_open_first_rows_${ROWS}r page=${open.toFixed(1)}ms ipc=${ipcFirst.toFixed(1)}ms ratio=${(open / ipcFirst).toFixed(2)}`,
    );
    console.log(
      `grid_jump_middle_${ROWS}r page=${jump.toFixed(1)}ms ipc=${ipcMiddle.toFixed(1)}ms ratio=${(jump / ipcMiddle).toFixed(2)} ` +
        `(the page heard of the scroll after ${median(times.jumpScroll).toFixed(1)}ms, at the engine's next frame; landed on record ${landed})`,
    );

    // Memory: scroll through 1,000 blocks a block at a time, each painted before the next.
    await page.open();
    const before = pageRssMb(driver.servicePid);
    const samples = [];
    const held = [];
    const holding = () =>
      driver.executeScript(
        `const queries = window.__TESSRA_QUERY_CLIENT__.getQueryCache().getAll();
         return [queries.filter((q) => q.queryKey[0] === "tables" && q.queryKey[1] === "query").length,
                 document.getElementsByTagName("*").length,
                 document.querySelectorAll(".ag-row").length].join("/");`,
      );
    for (let b = 1; b <= SCROLL_BLOCKS; b++) {
      await driver.executeAsyncScript(
        `const [px, done] = arguments;
         const v = document.querySelector('.ag-body-viewport');
         v.scrollTop += px;
         const t0 = performance.now();
         // Painted once no row of the viewport still waits for its block.
         const wait = () => (!document.querySelector('.ag-row-loading') || performance.now() - t0 > 10000)
           ? done(null) : setTimeout(wait, 5);
         setTimeout(wait, 5);`,
        BLOCK * 28,
      );
      if (b % 100 === 0) {
        samples.push(pageRssMb(driver.servicePid));
        held.push(await holding());
      }
    }
    const rows = await driver.executeScript(
      "return document.querySelector('[data-testid=grid-status] > span')?.textContent",
    );
    // What the open grid itself holds: the memory once its tab is closed and the engine's collector
    // has gone over its old objects.
    await page.close();
    await collectOldObjects(driver, 5);
    await new Promise((r) => setTimeout(r, 1000));
    const closed = pageRssMb(driver.servicePid);
    console.log(
      `grid_scroll_${SCROLL_BLOCKS}_blocks rss_before=${before.toFixed(0)}MB rss_every_100=${samples.map((m) => m.toFixed(0)).join(",")}MB ` +
        `growth=${(samples.at(-1) / before).toFixed(2)}x (${rows}) rss_tab_closed=${closed.toFixed(0)}MB\n` +
        `  held every 100 blocks (cached pages/elements/drawn rows): ${held.join(" ")}`,
    );
  } finally {
    await driver?.quit().catch(() => {});
    await back?.close().catch(() => {});
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

main().catch((e) => {
  console.error(`grid_scroll: ${e.stack ?? e}`);
  process.exit(1);
});
