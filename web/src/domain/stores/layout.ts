import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persistOptions } from "./persist";

export const RIGHT_PANEL_TABS = ["operations", "columns", "filters", "history", "results"] as const;
export type RightPanelTab = (typeof RIGHT_PANEL_TABS)[number];

interface Persisted {
  sidebarCollapsed: boolean;
  sidebarSize: number;
  rightPanelOpen: boolean;
  rightPanelSize: number;
  rightPanelTab: RightPanelTab;
}

export interface LayoutState extends Persisted {
  commandPaletteOpen: boolean;
  treeFilter: string;
  historyPanelOpen: boolean;
  toggleSidebar(): void;
  setSidebarCollapsed(collapsed: boolean): void;
  setSidebarSize(size: number): void;
  toggleRightPanel(): void;
  setRightPanelOpen(open: boolean): void;
  setRightPanelSize(size: number): void;
  setRightPanelTab(tab: RightPanelTab): void;
  toggleHistory(): void;
  setCommandPaletteOpen(open: boolean): void;
  setTreeFilter(filter: string): void;
}

export const LAYOUT_DEFAULTS: Persisted = {
  sidebarCollapsed: false,
  sidebarSize: 20,
  rightPanelOpen: true,
  rightPanelSize: 24,
  rightPanelTab: "operations",
};

export const useLayoutStore = create<LayoutState>()(
  persist(
    (set) => ({
      ...LAYOUT_DEFAULTS,
      commandPaletteOpen: false,
      treeFilter: "",
      historyPanelOpen: false,
      toggleSidebar: () => set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })),
      setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
      setSidebarSize: (sidebarSize) => set({ sidebarSize }),
      toggleRightPanel: () => set((s) => ({ rightPanelOpen: !s.rightPanelOpen })),
      setRightPanelOpen: (rightPanelOpen) => set({ rightPanelOpen }),
      setRightPanelSize: (rightPanelSize) => set({ rightPanelSize }),
      setRightPanelTab: (rightPanelTab) => set({ rightPanelTab, rightPanelOpen: true }),
      toggleHistory: () =>
        set((s) =>
          s.rightPanelOpen && s.rightPanelTab === "history"
            ? { rightPanelOpen: false }
            : { rightPanelOpen: true, rightPanelTab: "history" },
        ),
      setCommandPaletteOpen: (commandPaletteOpen) => set({ commandPaletteOpen }),
      setTreeFilter: (treeFilter) => set({ treeFilter }),
    }),
    persistOptions<LayoutState, Persisted>("ui", {
      partialize: (s) => ({
        sidebarCollapsed: s.sidebarCollapsed,
        sidebarSize: s.sidebarSize,
        rightPanelOpen: s.rightPanelOpen,
        rightPanelSize: s.rightPanelSize,
        rightPanelTab: s.rightPanelTab,
      }),
    }),
  ),
);

/** Main area's share of the window in percent, given which side panels are open. */
export function mainSize(
  s: Pick<Persisted, "sidebarCollapsed" | "sidebarSize" | "rightPanelOpen" | "rightPanelSize">,
): number {
  return 100 - (s.sidebarCollapsed ? 0 : s.sidebarSize) - (s.rightPanelOpen ? s.rightPanelSize : 0);
}
