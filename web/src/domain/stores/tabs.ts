import { create } from "zustand";
import { persist } from "zustand/middleware";
import { randomId } from "../format";
import { readTableKey, type TableRef, tableKey } from "../ipc/ids";
import { navigate, useNavigation } from "../navigation";
import { persistOptions } from "./persist";

export interface TextComposer {
  openText: string;
  openError: string | null;
  lineText: string;
  lineError: string | null;
  pendingTableId: string | null;
}

const DEFAULT_COMPOSER: TextComposer = {
  openText: "",
  openError: null,
  lineText: "",
  lineError: null,
  pendingTableId: null,
};

interface TabBase {
  id: string;
  pinned?: boolean;
}
export interface TableTab extends TabBase {
  kind: "table";
  table: TableRef;
  title: string;
  subTab: string;
  viewState: Record<string, unknown>;
}
export interface ScriptTab extends TabBase {
  kind: "script";
  scriptId: string;
  title: string;
  dirty: boolean;
  draftSteps?: unknown[];
  viewAsText?: boolean;
  textComposer?: TextComposer;
}
export interface ResultTab extends TabBase {
  kind: "result";
  resultId: string;
  title: string;
}
export interface PreviewTab extends TabBase {
  kind: "preview";
  previewId: string;
  title: string;
}
export interface HomeTab extends TabBase {
  kind: "home";
}
export type Tab = TableTab | ScriptTab | ResultTab | PreviewTab | HomeTab;

export type TabTarget =
  | { kind: "table"; table: TableRef; title: string }
  | { kind: "script"; scriptId: string; title: string }
  | { kind: "result"; resultId: string; title: string }
  | { kind: "preview"; previewId: string; title: string }
  | { kind: "home" };

const TARGET_FIELD = {
  table: "table",
  script: "scriptId",
  result: "resultId",
  preview: "previewId",
} as const;
type Keyed = keyof typeof TARGET_FIELD;

function targetId(t: TabTarget | Tab): string | undefined {
  if (t.kind === "home") return undefined;
  if (t.kind === "table") return tableKey(t.table);
  return (t as unknown as Record<string, string>)[TARGET_FIELD[t.kind]];
}

export function sameTarget(a: TabTarget | Tab, b: TabTarget | Tab): boolean {
  return a.kind === b.kind && targetId(a) === targetId(b);
}

export function tabKey(t: TabTarget | Tab): string | undefined {
  return t.kind === "home" ? undefined : `${t.kind}:${targetId(t)}`;
}

export function parseTabKey(key: string): { kind: Keyed; id: string } | undefined {
  const i = key.indexOf(":");
  if (i < 0) return undefined;
  const kind = key.slice(0, i);
  return kind in TARGET_FIELD ? { kind: kind as Keyed, id: key.slice(i + 1) } : undefined;
}

function newTab(target: TabTarget): Tab {
  const id = randomId("tab");
  switch (target.kind) {
    case "table":
      return {
        id,
        kind: "table",
        table: target.table,
        title: target.title,
        subTab: "data",
        viewState: {},
      };
    case "script":
      return { id, kind: "script", scriptId: target.scriptId, title: target.title, dirty: false };
    case "result":
      return { id, kind: "result", resultId: target.resultId, title: target.title };
    case "preview":
      return { id, kind: "preview", previewId: target.previewId, title: target.title };
    case "home":
      return { id, kind: "home" };
  }
}

const isText = (v: unknown): v is string => typeof v === "string";

/** A stored tab that a restore keeps; anything malformed is left out. */
export function isValidTab(value: unknown): value is StoredTab {
  if (typeof value !== "object" || value === null) return false;
  const t = value as Record<string, unknown>;
  if (!isText(t.id)) return false;
  switch (t.kind) {
    case "table":
      return (
        readTableKey(isText(t.tableId) ? t.tableId : undefined) !== undefined &&
        typeof t.viewState === "object" &&
        t.viewState !== null
      );
    case "script":
      return isText(t.scriptId);
    case "result":
      return isText(t.resultId);
    case "preview":
      return isText(t.previewId);
    case "home":
      return true;
    default:
      return false;
  }
}

