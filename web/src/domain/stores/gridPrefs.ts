import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persistOptions } from "./persist";

export interface ColumnPrefs {
  widths: Record<string, number>;
  hidden: string[];
  pinned: Record<string, "left" | "right">;
  pageSize: number;
  columnOrder?: string[];
}

export const defaultColumnPrefs = (): ColumnPrefs => ({ widths: {}, hidden: [], pinned: {}, pageSize: 100 });

export interface GridPrefsState {
  prefs: Record<string, ColumnPrefs>;
  setColumnOrder(table: string, names: string[]): void;
  setWidth(table: string, column: string, width: number): void;
  setHidden(table: string, column: string, hidden: boolean): void;
  setPinned(table: string, column: string, side: "left" | "right" | null): void;
  setPageSize(table: string, size: number): void;
  renameColumn(table: string, from: string, to: string): void;
  resetTable(table: string): void;
}

// One shared value for every table without preferences: a store selector that answered a fresh
// object each time would make its component render again for ever.
const NO_PREFS: ColumnPrefs = Object.freeze(defaultColumnPrefs());

export const gridPrefsFor = (s: Pick<GridPrefsState, "prefs">, table: string) => s.prefs[table] ?? NO_PREFS;

function renameKey<V>(map: Record<string, V>, from: string, to: string): Record<string, V> {
  if (!(from in map)) return map;
  const { [from]: value, ...rest } = map;
  return { ...rest, [to]: value };
}

export const useGridPrefsStore = create<GridPrefsState>()(
  persist(
    (set) => {
      const edit = (table: string, change: (p: ColumnPrefs) => Partial<ColumnPrefs>) =>
        set((s) => {
          const current = s.prefs[table] ?? defaultColumnPrefs();
          return { prefs: { ...s.prefs, [table]: { ...current, ...change(current) } } };
        });
      return {
        prefs: {},
        setColumnOrder: (table, names) => edit(table, () => ({ columnOrder: [...names] })),
        setWidth: (table, column, width) =>
          edit(table, (p) => ({ widths: { ...p.widths, [column]: width } })),
        setHidden: (table, column, hidden) =>
          edit(table, (p) => ({
            hidden: hidden
              ? p.hidden.includes(column)
                ? p.hidden
                : [...p.hidden, column]
              : p.hidden.filter((c) => c !== column),
          })),
        setPinned: (table, column, side) =>
          edit(table, (p) => {
            const pinned = { ...p.pinned };
            if (side) pinned[column] = side;
            else delete pinned[column];
            return { pinned };
          }),
        setPageSize: (table, pageSize) => edit(table, () => ({ pageSize })),
        renameColumn: (table, from, to) =>
          edit(table, (p) => ({
            widths: renameKey(p.widths, from, to),
            pinned: renameKey(p.pinned, from, to),
            hidden: p.hidden.map((c) => (c === from ? to : c)),
            ...(p.columnOrder ? { columnOrder: p.columnOrder.map((c) => (c === from ? to : c)) } : {}),
          })),
        resetTable: (table) =>
          set((s) => {
            const { [table]: _gone, ...prefs } = s.prefs;
            return { prefs };
          }),
      };
    },
    persistOptions<GridPrefsState, Pick<GridPrefsState, "prefs">>("grid-prefs", {
      partialize: (s) => ({ prefs: s.prefs }),
    }),
  ),
);
