import { HomePage } from "./pages/HomePage";
import { NotFoundPage } from "./pages/NotFoundPage";
import { PlaceholderPage } from "./pages/PlaceholderPage";

// The frame that the interface issues replace: enough to prove the pages, the routes and the bridge.
const placeholders: Record<string, string> = {
  "/workspace": "Workspace",
  "/shared": "Shared with me",
  "/recent": "Recent",
  "/trash": "Trash",
  "/settings": "Settings",
};

export function pageFor(path: string): "home" | "placeholder" | "not-found" {
  const clean = path.replace(/\.html$/, "").replace(/\/index$/, "/");
  if (clean === "/" || clean === "") return "home";
  if (clean in placeholders) return "placeholder";
  return "not-found";
}

export function App({ path }: { path: string }) {
  const page = pageFor(path);
  if (page === "home") return <HomePage />;
  if (page === "placeholder") {
    const clean = path.replace(/\.html$/, "");
    return <PlaceholderPage title={placeholders[clean]} />;
  }
  return <NotFoundPage />;
}