/** A tab as storage keeps it: a table tab names its table by the table's text form. */
export type StoredTab = Exclude<Tab, TableTab> | (Omit<TableTab, "table"> & { tableId: string });

function toStored(tab: Tab): StoredTab {
  if (tab.kind !== "table") return tab;
  const { table, ...rest } = tab;
  return { ...rest, tableId: tableKey(table) };
}

function fromStored(tab: StoredTab): Tab {
  if (tab.kind !== "table") return tab;
  const { tableId, ...rest } = tab;
  return { ...rest, table: readTableKey(tableId)! };
}

export function restoreTabs(stored: unknown): { tabs: Tab[]; activeTabId: string | null } {
  const s = (typeof stored === "object" && stored !== null ? stored : {}) as {
    tabs?: unknown;
    activeTabId?: unknown;
  };
  const tabs = Array.isArray(s.tabs) ? s.tabs.filter(isValidTab).map(fromStored) : [];
  const active = tabs.some((t) => t.id === s.activeTabId)
    ? (s.activeTabId as string)
    : (tabs.at(-1)?.id ?? null);
  return { tabs, activeTabId: active };
}

/** The active tab after the tabs changed: the old one when kept, else `fallback`. */
function keepActive(tabs: Tab[], active: string | null, fallback: string | null): string | null {
  return active !== null && tabs.some((t) => t.id === active) ? active : fallback;
}

export interface TabsState {
  tabs: Tab[];
  activeTabId: string | null;
  openTab(target: TabTarget, options?: { activate?: boolean }): string;
  closeTab(id: string): void;
  closeOthers(id: string): void;
  closeToRight(id: string): void;
  closeAll(): void;
  setActive(id: string): void;
  activateIndex(index: number): void;
  activateRelative(step: number): void;
  reorder(from: number, to: number): void;
  togglePin(id: string): void;
  renameTab(id: string, title: string): void;
  setTableSubTab(id: string, subTab: string): void;
  setViewState(id: string, change: Record<string, unknown>): void;
  setScriptDirty(id: string, dirty: boolean): void;
  setScriptDraftSteps(id: string, steps: unknown[] | undefined): void;
  setScriptViewAsText(id: string, on: boolean): void;
  setScriptTextComposer(id: string, change: Partial<TextComposer>): void;
  closeTabsFor(target: TabTarget): void;
}

