// A session result is known to the user by its result tab's title ("Extract result"), not by the
// command word the back end labels it with; every place that names an input uses that title.
import { useCallback, useMemo } from "react";
import { type PreviewRecord, usePreviewsStore } from "../../domain/stores/previews";
import { type Tab, useTabsStore } from "../../domain/stores/tabs";

/** The title of the open tab showing the result with this table id, else its preview's title. */
export function resultLabelOf(
  tableId: string,
  tabs: readonly Tab[],
  previews: Readonly<Record<string, PreviewRecord>>,
): string | undefined {
  let fallback: string | undefined;
  for (const [id, record] of Object.entries(previews)) {
    if (record.resultTableId !== tableId) continue;
    const tab = tabs.find((t) => t.kind === "preview" && t.previewId === id);
    if (tab && tab.kind === "preview") return tab.title;
    if (fallback === undefined && typeof record.title === "string") fallback = record.title;
  }
  return fallback;
}

/** Names each table as the user knows it: a session result by its tab's title. */
export function useResultLabels() {
  const tabs = useTabsStore((s) => s.tabs);
  const previews = usePreviewsStore((s) => s.previews);
  // The same table with the same label stays the same object, so forms that watch it do not rerun.
  const renamed = useMemo(() => new WeakMap<object, { label: string; table: object }>(), []);
  return useCallback(
    <T extends { id: string; name: string }>(table: T | undefined): T | undefined => {
      if (!table) return table;
      const label = resultLabelOf(table.id, tabs, previews);
      if (!label) return table;
      const known = renamed.get(table);
      if (known?.label === label) return known.table as T;
      const named = { ...table, name: label };
      renamed.set(table, { label, table: named });
      return named;
    },
    [tabs, previews, renamed],
  );
}
