// The frame around every page: layout, back-end event refreshes, the global key handler, and the
// hosts of the dialogs that screens open through their request stores.
import { type ReactNode, useEffect } from "react";
import { useRefresh } from "../../domain/hooks";
import { desktopEvents } from "../../domain/ipc/client";
import { invalidations } from "../../domain/queryKeys";
import { CommandRegistry, type Command } from "../../domain/shortcuts";
import { useLayoutStore } from "../../domain/stores/layout";
import { useNewFolderStore } from "../../domain/stores/requests";
import { useTabsStore } from "../../domain/stores/tabs";
import { isInsideShell } from "../../platform/bridge";
import { NewFolderDialog } from "../dialogs/NewFolderDialog";
import { NewWorkspaceDialog } from "../dialogs/NewWorkspaceDialog";
import { DeleteDialog, RenameDialog } from "../dialogs/TreeDialogs";
import { ImportWizardHost } from "../import/ImportWizard";
import { ShellLayout } from "./ShellLayout";

function useBackendEvents() {
  const refresh = useRefresh();
  useEffect(() => {
    if (!isInsideShell()) return;
    const on = () => void refresh(invalidations.importCompleted());
    const subscriptions = [desktopEvents.onImportComplete(on), desktopEvents.onTablesChanged(on)];
    return () => {
      for (const s of subscriptions) void s.then((stop) => stop());
    };
  }, [refresh]);
}

function useGlobalKeys() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => void CommandRegistry.handleKey(e);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

/** The frame's own commands; the palette and the screens add theirs. */
function useFrameCommands() {
  useEffect(() => {
    const layout = useLayoutStore.getState;
    const tabs = useTabsStore.getState;
    const commands: Command[] = [
      { id: "view.toggleSidebar", title: "Toggle sidebar", group: "view", run: () => layout().toggleSidebar() },
      { id: "view.toggleRightPanel", title: "Toggle right panel", group: "view", run: () => layout().toggleRightPanel() },
      { id: "view.toggleHistory", title: "Toggle history", group: "view", run: () => layout().toggleHistory() },
      { id: "folder.new", title: "New folder", group: "actions", run: () => useNewFolderStore.getState().open({ parentId: null }) },
      { id: "tabs.next", title: "Next tab", group: "tabs", run: () => tabs().activateRelative(1) },
      { id: "tabs.prev", title: "Previous tab", group: "tabs", run: () => tabs().activateRelative(-1) },
      ...Array.from({ length: 9 }, (_, i): Command => ({
        id: `tabs.${i + 1}`,
        title: `Go to tab ${i + 1}`,
        group: "tabs",
        run: () => tabs().activateIndex(i),
      })),
    ];
    return CommandRegistry.register("frame", commands);
  }, []);
}

/**
 * Dialog hosts of later screens mount here: the operation dialog, the new-script dialog, the import
 * wizard, the export dialog, the raw script runner and the command palette. Each reads its request
 * store (domain/stores/requests) and registers its own commands.
 */
export function DialogHosts() {
  return (
    <>
      <ImportWizardHost />
    </>
  );
}

export function AppShellContainer({ children }: { children: ReactNode }) {
  useBackendEvents();
  useGlobalKeys();
  useFrameCommands();
  return (
    <>
      <ShellLayout rightPanel={<div data-slot="right-panel" />}>{children}</ShellLayout>
      <NewWorkspaceDialog />
      <NewFolderDialog />
      <RenameDialog />
      <DeleteDialog />
      <DialogHosts />
    </>
  );
}
