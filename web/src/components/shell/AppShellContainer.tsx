// The frame around every page: layout, back-end event refreshes, the global key handler, and the
// hosts of the dialogs that screens open through their request stores.
import { type ReactNode, useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { followBackendChanges } from "../../domain/freshness";
import { CommandRegistry } from "../../domain/shortcuts";
import { isInsideShell } from "../../platform/bridge";
import { ExportDialog } from "../dialogs/ExportDialog";
import { NewFolderDialog } from "../dialogs/NewFolderDialog";
import { RightPanel } from "../panel/RightPanel";
import { NewWorkspaceDialog } from "../dialogs/NewWorkspaceDialog";
import { DeleteDialog, RenameDialog } from "../dialogs/TreeDialogs";
import { ImportWizardHost } from "../import/ImportWizard";
import { CommandPalette } from "../palette/CommandPalette";
import { useFrameCommands } from "../palette/frameCommands";
import { RawRunnerHost } from "../raw/RawRunnerDialog";
import { NewScriptDialog } from "../script/NewScriptDialog";
import { OperationDialogHost } from "../operations/OperationDialog";
import { ShellLayout } from "./ShellLayout";

function useBackendEvents() {
  const client = useQueryClient();
  useEffect(() => (isInsideShell() ? followBackendChanges(client) : undefined), [client]);
}

function useGlobalKeys() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => void CommandRegistry.handleKey(e);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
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
      <OperationDialogHost />
      <ExportDialog />
      <ImportWizardHost />
      <NewScriptDialog />
      <RawRunnerHost />
      <CommandPalette />
    </>
  );
}

export function AppShellContainer({ children }: { children: ReactNode }) {
  useBackendEvents();
  useGlobalKeys();
  useFrameCommands();
  return (
    <>
      <ShellLayout rightPanel={<RightPanel />}>{children}</ShellLayout>
      <NewWorkspaceDialog />
      <NewFolderDialog />
      <RenameDialog />
      <DeleteDialog />
      <DialogHosts />
    </>
  );
}