export const useTabsStore = create<TabsState>()(
  persist(
    (set, get) => {
      const update = <K extends Tab["kind"]>(
        id: string,
        kind: K,
        change: (t: Extract<Tab, { kind: K }>) => Partial<Tab>,
      ) =>
        set((s) => ({
          tabs: s.tabs.map((t) =>
            t.id === id && t.kind === kind ? ({ ...t, ...change(t as Extract<Tab, { kind: K }>) } as Tab) : t,
          ),
        }));
      return {
        tabs: [],
        activeTabId: null,
        openTab(target, { activate = true } = {}) {
          const found = get().tabs.find((t) => sameTarget(t, target));
          if (found) {
            if (activate) set({ activeTabId: found.id });
            return found.id;
          }
          const tab = newTab(target);
          set((s) => ({ tabs: [...s.tabs, tab], activeTabId: activate ? tab.id : s.activeTabId }));
          return tab.id;
        },
        closeTab: (id) =>
          set((s) => {
            const at = s.tabs.findIndex((t) => t.id === id);
            if (at < 0) return s;
            const tabs = s.tabs.filter((t) => t.id !== id);
            if (s.activeTabId !== id) return { tabs };
            return { tabs, activeTabId: (tabs[at] ?? tabs.at(-1))?.id ?? null };
          }),
        closeOthers: (id) =>
          set((s) => {
            const tabs = s.tabs.filter((t) => t.id === id || t.pinned);
            return {
              tabs,
              activeTabId: keepActive(tabs, s.activeTabId, tabs.some((t) => t.id === id) ? id : null),
            };
          }),
        closeToRight: (id) =>
          set((s) => {
            const at = s.tabs.findIndex((t) => t.id === id);
            if (at < 0) return s;
            const tabs = s.tabs.filter((t, i) => i <= at || t.pinned);
            return { tabs, activeTabId: keepActive(tabs, s.activeTabId, id) };
          }),
        closeAll: () =>
          set((s) => {
            const tabs = s.tabs.filter((t) => t.pinned);
            return { tabs, activeTabId: keepActive(tabs, s.activeTabId, tabs[0]?.id ?? null) };
          }),
        setActive: (id) => set((s) => (s.tabs.some((t) => t.id === id) ? { activeTabId: id } : s)),
        activateIndex: (index) =>
          set((s) => {
            const tab = index === 8 ? s.tabs.at(-1) : s.tabs[index];
            return tab ? { activeTabId: tab.id } : s;
          }),
        activateRelative: (step) =>
          set((s) => {
            if (s.tabs.length === 0) return s;
            const at = Math.max(
              0,
              s.tabs.findIndex((t) => t.id === s.activeTabId),
            );
            const n = s.tabs.length;
            return { activeTabId: s.tabs[(((at + step) % n) + n) % n].id };
          }),
        reorder: (from, to) =>
          set((s) => {
            const n = s.tabs.length;
            if (from === to || from < 0 || to < 0 || from >= n || to >= n) return s;
            const tabs = [...s.tabs];
            const [moved] = tabs.splice(from, 1);
            tabs.splice(to, 0, moved);
            return { tabs };
          }),
        togglePin: (id) =>
          set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, pinned: !t.pinned } : t)) })),
        renameTab: (id, title) =>
          set((s) => ({ tabs: s.tabs.map((t) => (t.id === id && t.kind !== "home" ? { ...t, title } : t)) })),
        setTableSubTab: (id, subTab) => update(id, "table", () => ({ subTab })),
        setViewState: (id, change) =>
          update(id, "table", (t) => ({ viewState: { ...t.viewState, ...change } })),
        setScriptDirty: (id, dirty) => update(id, "script", () => ({ dirty })),
        setScriptDraftSteps: (id, draftSteps) => update(id, "script", () => ({ draftSteps })),
        setScriptViewAsText: (id, viewAsText) => update(id, "script", () => ({ viewAsText })),
        setScriptTextComposer: (id, change) =>
          update(id, "script", (t) => ({
            textComposer: { ...DEFAULT_COMPOSER, ...t.textComposer, ...change },
          })),
        closeTabsFor: (target) =>
          set((s) => {
            const tabs = s.tabs.filter((t) => !sameTarget(t, target));
            return { tabs, activeTabId: keepActive(tabs, s.activeTabId, tabs.at(-1)?.id ?? null) };
          }),
      };
    },
    persistOptions<TabsState, { tabs: StoredTab[]; activeTabId: string | null }>("tabs", {
      partialize: (s) => ({ tabs: s.tabs.map(toStored), activeTabId: s.activeTabId }),
      merge: (stored, current) => ({ ...current, ...restoreTabs(stored) }),
    }),
  ),
);

export const activeTab = (s: Pick<TabsState, "tabs" | "activeTabId">): Tab | undefined =>
  s.tabs.find((t) => t.id === s.activeTabId);

/** Opens the tab, then shows the work surface when another page is shown. */
export function openTabAndGoToWorkspace(target: TabTarget): string {
  const id = useTabsStore.getState().openTab(target);
  if (!useNavigation.getState().path.startsWith("/workspace")) navigate("/workspace");
  return id;
}
