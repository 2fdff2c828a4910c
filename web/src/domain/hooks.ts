// The queries the frame and the tree share, with their cache timings.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { api } from "./api";
import { queryKeys, refresh } from "./queryKeys";
import { useWorkspaceTreeStore } from "./stores/workspaceTree";
import type { QueryKey } from "@tanstack/react-query";

export const WORKSPACE_LIST_FRESH_MS = 300_000;
export const RECENT_FRESH_MS = 15_000;

export function useWorkspaces() {
  return useQuery({
    queryKey: queryKeys.workspaces.list(),
    queryFn: () => api.workspaces.list(),
    staleTime: WORKSPACE_LIST_FRESH_MS,
  });
}

/** The selected workspace when the list holds it, else the first of the list. */
export function useCurrentWorkspace() {
  const list = useWorkspaces();
  const selected = useWorkspaceTreeStore((s) => s.selectedWorkspaceId);
  const items = list.data?.items ?? [];
  const current = items.find((w) => w.id === selected) ?? items[0];
  // Only what the views read: a background refetch then re-renders none of them.
  return { current, data: list.data, isLoading: list.isLoading };
}

export function useWorkspaceTree(workspaceId: string | undefined) {
  return useQuery({
    queryKey: queryKeys.workspaces.tree(workspaceId ?? ""),
    queryFn: () => api.workspaces.tree(workspaceId!),
    enabled: workspaceId !== undefined,
  });
}

export function useRefresh() {
  const client = useQueryClient();
  return useCallback((keys: QueryKey[] | "everything") => refresh(client, keys), [client]);
}
