// The small ledger the script journeys run on, what its script gives by hand, and reading a run's
// session results back from the folder.
import { call, currentWorkspace, makeFolder, makeTable, openWindow } from "./support.mjs";

export const T = 30000;

// Invoices A1 and A2 repeat; the tree shows the table as "Gl 2024".
export const LEDGER = {
  table_name: "gl_2024",
  columns: [
    { name: "invoice", kind: "text" },
    { name: "vendor", kind: "text" },
    { name: "amount", kind: "integer" },
  ],
  rows: [
    { invoice: "A1", vendor: "acme", amount: 50 },
    { invoice: "A2", vendor: "acme", amount: 150 },
    { invoice: "A3", vendor: "acme", amount: 250 },
    { invoice: "A1", vendor: "bolt", amount: 300 },
    { invoice: "A5", vendor: "corx", amount: 99 },
    { invoice: "A2", vendor: "corx", amount: 75 },
  ],
  original_name: null,
  description: null,
};

// By hand: acme 50 + 150 + 250 in three rows, bolt 300 in one, corx 99 + 75 in two.
export const SUMMARY = [
  { vendor: "acme", amount_sum: "450", count: "3" },
  { vendor: "bolt", amount_sum: "300", count: "1" },
  { vendor: "corx", amount_sum: "174", count: "2" },
];
// By hand: A1 (acme 50, bolt 300) and A2 (acme 150, corx 75), each pair a group; read by invoice,
// then amount.
export const DUPLICATES = [
  { invoice: "A1", vendor: "acme", amount: "50" },
  { invoice: "A1", vendor: "bolt", amount: "300" },
  { invoice: "A2", vendor: "corx", amount: "75" },
  { invoice: "A2", vendor: "acme", amount: "150" },
];

/** A window on `dataHome` whose workspace has the folder "Audit" holding the ledger. */
export async function openLedgerWindow(dataHome) {
  const driver = await openWindow(dataHome);
  await currentWorkspace(driver);
  const scope = await makeFolder(driver);
  await makeTable(driver, scope, LEDGER.table_name, LEDGER.columns, LEDGER.rows);
  // The tree and the table lists show the new table once the page reads them again.
  await driver.navigate().refresh();
  await currentWorkspace(driver);
  return { driver, folder: scope.folder_id };
}

async function rowsOf(driver, folder, table, sort) {
  const page = await call(driver, "execute_query", {
    workspace_id: "workspace",
    folder_id: folder,
    table,
    query_model: { offset: 0, limit: 100, sort, search: null, filter_group: null, columns: null },
    op_id: null,
  });
  if (!page.ok) throw new Error(JSON.stringify(page));
  const { columns, rows } = page.value;
  return rows.map((r) => Object.fromEntries(columns.map((c, i) => [c.toLowerCase(), r[i]])));
}

const pick = (rows, keys) => rows.map((r) => Object.fromEntries(keys.map((k) => [k, r[k]])));

/**
 * Starts a run with `start`, waits for `count` new session results, and reads back the newest
 * summary and duplicates results.
 */
export async function readResults(driver, folder, start, count) {
  const results = async () =>
    (await call(driver, "list_results", { workspace_id: "workspace", folder_id: folder })).value;
  const before = (await results()).length;
  await start();
  let now = [];
  await driver.wait(async () => (now = await results()).length >= before + count, T, `${count} results`);
  const newest = (word) => now.find((r) => r.command.toUpperCase().startsWith(word));
  const summary = await rowsOf(driver, folder, newest("SUMMARIZE").table, [
    { field: "vendor", direction: "asc" },
  ]);
  const duplicates = await rowsOf(driver, folder, newest("DUPLICATES").table, [
    { field: "invoice", direction: "asc" },
    { field: "amount", direction: "asc" },
  ]);
  return {
    summary: pick(summary, ["vendor", "amount_sum", "count"]),
    duplicates: pick(duplicates, ["invoice", "vendor", "amount"]),
    columns: { summary: Object.keys(summary[0] ?? {}), duplicates: Object.keys(duplicates[0] ?? {}) },
  };
}
