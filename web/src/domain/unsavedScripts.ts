// A script edited in a tab lives only in that tab until saved: anything that would close such a
// tab asks first.
import type { Tab } from "./stores/tabs";

export function dirtyScripts(tabs: Tab[]): string[] {
  return tabs.flatMap((t) => (t.kind === "script" && t.dirty ? [t.title] : []));
}

/** True when the tabs may close: none holds unsaved script changes, or the user agreed to lose them. */
export function confirmClosingTabs(
  tabs: Tab[],
  ask: (message: string) => boolean = (m) => window.confirm(m),
): boolean {
  const names = dirtyScripts(tabs);
  if (names.length === 0) return true;
  const what =
    names.length === 1
      ? `“${names[0]}” has unsaved changes.`
      : `${names.length} scripts have unsaved changes.`;
  return ask(`${what} Close without saving?`);
}
