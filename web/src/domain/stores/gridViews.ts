// What each open grid reports about itself, keyed by tab id, and the handle through which the right
// panel and the export dialog reach the grid. Lives only as long as the window.
import type { GridApi } from "ag-grid-community";
import { create } from "zustand";
import type { FilterGroup } from "../filters";

export interface GridViewState {
  selectedCount: number;
  totalRows: number | null;
  durationMs: number | null;
  viewport: { first: number; last: number } | null;
  headerFilters?: FilterGroup;
}

export const emptyGridView = (): GridViewState => ({
  selectedCount: 0,
  totalRows: null,
  durationMs: null,
  viewport: null,
});

// The grid's rows are records keyed by column name.
export type GridHandle = GridApi<Record<string, unknown>>;

export interface GridViewsState {
  views: Record<string, GridViewState>;
  apis: Record<string, GridHandle>;
  report(tabId: string, change: Partial<GridViewState>): void;
  setApi(tabId: string, api: GridHandle | null): void;
  remove(tabId: string): void;
}

export const useGridViewsStore = create<GridViewsState>()((set) => ({
  views: {},
  apis: {},
  report: (tabId, change) =>
    set((s) => ({ views: { ...s.views, [tabId]: { ...(s.views[tabId] ?? emptyGridView()), ...change } } })),
  setApi: (tabId, api) =>
    set((s) => {
      const { [tabId]: _old, ...apis } = s.apis;
      return { apis: api ? { ...apis, [tabId]: api } : apis };
    }),
  remove: (tabId) =>
    set((s) => {
      const { [tabId]: _v, ...views } = s.views;
      const { [tabId]: _a, ...apis } = s.apis;
      return { views, apis };
    }),
}));
