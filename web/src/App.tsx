import { type ReactNode, useEffect } from "react";
import { AppShellContainer } from "./components/shell/AppShellContainer";
import { RouteErrorBoundary } from "./components/errors";
import { routePath, useNavigation } from "./domain/navigation";
import { HomeContainer } from "./pages/HomeContainer";
import { NotFoundPage } from "./pages/NotFoundPage";
import { PlaceholderPage } from "./pages/PlaceholderPage";
import { WorkspaceSurfaceContainer } from "./pages/WorkspaceSurfaceContainer";

const placeholders = {
  "/shared": "Shared with me",
  "/recent": "Recent",
  "/trash": "Trash",
  "/settings": "Settings",
} as const;

export type Page = "home" | "workspace" | "placeholder" | "not-found";

export function pageFor(path: string): Page {
  const clean = routePath(path);
  if (clean === "/") return "home";
  if (clean === "/workspace") return "workspace";
  if (clean in placeholders) return "placeholder";
  return "not-found";
}

function PageFor({ path }: { path: string }): ReactNode {
  switch (pageFor(path)) {
    case "home":
      return <HomeContainer />;
    case "workspace":
      return <WorkspaceSurfaceContainer />;
    case "placeholder":
      return <PlaceholderPage title={placeholders[routePath(path) as keyof typeof placeholders]} />;
    default:
      return <NotFoundPage />;
  }
}

export function App() {
  const path = useNavigation((s) => s.path);
  useEffect(() => {
    if (pageFor(path) !== "not-found") document.title = "Tessra Analytics";
  }, [path]);
  return (
    <AppShellContainer>
      <RouteErrorBoundary key={path}>
        <PageFor path={path} />
      </RouteErrorBoundary>
    </AppShellContainer>
  );
}
