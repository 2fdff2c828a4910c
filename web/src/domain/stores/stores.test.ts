import { beforeEach, describe, expect, it, vi } from "vitest";
import { parseTableKey } from "../ipc/ids";
import { blockedStorage, memoryStorage } from "../testStorage";
import { restoreTabs, type TabTarget } from "./tabs";

// The stores read window.localStorage when first used; each test gets a fresh module and storage.
async function freshStores(
  seed: Record<string, string> = {},
  local: Storage | undefined = memoryStorage(seed),
) {
  vi.resetModules();
  vi.stubGlobal("window", {
    localStorage: local,
    sessionStorage: memoryStorage(),
    location: { pathname: "/" },
    addEventListener() {},
  });
  const tabs = await import("./tabs");
  const layout = await import("./layout");
  const grid = await import("./gridPrefs");
  return { tabs: tabs.useTabsStore, layout: layout.useLayoutStore, grid: grid.useGridPrefsStore, local };
}

beforeEach(() => vi.unstubAllGlobals());

const table = (id: string): TabTarget => ({
  kind: "table",
  table: { workspace: "w", folder: "f", kind: "table", id },
  title: id,
});
// A stored table tab names its table by the table's text form; restored, it holds the reference.
const restored = ({ tableId, ...tab }: { tableId: string }) => ({ ...tab, table: parseTableKey(tableId) });

describe("tabs store", () => {
  it("restores only valid tabs and keeps the active one when it survived", () => {
    const stored = {
      tabs: [
        { id: "t1", kind: "table", tableId: "w/f/a", title: "A", subTab: "data", viewState: {} },
        { id: "t2", kind: "table", tableId: "w/f/b", title: "B", subTab: "data" },
        { id: "t3", kind: "script", scriptId: "w/f/s", title: "S", dirty: false },
        { id: "t4", kind: "chart" },
        { id: 5, kind: "home" },
        "junk",
      ],
      activeTabId: "t2",
    };
    expect(restoreTabs(stored)).toEqual({
      tabs: [restored(stored.tabs[0] as { tableId: string }), stored.tabs[2]],
      activeTabId: "t3",
    });
    expect(restoreTabs({ tabs: "nope", activeTabId: "x" })).toEqual({ tabs: [], activeTabId: null });
    expect(restoreTabs({ tabs: [stored.tabs[0]], activeTabId: "t1" }).activeTabId).toBe("t1");
  });

  it("restores from storage through the persisted envelope", async () => {
    const tab = { id: "t1", kind: "table", tableId: "w/f/a", title: "A", subTab: "data", viewState: {} };
    const { tabs } = await freshStores({
      "wyl:tabs": JSON.stringify({
        state: { tabs: [tab, { id: "x", kind: "table", tableId: "w/f/b" }], activeTabId: "x" },
        version: 1,
      }),
    });
    expect(tabs.getState().tabs).toEqual([restored(tab)]);
    expect(tabs.getState().activeTabId).toBe("t1");
  });

  it("opens a tab once, closes to the neighbour, and activates the last tab for index 8", async () => {
    const { tabs, local } = await freshStores();
    const s = () => tabs.getState();
    const a = s().openTab(table("a"));
    const b = s().openTab(table("b"));
    const c = s().openTab(table("c"), { activate: false });
    expect(s().openTab(table("a"))).toBe(a);
    expect(s().tabs.length).toBe(3);
    s().setActive(b);
    s().closeTab(b);
    expect(s().activeTabId).toBe(c);
    for (let i = 0; i < 10; i++) s().openTab(table(`x${i}`));
    s().activateIndex(8);
    expect(s().activeTabId).toBe(s().tabs.at(-1)!.id);
    s().togglePin(a);
    s().closeAll();
    expect(s().tabs.map((t) => t.id)).toEqual([a]);
    expect(s().activeTabId).toBe(a);
    const saved = JSON.parse(local!.getItem("wyl:tabs")!);
    expect(saved.version).toBe(1);
    expect(saved.state.tabs.map((t: { id: string }) => t.id)).toEqual([a]);
    expect(saved.state.tabs[0]).toMatchObject({ kind: "table", tableId: "w/f/a" });
    expect(saved.state.tabs[0]).not.toHaveProperty("table");
  });
});

describe("layout store", () => {
  it("ignores a value of another version and merges a known one over the defaults", async () => {
    const other = await freshStores({ "wyl:ui": JSON.stringify({ state: { sidebarSize: 33 }, version: 2 }) });
    expect(other.layout.getState().sidebarSize).toBe(20);
    const known = await freshStores({ "wyl:ui": JSON.stringify({ state: { sidebarSize: 33 }, version: 1 }) });
    expect(known.layout.getState()).toMatchObject({
      sidebarSize: 33,
      rightPanelSize: 24,
      rightPanelOpen: true,
    });
  });

  it("works in memory when storage is blocked", async () => {
    const { layout } = await freshStores({}, blockedStorage());
    layout.getState().toggleSidebar();
    layout.getState().toggleHistory();
    expect(layout.getState()).toMatchObject({
      sidebarCollapsed: true,
      rightPanelOpen: true,
      rightPanelTab: "history",
    });
    layout.getState().toggleHistory();
    expect(layout.getState().rightPanelOpen).toBe(false);
  });
});

describe("grid preferences", () => {
  it("answers one unchanging value for a table without preferences, as a selector must", async () => {
    const { grid } = await freshStores();
    const { gridPrefsFor } = await import("./gridPrefs");
    const first = gridPrefsFor(grid.getState(), "w/f/new");
    expect(first).toEqual({ widths: {}, hidden: [], pinned: {}, pageSize: 100 });
    expect(gridPrefsFor(grid.getState(), "w/f/new")).toBe(first);
    // Changing it stores a table of its own and leaves the shared default alone.
    grid.getState().setHidden("w/f/new", "amount", true);
    expect(gridPrefsFor(grid.getState(), "w/f/other")).toEqual({
      widths: {},
      hidden: [],
      pinned: {},
      pageSize: 100,
    });
  });

  it("renaming a column keeps its width, pin, hidden state and position", async () => {
    const { grid } = await freshStores();
    const g = () => grid.getState();
    g().setColumnOrder("w/f/t", ["id", "amount", "note"]);
    g().setWidth("w/f/t", "amount", 140);
    g().setPinned("w/f/t", "amount", "left");
    g().setHidden("w/f/t", "amount", true);
    g().setHidden("w/f/t", "amount", true);
    g().renameColumn("w/f/t", "amount", "net_amount");
    expect(g().prefs["w/f/t"]).toEqual({
      widths: { net_amount: 140 },
      hidden: ["net_amount"],
      pinned: { net_amount: "left" },
      pageSize: 100,
      columnOrder: ["id", "net_amount", "note"],
    });
  });
});
