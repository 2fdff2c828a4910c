// Unsaved previews last while the window's session lasts: they live in session storage.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { readTableKey, type TableRef } from "../ipc/ids";
import { sessionBrowserStorage } from "../storage";
import { persistOptions } from "./persist";

export interface PreviewRecord {
  rows?: unknown[];
  columns?: unknown[];
  [key: string]: unknown;
}

/** The session result a preview shows; the record keeps it in its text form. */
export const previewResult = (record: PreviewRecord | undefined): TableRef | undefined =>
  readTableKey(typeof record?.resultTableId === "string" ? record.resultTableId : undefined);

export interface PreviewsState {
  previews: Record<string, PreviewRecord>;
  addPreview(id: string, record: PreviewRecord): void;
  updatePreviewRows(id: string, rows: unknown[], columns: unknown[]): void;
  updatePreview(id: string, changes: Partial<PreviewRecord>): void;
  removePreview(id: string): void;
}

export const usePreviewsStore = create<PreviewsState>()(
  persist(
    (set) => ({
      previews: {},
      addPreview: (id, record) => set((s) => ({ previews: { ...s.previews, [id]: record } })),
      updatePreviewRows: (id, rows, columns) =>
        set((s) =>
          s.previews[id] ? { previews: { ...s.previews, [id]: { ...s.previews[id], rows, columns } } } : s,
        ),
      updatePreview: (id, changes) =>
        set((s) =>
          s.previews[id] ? { previews: { ...s.previews, [id]: { ...s.previews[id], ...changes } } } : s,
        ),
      removePreview: (id) =>
        set((s) => {
          const { [id]: _gone, ...previews } = s.previews;
          return { previews };
        }),
    }),
    persistOptions<PreviewsState, Pick<PreviewsState, "previews">>("previews", {
      storage: sessionBrowserStorage,
      partialize: (s) => ({ previews: s.previews }),
    }),
  ),
);
