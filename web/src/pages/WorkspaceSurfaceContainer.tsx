import { LayoutGrid } from "lucide-react";
import { EmptyState } from "../components/EmptyState";

// The tabbed work surface (table, script, result and preview tabs) mounts here.
export function WorkspaceSurfaceContainer() {
  return (
    <div className="surface" data-testid="workspace-surface">
      <EmptyState icon={<LayoutGrid size={32} aria-hidden />} title="Workspace" description="Open a table or a script from the tree." />
    </div>
  );
}
