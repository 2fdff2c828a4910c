import { describe, expect, it } from "vitest";
import { pageFor } from "./App";

describe("pageFor", () => {
  it.each([
    ["/", "home"],
    ["/index.html", "home"],
    ["/workspace", "workspace"],
    ["/workspace.html", "workspace"],
    ["/settings.html", "placeholder"],
    ["/trash", "placeholder"],
    ["/nowhere", "not-found"],
    ["/404.html", "not-found"],
  ])("%s shows the %s page", (path, page) => {
    expect(pageFor(path)).toBe(page);
  });
});
