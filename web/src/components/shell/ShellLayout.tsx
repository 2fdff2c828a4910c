import { type ReactNode, useEffect, useState } from "react";
import { Group, type Layout, Panel, Separator } from "react-resizable-panels";
import { useLayoutStore } from "../../domain/stores/layout";
import { ErrorBoundary } from "../errors";
import { CollapsedRail, NavigationRail } from "./NavigationRail";
import { StatusBar } from "./StatusBar";
import { TopBar } from "./TopBar";

function useWindowWidth() {
  const [width, setWidth] = useState(() => (typeof window === "undefined" ? 1280 : window.innerWidth));
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return width;
}

/** A percentage minimum that also keeps the panel at least `px` wide. */
const atLeast = (percent: number, px: number, width: number) =>
  `${Math.max(percent, (px / Math.max(width, 1)) * 100)}%`;

export function ShellLayout({ children, rightPanel }: { children: ReactNode; rightPanel?: ReactNode }) {
  const { sidebarCollapsed, sidebarSize, rightPanelOpen, rightPanelSize, setSidebarSize, setRightPanelSize } =
    useLayoutStore();
  const width = useWindowWidth();
  const sidebar = !sidebarCollapsed;
  const main = 100 - (sidebar ? sidebarSize : 0) - (rightPanelOpen ? rightPanelSize : 0);

  const saveSizes = (layout: Layout, meta: { isUserInteraction: boolean }) => {
    if (!meta.isUserInteraction) return;
    if (sidebar && layout.sidebar !== undefined) setSidebarSize(Math.round(layout.sidebar * 100) / 100);
    if (rightPanelOpen && layout.right !== undefined) setRightPanelSize(Math.round(layout.right * 100) / 100);
  };

  // Opening or closing a side panel adds or removes its panel without building the group anew: the
  // main area's contents (the grid, its scroll position, a half-typed search) stay as they are.
  return (
    <div className="shell">
      <ErrorBoundary scope="the top bar">
        <TopBar />
      </ErrorBoundary>
      <div className="shell-middle">
        {!sidebar && (
          <ErrorBoundary scope="the sidebar">
            <CollapsedRail />
          </ErrorBoundary>
        )}
        <Group orientation="horizontal" className="panels" onLayoutChanged={saveSizes}>
          {sidebar && (
            <>
              <Panel
                id="sidebar"
                defaultSize={`${sidebarSize}%`}
                minSize={atLeast(14, 192, width)}
                maxSize="35%"
              >
                <ErrorBoundary scope="the sidebar">
                  <NavigationRail />
                </ErrorBoundary>
              </Panel>
              <Separator className="separator" id="sidebar-separator" />
            </>
          )}
          <Panel id="main" defaultSize={`${main}%`} minSize="30%">
            <main className="main-area" data-testid="main-area">
              <ErrorBoundary scope="the workspace">{children}</ErrorBoundary>
            </main>
          </Panel>
          {rightPanelOpen && (
            <>
              <Separator className="separator" id="right-separator" />
              <Panel
                id="right"
                defaultSize={`${rightPanelSize}%`}
                minSize={atLeast(16, 224, width)}
                maxSize="40%"
              >
                <aside className="right-panel" aria-label="Side panel">
                  <ErrorBoundary scope="the side panel">{rightPanel}</ErrorBoundary>
                </aside>
              </Panel>
            </>
          )}
        </Group>
      </div>
      <ErrorBoundary scope="the status bar">
        <StatusBar />
      </ErrorBoundary>
    </div>
  );
}
