// The page shown, by address. Every route is also its own HTML file, so an address typed or
// reloaded opens the same page that navigating inside the window shows.
import { create } from "zustand";

const clean = (path: string) => {
  const p = path.replace(/\.html$/, "").replace(/\/index$/, "/");
  return p === "" ? "/" : p;
};

export const useNavigation = create<{ path: string }>(() => ({
  path: typeof window === "undefined" ? "/" : clean(window.location.pathname),
}));

export function navigate(path: string): void {
  if (typeof window !== "undefined" && window.location.pathname !== path)
    window.history.pushState(null, "", path);
  useNavigation.setState({ path: clean(path) });
}

if (typeof window !== "undefined") {
  window.addEventListener("popstate", () =>
    useNavigation.setState({ path: clean(window.location.pathname) }),
  );
}

export const routePath = clean;
