import * as Tooltip from "@radix-ui/react-tooltip";
import { Moon, PanelLeft, PanelRight, Search, Sun } from "lucide-react";
import { useTheme } from "next-themes";
import { type ReactNode, useEffect, useState } from "react";
import { CommandRegistry, formatShortcut } from "../../domain/shortcuts";
import { useLayoutStore } from "../../domain/stores/layout";
import { JobsIndicator } from "./JobsIndicator";
import { WorkspaceSwitcher } from "./WorkspaceSwitcher";

export function Tip({
  text,
  children,
  side = "bottom",
}: {
  text: string;
  children: ReactNode;
  side?: "bottom" | "right";
}) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content className="tooltip" side={side} sideOffset={6}>
          {text}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

function ThemeToggle() {
  const { resolvedTheme, setTheme } = useTheme();
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  const dark = mounted && resolvedTheme === "dark";
  return (
    <Tip text={dark ? "Light theme" : "Dark theme"}>
      <button
        type="button"
        className="icon-btn"
        aria-label={dark ? "Switch to light theme" : "Switch to dark theme"}
        onClick={() => setTheme(dark ? "light" : "dark")}
      >
        {dark ? <Sun size={16} aria-hidden /> : <Moon size={16} aria-hidden />}
      </button>
    </Tip>
  );
}

export function JobsIndicatorSlot({ variant }: { variant: "top-bar" | "status-bar" }) {
  return (
    <span className={`jobs-slot ${variant}`} data-slot="jobs-indicator">
      <JobsIndicator variant={variant} />
    </span>
  );
}

export function TopBar() {
  const toggleSidebar = useLayoutStore((s) => s.toggleSidebar);
  const rightOpen = useLayoutStore((s) => s.rightPanelOpen);
  const toggleRight = useLayoutStore((s) => s.toggleRightPanel);
  return (
    <header className="top-bar">
      <Tip text={`Toggle sidebar · ${formatShortcut("mod+b")}`}>
        <button type="button" className="icon-btn" aria-label="Toggle sidebar" onClick={toggleSidebar}>
          <PanelLeft size={16} aria-hidden />
        </button>
      </Tip>
      <div className="brand">
        Tessra <span className="muted">Analytics</span>
      </div>
      <WorkspaceSwitcher />
      <button
        type="button"
        className="search-btn"
        aria-label="Search tables, scripts and commands"
        onClick={() => CommandRegistry.run("palette.open")}
      >
        <Search size={14} aria-hidden />
        <span>Search tables, scripts, commands…</span>
        <kbd>{formatShortcut("mod+k")}</kbd>
      </button>
      <div className="spacer" />
      <JobsIndicatorSlot variant="top-bar" />
      <ThemeToggle />
      <Tip text={`Toggle right panel · ${formatShortcut("mod+shift+b")}`}>
        <button
          type="button"
          className="icon-btn"
          aria-label="Toggle right panel"
          aria-pressed={rightOpen}
          onClick={toggleRight}
        >
          <PanelRight size={16} aria-hidden />
        </button>
      </Tip>
    </header>
  );
}
