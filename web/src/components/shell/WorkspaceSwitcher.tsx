import * as Menu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronsUpDown, Plus } from "lucide-react";
import { useCurrentWorkspace } from "../../domain/hooks";
import { confirmClosingTabs } from "../../domain/unsavedScripts";
import { useNewWorkspaceStore } from "../../domain/stores/requests";
import { useTabsStore } from "../../domain/stores/tabs";
import { useWorkspaceTreeStore } from "../../domain/stores/workspaceTree";

export function WorkspaceSwitcher() {
  const { current, data, isLoading } = useCurrentWorkspace();
  const label = isLoading ? "Loading…" : (current?.name ?? "No workspace");
  const choose = (id: string) => {
    if (id === current?.id) return;
    if (!confirmClosingTabs(useTabsStore.getState().tabs.filter((t) => !t.pinned))) return;
    useWorkspaceTreeStore.getState().selectWorkspace(id);
    useTabsStore.getState().closeAll();
  };
  return (
    <Menu.Root>
      <Menu.Trigger className="switcher" aria-label="Switch workspace">
        <span className="switcher-name" data-testid="current-workspace">
          {label}
        </span>
        <ChevronsUpDown size={14} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="start" sideOffset={4}>
          <Menu.Label className="menu-label">Workspaces</Menu.Label>
          {(data?.items ?? []).map((w) => (
            <Menu.Item key={w.id} className="menu-item" onSelect={() => choose(w.id)}>
              <Check
                size={14}
                aria-hidden
                style={{ visibility: w.id === current?.id ? "visible" : "hidden" }}
              />
              {w.name}
            </Menu.Item>
          ))}
          <Menu.Separator className="menu-sep" />
          <Menu.Item className="menu-item" onSelect={() => useNewWorkspaceStore.getState().open(true)}>
            <Plus size={14} aria-hidden />
            New workspace…
          </Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
