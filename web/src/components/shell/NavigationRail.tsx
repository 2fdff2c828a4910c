import { Clock, FolderPlus, Home, LayoutGrid, Trash2, Users } from "lucide-react";
import type { MouseEvent } from "react";
import { navigate, useNavigation } from "../../domain/navigation";
import { useLayoutStore } from "../../domain/stores/layout";
import { useNewFolderStore } from "../../domain/stores/requests";
import { WorkspaceTree } from "../tree/WorkspaceTree";
import { Tip } from "./TopBar";

const LINKS = [
  { label: "Home", path: "/", icon: Home },
  { label: "Workspace", path: "/workspace", icon: LayoutGrid },
  { label: "Shared with me", path: "/shared", icon: Users },
  { label: "Recent", path: "/recent", icon: Clock },
  { label: "Trash", path: "/trash", icon: Trash2 },
];

const isCurrent = (path: string, link: string) => (link === "/" ? path === "/" : path.startsWith(link));

function NavLink({ link, iconOnly }: { link: (typeof LINKS)[number]; iconOnly: boolean }) {
  const path = useNavigation((s) => s.path);
  const current = isCurrent(path, link.path);
  const Icon = link.icon;
  const go = (e: MouseEvent) => {
    e.preventDefault();
    navigate(link.path);
  };
  const anchor = (
    <a
      href={link.path}
      className={`nav-link${current ? " current" : ""}`}
      aria-current={current ? "page" : undefined}
      aria-label={iconOnly ? link.label : undefined}
      onClick={go}
    >
      <Icon size={16} aria-hidden />
      {!iconOnly && <span>{link.label}</span>}
    </a>
  );
  return iconOnly ? (
    <Tip text={link.label} side="right">
      {anchor}
    </Tip>
  ) : (
    anchor
  );
}

export function NavigationRail() {
  return (
    <nav className="rail" aria-label="Navigation">
      <div className="rail-links">
        <NavLink link={LINKS[0]} iconOnly={false} />
        <NavLink link={LINKS[1]} iconOnly={false} />
      </div>
      <WorkspaceTree />
      <div className="rail-links bottom">
        {LINKS.slice(2).map((l) => (
          <NavLink key={l.path} link={l} iconOnly={false} />
        ))}
        <button
          type="button"
          className="nav-link"
          onClick={() => useNewFolderStore.getState().open({ parentId: null })}
        >
          <FolderPlus size={16} aria-hidden />
          <span>New folder</span>
        </button>
      </div>
    </nav>
  );
}

export function CollapsedRail() {
  return (
    <nav className="rail collapsed" aria-label="Navigation">
      {LINKS.map((l) => (
        <NavLink key={l.path} link={l} iconOnly />
      ))}
    </nav>
  );
}

export const useSidebarCollapsed = () => useLayoutStore((s) => s.sidebarCollapsed);
