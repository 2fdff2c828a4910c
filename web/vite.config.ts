import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";

// One HTML file per route; the shell maps "/workspace" to "workspace.html" and so on.
const pages = ["index", "workspace", "shared", "recent", "trash", "settings", "404"];

export default defineConfig({
  plugins: [react()],
  base: "/",
  server: { port: 3031, strictPort: true },
  build: {
    outDir: process.env.TESSRA_WEB_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: Object.fromEntries(pages.map((p) => [p, resolve(import.meta.dirname, `${p}.html`)])),
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
