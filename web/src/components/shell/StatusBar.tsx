import { useQuery } from "@tanstack/react-query";
import { api } from "../../domain/api";
import { formatInteger } from "../../domain/format";
import { queryKeys } from "../../domain/queryKeys";
import { activeTab, useTabsStore } from "../../domain/stores/tabs";
import { JobsIndicatorSlot } from "./TopBar";

export const APP_VERSION: string = __APP_VERSION__;

function ActiveTable() {
  const tab = useTabsStore(activeTab);
  const ref = tab?.kind === "table" ? tab.table : undefined;
  const table = useQuery({
    queryKey: ref ? queryKeys.tables.detail(ref) : ["tables", "detail", null],
    queryFn: () => api.tables.get(ref!),
    enabled: ref !== undefined,
  });
  if (!table.data) return null;
  return (
    <span className="status-table">
      {table.data.name}: {formatInteger(table.data.rowCount)} rows
    </span>
  );
}

export function StatusBar() {
  return (
    <footer className="status-bar" aria-label="Status bar">
      <span className="dot" aria-hidden />
      <span>Analytics API</span>
      <JobsIndicatorSlot variant="status-bar" />
      <ActiveTable />
      <span className="spacer" />
      <span className="version">v{APP_VERSION}</span>
    </footer>
  );
}
