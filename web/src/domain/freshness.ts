// How the query cache learns that the back end's data changed, in one place: the back end's events
// ("tables-changed", "import-complete") refresh the tables, the tree and the history; the reply of a
// run refreshes what no event announces. Each change is refreshed once, by one of them.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { desktopEvents } from "./ipc/client";
import { queryClient } from "./queryClient";
import { invalidations, queryKeys, refresh } from "./queryKeys";

/** What the reply of a run says about what the run changed. */
export interface RunChanges {
  /**
   * The back end announced the run's last command with "tables-changed" (it wrote a table). The event
   * comes before the reply and has refreshed the tables, the tree and the history already.
   */
  announced: boolean;
}

/**
 * What a run's reply refreshes: the session results and variables, which every run may change and no
 * event announces, and the history unless the announcement of the run's last command refreshed it. A
 * run that failed (no changes known) wrote its failed line to the history.
 */
export function runRefreshKeys(changes: RunChanges | undefined): QueryKey[] {
  const keys: QueryKey[] = [queryKeys.sessions.all];
  if (!changes?.announced) keys.push(queryKeys.activity.all);
  return keys;
}

export function refreshAfterRun(changes: RunChanges | undefined, client: QueryClient = queryClient) {
  return refresh(client, runRefreshKeys(changes));
}

/** Refreshes the cache whenever the back end announces a change; answers the function that stops it. */
export function followBackendChanges(client: QueryClient = queryClient): () => void {
  const on = () => void refresh(client, invalidations.importCompleted());
  const subscriptions = [desktopEvents.onImportComplete(on), desktopEvents.onTablesChanged(on)];
  return () => {
    for (const s of subscriptions) void s.then((stop) => stop());
  };
}
