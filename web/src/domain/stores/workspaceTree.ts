import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persistOptions } from "./persist";

export interface WorkspaceTreeState {
  selectedWorkspaceId: string | null;
  expandedFolderIds: string[];
  selectedNodeId: string | null;
  selectWorkspace(id: string | null): void;
  toggleFolder(id: string): void;
  setFolderExpanded(id: string, expanded: boolean): void;
  expandAll(ids: string[]): void;
  collapseAll(): void;
  selectNode(id: string | null): void;
}

export const useWorkspaceTreeStore = create<WorkspaceTreeState>()(
  persist(
    (set) => ({
      selectedWorkspaceId: null,
      expandedFolderIds: [],
      selectedNodeId: null,
      selectWorkspace: (id) => set({ selectedWorkspaceId: id, selectedNodeId: null }),
      toggleFolder: (id) =>
        set((s) => ({
          expandedFolderIds: s.expandedFolderIds.includes(id)
            ? s.expandedFolderIds.filter((x) => x !== id)
            : [...s.expandedFolderIds, id],
        })),
      setFolderExpanded: (id, expanded) =>
        set((s) => {
          const has = s.expandedFolderIds.includes(id);
          if (expanded === has) return s;
          return {
            expandedFolderIds: expanded
              ? [...s.expandedFolderIds, id]
              : s.expandedFolderIds.filter((x) => x !== id),
          };
        }),
      expandAll: (ids) => set({ expandedFolderIds: [...new Set(ids)] }),
      collapseAll: () => set({ expandedFolderIds: [] }),
      selectNode: (id) => set({ selectedNodeId: id }),
    }),
    persistOptions<
      WorkspaceTreeState,
      Pick<WorkspaceTreeState, "selectedWorkspaceId" | "expandedFolderIds" | "selectedNodeId">
    >("workspace", {
      partialize: (s) => ({
        selectedWorkspaceId: s.selectedWorkspaceId,
        expandedFolderIds: s.expandedFolderIds,
        selectedNodeId: s.selectedNodeId,
      }),
    }),
  ),
);
