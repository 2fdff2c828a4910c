import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";

// Every route gets its own HTML file in the build ("/workspace" is served by workspace.html); they
// are the same page, which picks its content from the address. The not-found page differs only in
// its title.
const routes = ["workspace", "shared", "recent", "trash", "settings"];
const notFoundTitle = "404: This page could not be found.";

function routePages(): Plugin {
  return {
    name: "tessra-route-pages",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const index = bundle["index.html"];
      if (!index || index.type !== "asset") throw new Error("index.html is missing from the build");
      const html = String(index.source);
      for (const route of routes) this.emitFile({ type: "asset", fileName: `${route}.html`, source: html });
      // Each page carries its route data beside it; the not-found page has none.
      for (const route of ["index", ...routes]) {
        const data = JSON.stringify({ path: route === "index" ? "/" : `/${route}` });
        this.emitFile({ type: "asset", fileName: `${route}.txt`, source: data });
      }
      const notFound = html.replace(/<title>[^<]*<\/title>/, `<title>${notFoundTitle}</title>`);
      this.emitFile({ type: "asset", fileName: "404.html", source: notFound });
    },
  };
}

// The version the status bar shows is the application's own build setting, passed in by the build;
// development servers and unit tests run without one.
const version = process.env.TESSRA_VERSION ?? "dev";

export default defineConfig({
  plugins: [react(), routePages()],
  define: { __APP_VERSION__: JSON.stringify(version) },
  base: "/",
  server: { port: 3031, strictPort: true },
  build: {
    outDir: process.env.TESSRA_WEB_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
