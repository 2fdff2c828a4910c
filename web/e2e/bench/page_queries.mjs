// Benchmark: the time from a bridge call to its settled query in the page, for "list_workspaces"
// and "workspace_tree" on a workspace of 200 folders and 2,000 tables, against the same command
// through tessra-ipc. Both run on copies of one data folder (each process locks its database
// files), in interleaved rounds. Run by `scripts/window-tests --bench` under Xvfb.
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { currentWorkspace, openWindow } from "../support.mjs";
import { ipc, middleMean } from "../ipc.mjs";

// Smaller sizes (PAGE_BENCH_FOLDERS) help when looking into a slow side.
const FOLDERS = Number(process.env.PAGE_BENCH_FOLDERS ?? 200);
const TABLES_PER_FOLDER = 10;
// Building the tree of 2,000 tables takes the back end tens of seconds a call: few rounds suffice.
const ROUNDS = { list_workspaces: 60, workspace_tree: 3 };

async function populate(dataHome) {
  const back = ipc(dataHome);
  const folders = [];
  // Folders one after another: each one rewrites the workspace manifest.
  for (let f = 0; f < FOLDERS; f++) {
    folders.push(
      await back.ok("create_folder", {
        workspace_id: "workspace",
        name: `Folder ${String(f).padStart(3, "0")}`,
        parent_id: null,
      }),
    );
  }
  // Tables in parallel across folders, one at a time within a folder: two imports into one folder
  // database at once collide on its staging schema.
  const table = (folder, t) =>
    back.ok("create_table_from_rows", {
      workspace_id: "workspace",
      folder_id: folder.id,
      table_name: `table_${t}`,
      columns: [
        { name: "id", kind: "integer" },
        { name: "name", kind: "text" },
      ],
      rows: [
        { id: "1", name: "a" },
        { id: "2", name: "b" },
      ],
      original_name: null,
      description: null,
    });
  const started = performance.now();
  for (let i = 0; i < folders.length; i += 16) {
    if (i % 40 === 0)
      console.error(`set-up: ${i} folders filled, ${((performance.now() - started) / 1000).toFixed(0)} s`);
    await Promise.all(
      folders.slice(i, i + 16).map(async (folder) => {
        for (let t = 0; t < TABLES_PER_FOLDER; t++) await table(folder, t);
      }),
    );
  }
  const tree = await back.ok("workspace_tree", { workspace_id: "workspace" });
  const tables = tree.reduce((n, f) => n + f.tables.length, 0);
  await back.close();
  if (tree.length !== FOLDERS || tables !== FOLDERS * TABLES_PER_FOLDER) {
    throw new Error(`set-up made ${tree.length} folders and ${tables} tables`);
  }
}

async function main() {
  const root = mkdtempSync(join(tmpdir(), "tessra-bench-page-"));
  const ipcHome = join(root, "ipc");
  const pageHome = join(root, "page");
  let driver;
  let back;
  try {
    await populate(ipcHome);
    cpSync(ipcHome, pageHome, { recursive: true });
    back = ipc(ipcHome);
    driver = await openWindow(pageHome);
    await currentWorkspace(driver);
    await driver.manage().setTimeouts({ script: 600000 });
    const exposed = await driver.executeScript("return Boolean(window.__TESSRA_QUERY_CLIENT__)");
    if (!exposed) throw new Error("the page does not expose its query cache under WebDriver");
    // The window loads the workspace's tree as it opens, which takes the back end seconds for 2,000
    // tables while the tree's placeholder animates. Timing calls meanwhile would weigh that work
    // against an idle tessra-ipc, so the rounds start once nothing has been in flight for a while.
    const settled = await driver.executeAsyncScript(
      `const done = arguments[0];
       const client = window.__TESSRA_QUERY_CLIENT__;
       const t0 = performance.now();
       let quiet = 0;
       const poll = () => {
         quiet = client.isFetching() === 0 ? quiet + 1 : 0;
         if (quiet >= 10) done(performance.now() - t0);
         else if (performance.now() - t0 > 540000) done(-1);
         else setTimeout(poll, 50);
       };
       poll();`,
    );
    if (settled < 0) throw new Error("the window was still loading after 9 minutes");
    console.error(`the window settled ${(settled / 1000).toFixed(1)} s after showing its workspace`);

    const cases = [
      ["list_workspaces", {}, ["workspaces", "list"]],
      ["workspace_tree", { workspace_id: "workspace" }, ["workspaces", "tree", "workspace"]],
    ];
    for (const [cmd, args, key] of cases) {
      // Warm both sides: open databases, the query observer, the JIT.
      await back.ok(cmd, args);
      const times = { ipc: [], page: [], bridge: [], hop: [] };
      const warm = cmd === "workspace_tree" ? 1 : 2;
      const sides = {
        ipc: async () => {
          const t0 = performance.now();
          await back.ok(cmd, args);
          return performance.now() - t0;
        },
        page: async () => {
          const ms = await driver.executeAsyncScript(
            `const [key, done] = arguments;
             const client = window.__TESSRA_QUERY_CLIENT__;
             const t0 = performance.now();
             client.refetchQueries({ queryKey: key, exact: true, throwOnError: true })
               .then(() => done(client.getQueryState(key)?.status === "success" ? performance.now() - t0 : -1),
                     () => done(-1));`,
            key,
          );
          if (ms < 0) throw new Error(`the page's ${cmd} query did not settle`);
          return ms;
        },
        bridge: () =>
          driver.executeAsyncScript(
            `const [cmd, args, done] = arguments;
             const t0 = performance.now();
             window.__TESSRA_IPC__.invoke(cmd, args).then(() => done(performance.now() - t0), () => done(-1));`,
            cmd,
            args,
          ),
        // hop: a call the shell refuses itself, without the back end: what the window's message
        // passing costs alone, a share of the page's time that no page code can remove.
        hop: () =>
          driver.executeAsyncScript(
            `const done = arguments[0];
             const t0 = performance.now();
             window.__TESSRA_IPC__.invoke("shell:none", {}).then(() => done(-1), () => done(performance.now() - t0));`,
          ),
      };
      // The sides take turns in a rotating order, so none always runs first after a pause.
      const order = ["ipc", "page", "bridge", "hop"];
      for (let round = 0; round < ROUNDS[cmd] + warm; round++) {
        for (let i = 0; i < order.length; i++) {
          const side = order[(round + i) % order.length];
          const ms = await sides[side]();
          if (round >= warm) times[side].push(ms);
        }
      }
      if (times.hop.some((ms) => ms < 0)) throw new Error("the shell answered a call it does not offer");
      const [ipcMs, pageMs, bridgeMs, hopMs] = ["ipc", "page", "bridge", "hop"].map((k) =>
        middleMean(times[k]),
      );
      // bridge: the same call made bare through the page's bridge, without the query cache;
      // page_own: what the page's code adds to the bare call (query cache, adapting the reply).
      console.log(
        `page_${cmd}_${FOLDERS}f_${FOLDERS * TABLES_PER_FOLDER}t page=${pageMs.toFixed(2)}ms ` +
          `bridge=${bridgeMs.toFixed(2)}ms hop=${hopMs.toFixed(2)}ms ipc=${ipcMs.toFixed(2)}ms ratio=${(pageMs / ipcMs).toFixed(2)} ` +
          `page_own=${(pageMs - bridgeMs).toFixed(2)}ms`,
      );
    }
  } finally {
    await driver?.quit().catch(() => {});
    await back?.close().catch(() => {});
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

main().catch((e) => {
  console.error(`page_queries: ${e.stack ?? e}`);
  process.exit(1);
});
