import { describe, expect, it, vi } from "vitest";
import { mainSize } from "../../domain/stores/layout";
import { isChunkLoadError } from "../errors";
import { offers, progressPercent } from "./UpdatePrompt";

describe("update prompt", () => {
  it("stays silent for a version put off with Later, and opens for a newer one", () => {
    const dismissed = new Set(["1.2.0"]);
    expect(offers({ version: "1.2.0" }, dismissed, "closed")).toBe(false);
    expect(offers({ version: "1.2.1" }, dismissed, "closed")).toBe(true);
    expect(offers({ version: "1.2.1" }, dismissed, "installing")).toBe(false);
    expect(offers(null, dismissed, "closed")).toBe(false);
  });

  it.each([
    [0, 0, null],
    [5, 10, 50],
    [15, 10, 100],
    [1, 3, 33],
  ])("%i of %i bytes is %s percent", (done, total, percent) => {
    expect(progressPercent(done, total)).toBe(percent);
  });
});

describe("layout", () => {
  it.each([
    [{ sidebarCollapsed: false, sidebarSize: 20, rightPanelOpen: true, rightPanelSize: 24 }, 56],
    [{ sidebarCollapsed: true, sidebarSize: 20, rightPanelOpen: true, rightPanelSize: 24 }, 76],
    [{ sidebarCollapsed: false, sidebarSize: 20, rightPanelOpen: false, rightPanelSize: 24 }, 80],
  ])("main area of %j is %i percent", (layout, size) => {
    expect(mainSize(layout)).toBe(size);
  });
});

describe("chunk-load errors", () => {
  it.each([
    [Object.assign(new Error("x"), { name: "ChunkLoadError" }), true],
    [new Error("Loading chunk vendors-main_1 failed."), true],
    [new TypeError("Failed to fetch dynamically imported module: tessra://localhost/assets/a.js"), true],
    [new TypeError("error loading dynamically imported module"), true],
    [new TypeError("Importing a module script failed."), true],
    [new Error("Loading chunk a b failed"), false],
    [new Error("Cannot read properties of undefined"), false],
    ["Loading chunk 1 failed", false],
  ])("%s is a chunk-load error: %s", (error, expected) => {
    expect(isChunkLoadError(error)).toBe(expected);
  });

  it("reloads once per window session, and not at all without session storage", async () => {
    const data = new Map<string, string>();
    const session = {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
      removeItem: (k: string) => void data.delete(k),
    };
    vi.resetModules();
    vi.stubGlobal("window", {
      sessionStorage: session,
      localStorage: undefined,
      location: { pathname: "/" },
      addEventListener() {},
    });
    const { reloadOnceAfterChunkError } = await import("../errors");
    const reload = vi.fn();
    expect(reloadOnceAfterChunkError(reload)).toBe(true);
    expect(reloadOnceAfterChunkError(reload)).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(data.get("wyl:chunk-reload")).toBe("1");

    vi.resetModules();
    vi.stubGlobal("window", {
      sessionStorage: undefined,
      location: { pathname: "/" },
      addEventListener() {},
    });
    const again = await import("../errors");
    expect(again.reloadOnceAfterChunkError(reload)).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });
});
