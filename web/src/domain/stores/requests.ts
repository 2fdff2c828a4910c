// Requests that one view hands to a dialog that another view shows. None of them is persisted.
import { create } from "zustand";
import type { TableRef } from "../ipc/ids";

export interface RequestStore<R> {
  request: R | null;
  open(request: R): void;
  close(): void;
}

function requestStore<R>() {
  return create<RequestStore<R>>((set) => ({
    request: null,
    open: (request) => set({ request }),
    close: () => set({ request: null }),
  }));
}

export interface OperationDialogRequest {
  type: string;
  inputTableIds: string[];
  prefill?: {
    configuration?: Record<string, unknown>;
    inputTableIds?: string[];
    condition?: unknown;
    columns?: string[];
  };
}
export interface NewScriptRequest {
  folderId: string | null;
  seedTableId?: string;
  seedTableName?: string;
}
export interface ImportWizardRequest {
  folderId: string | null;
}
export interface ExportRequest {
  table: TableRef;
  tabId?: string;
}
export interface NewFolderRequest {
  parentId: string | null;
  parentName?: string;
}

export const useOperationDialogStore = requestStore<OperationDialogRequest>();
export const useNewScriptStore = requestStore<NewScriptRequest>();
export const useImportWizardStore = requestStore<ImportWizardRequest>();
export const useExportStore = requestStore<ExportRequest>();
export const useRawRunnerStore = requestStore<true>();
export const useNewFolderStore = requestStore<NewFolderRequest>();
export const useNewWorkspaceStore = requestStore<true>();
