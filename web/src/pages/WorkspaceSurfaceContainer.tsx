import { LayoutGrid } from "lucide-react";
import { EmptyState } from "../components/EmptyState";
import { ScriptEditor } from "../components/script/ScriptEditor";
import { activeTab, useTabsStore } from "../domain/stores/tabs";

// The tabbed work surface (table, script, result and preview tabs) mounts here.
export function WorkspaceSurfaceContainer() {
  const tab = useTabsStore((s) => activeTab(s));
  return (
    <div className="surface" data-testid="workspace-surface">
      {tab?.kind === "script" ? (
        <ScriptEditor key={tab.id} tab={tab} />
      ) : (
        <EmptyState icon={<LayoutGrid size={32} aria-hidden />} title="Workspace" description="Open a table or a script from the tree." />
      )}
    </div>
  );
}
