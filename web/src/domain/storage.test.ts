import { describe, expect, it } from "vitest";
import { createBrowserStorage } from "./storage";
import { blockedStorage, memoryStorage } from "./testStorage";

describe("BrowserStorage", () => {
  it("prefixes every key with wyl: and reads JSON with a fallback", () => {
    const area = memoryStorage();
    const s = createBrowserStorage(() => area);
    s.setJson("ui", { a: 1 });
    s.set("raw", "{not json");
    expect([...area.data.keys()]).toEqual(["wyl:ui", "wyl:raw"]);
    expect(s.getJson("ui", null)).toEqual({ a: 1 });
    expect(s.getJson("raw", "fallback")).toBe("fallback");
    expect(s.getJson("missing", 7)).toBe(7);
    s.remove("ui");
    expect(s.get("ui")).toBeNull();
  });

  it.each([
    ["blocked storage", () => blockedStorage()],
    ["no storage at all", () => undefined],
    [
      "storage whose probe write fails",
      () => {
        const area = memoryStorage();
        area.setItem = () => {
          throw new DOMException("full", "QuotaExceededError");
        };
        return area;
      },
    ],
  ])("with %s reads give nothing and writes are dropped without an error", (_name, area) => {
    const s = createBrowserStorage(area);
    expect(() => s.set("ui", "1")).not.toThrow();
    expect(() => s.remove("ui")).not.toThrow();
    expect(s.get("ui")).toBeNull();
    expect(s.getJson("ui", "default")).toBe("default");
  });
});
