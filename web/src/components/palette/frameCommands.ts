// The commands the frame offers in the palette and through keys, re-registered whenever the tabs,
// the tree, the theme or the layout change.
import { useTheme } from "next-themes";
import { useEffect } from "react";
import { toast } from "sonner";
import { useCurrentWorkspace, useWorkspaceTree } from "../../domain/hooks";
import { navigate } from "../../domain/navigation";
import type { TreeNode } from "../../domain/schemas";
import { type Command, CommandRegistry } from "../../domain/shortcuts";
import { useLayoutStore } from "../../domain/stores/layout";
import { OPERATION_CATALOGUE } from "../../domain/catalogue";
import {
  useExportStore,
  useImportWizardStore,
  useNewFolderStore,
  useNewScriptStore,
  useOperationDialogStore,
  useRawRunnerStore,
} from "../../domain/stores/requests";
import { confirmClosingTabs } from "../../domain/unsavedScripts";
import { tableKey } from "../../domain/ipc/ids";
import { activeTab, openTabAndGoToWorkspace, useTabsStore } from "../../domain/stores/tabs";

const NEED_TABLE = "Open a table first, then run this from the command palette.";

function treeItems(nodes: TreeNode[]): Command[] {
  const out: Command[] = [];
  const walk = (list: TreeNode[]) => {
    for (const n of list) {
      if (n.type === "folder") {
        walk(n.children);
      } else {
        const kind = n.type;
        out.push({
          id: `nav.${kind}.${n.id}`,
          title: `Open ${kind} ${n.name}`,
          group: "navigate",
          keywords: [kind, n.name],
          run: () =>
            openTabAndGoToWorkspace(
              n.type === "table"
                ? { kind: "table", table: n.ref, title: n.name }
                : { kind: "script", scriptId: n.id, title: n.name },
            ),
        });
      }
    }
  };
  walk(nodes);
  return out;
}

export function useFrameCommands() {
  const { resolvedTheme, setTheme } = useTheme();
  const tabs = useTabsStore((s) => s.tabs);
  const active = useTabsStore((s) => s.activeTabId);
  const layout = useLayoutStore((s) => [s.sidebarCollapsed, s.rightPanelOpen, s.rightPanelTab].join());
  const { current } = useCurrentWorkspace();
  const tree = useWorkspaceTree(current?.id);

  useEffect(() => {
    const ui = useLayoutStore.getState;
    const tabStore = useTabsStore.getState;
    const tableTab = () => {
      const t = activeTab(tabStore());
      return t?.kind === "table" ? t : undefined;
    };
    const dark = resolvedTheme === "dark";
    const commands: Command[] = [
      {
        id: "palette.open",
        title: "Open command palette",
        group: "view",
        hidden: true,
        run: () => ui().setCommandPaletteOpen(!ui().commandPaletteOpen),
      },
      {
        id: "import.open",
        title: "Import data…",
        group: "actions",
        keywords: ["upload", "csv", "excel"],
        run: () => useImportWizardStore.getState().open({ folderId: null }),
      },
      {
        id: "workspace.newFolder",
        title: "New folder…",
        group: "actions",
        run: () => useNewFolderStore.getState().open({ parentId: null }),
      },
      {
        id: "script.new",
        title: "New script",
        group: "actions",
        run: () => useNewScriptStore.getState().open({ folderId: null }),
      },
      {
        id: "tessra.runRaw",
        title: "Run raw Tessra script…",
        group: "actions",
        keywords: ["tessra", "script", "paste", "terminal", "text"],
        run: () => useRawRunnerStore.getState().open(true),
      },
      {
        id: "export.open",
        title: "Export…",
        group: "actions",
        keywords: ["export", "download", "csv", "excel", "save"],
        run: () => {
          const t = tableTab();
          if (!t) return void toast.info(NEED_TABLE);
          useExportStore.getState().open({ table: t.table, tabId: t.id });
        },
      },
      ...OPERATION_CATALOGUE.filter((e) => e.type !== "export").map((e): Command => ({
        id: `operation.${e.type}`,
        title: `${e.label}…`,
        group: "actions",
        keywords: [e.description, ...e.keywords],
        run: () => {
          const t = tableTab();
          if (!t) return void toast.info(NEED_TABLE);
          useOperationDialogStore.getState().open({ type: e.type, inputTableIds: [tableKey(t.table)] });
        },
      })),
      { id: "view.toggleSidebar", title: "Toggle sidebar", group: "view", run: () => ui().toggleSidebar() },
      {
        id: "view.toggleRightPanel",
        title: "Toggle right panel",
        group: "view",
        run: () => ui().toggleRightPanel(),
      },
      { id: "view.toggleHistory", title: "Toggle history", group: "view", run: () => ui().toggleHistory() },
      {
        id: "view.theme",
        title: dark ? "Switch to light theme" : "Switch to dark theme",
        group: "view",
        run: () => setTheme(dark ? "light" : "dark"),
      },
      { id: "nav.home", title: "Go to Home", group: "navigate", run: () => navigate("/") },
      { id: "nav.workspace", title: "Go to Workspace", group: "navigate", run: () => navigate("/workspace") },
      {
        id: "tabs.close",
        title: "Close tab",
        group: "tabs",
        when: () => tabStore().activeTabId !== null,
        run: () => {
          const t = activeTab(tabStore());
          if (t && confirmClosingTabs([t])) tabStore().closeTab(t.id);
        },
      },
      {
        id: "tabs.next",
        title: "Next tab",
        group: "tabs",
        when: () => tabStore().tabs.length > 1,
        run: () => tabStore().activateRelative(1),
      },
      {
        id: "tabs.prev",
        title: "Previous tab",
        group: "tabs",
        when: () => tabStore().tabs.length > 1,
        run: () => tabStore().activateRelative(-1),
      },
      ...Array.from({ length: 9 }, (_, i): Command => ({
        id: `tabs.${i + 1}`,
        title: `Go to tab ${i + 1}`,
        group: "tabs",
        hidden: true,
        run: () => tabStore().activateIndex(i),
      })),
      ...tabs
        .filter((t) => t.kind !== "home")
        .map((t): Command => ({
          id: `tabs.switch.${t.id}`,
          title: `Switch to ${"title" in t ? t.title : "Home"}`,
          group: "tabs",
          keywords: [t.kind],
          run: () => tabStore().setActive(t.id),
        })),
      ...treeItems(tree.data ?? []),
    ];
    return CommandRegistry.register("frame", commands);
  }, [resolvedTheme, setTheme, tabs, active, layout, tree.data]);
}
