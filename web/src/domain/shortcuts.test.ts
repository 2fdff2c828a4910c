import { describe, expect, it, vi } from "vitest";
import { type Command, formatShortcut, matchesShortcut, parseShortcut, Registry } from "./shortcuts";

const key = (
  k: string,
  mods: Partial<{ meta: boolean; ctrl: boolean; shift: boolean; alt: boolean }> = {},
  code?: string,
) => ({
  key: k,
  code,
  metaKey: !!mods.meta,
  ctrlKey: !!mods.ctrl,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
});

describe("parseShortcut and matchesShortcut", () => {
  it.each([
    ["mod+K", { key: "k", mod: true, shift: false, alt: false }],
    [" Mod + Shift + ] ", { key: "]", mod: true, shift: true, alt: false }],
    ["alt+esc", { key: "escape", mod: false, shift: false, alt: true }],
    ["mod+Enter", { key: "enter", mod: true, shift: false, alt: false }],
  ])("parses %j", (text, parsed) => {
    expect(parseShortcut(text)).toEqual(parsed);
  });

  it.each([
    ["mod+k", key("k", { meta: true }), true, true],
    ["mod+k", key("k", { ctrl: true }), true, false],
    ["mod+k", key("k", { ctrl: true }), false, true],
    ["mod+k", key("K", { meta: true, shift: true }), true, false],
    // A German layout reports another character for the bracket key; the physical key still counts.
    ["mod+shift+]", key("*", { meta: true, shift: true }, "BracketRight"), true, true],
    ["mod+1", key("&", { ctrl: true }, "Digit1"), false, true],
    ["mod+1", key("2", { ctrl: true }, "Digit2"), false, false],
    ["mod+shift+1", key("!", { ctrl: true, shift: true }, "Digit1"), false, true],
    ["mod+enter", key("Enter", { ctrl: true }), false, true],
    ["k", key("k", { alt: true }), false, false],
  ])("%s against %j on apple=%s: %s", (text, event, apple, expected) => {
    expect(matchesShortcut(parseShortcut(text), event, apple)).toBe(expected);
  });

  it.each([
    ["mod+shift+s", true, "⌘⇧S"],
    ["mod+shift+s", false, "Ctrl+Shift+S"],
    ["mod+alt+enter", true, "⌘⌥⏎"],
    ["mod+enter", false, "Ctrl+⏎"],
    ["esc", false, "⎋"],
    ["mod+shift+]", false, "Ctrl+Shift+]"],
    ["f5", false, "F5"],
  ])("formats %s on apple=%s as %s", (text, apple, shown) => {
    expect(formatShortcut(text, apple)).toBe(shown);
  });
});

describe("Registry", () => {
  const cmd = (id: string, run = vi.fn(), extra: Partial<Command> = {}): Command => ({
    id,
    title: id,
    group: "actions",
    run,
    ...extra,
  });
  const press = (r: Registry, event: ReturnType<typeof key>, target: unknown = null, apple = true) => {
    const e = {
      ...event,
      target: target as EventTarget | null,
      defaultPrevented: false,
      preventDefault: vi.fn(),
    };
    return { ran: r.handleKey(e, apple), prevented: e.preventDefault.mock.calls.length };
  };

  it("uses the later definition of an id and falls back to the earlier one when it goes", () => {
    const r = new Registry();
    const first = vi.fn();
    const second = vi.fn();
    r.register("a", [cmd("x", first), cmd("y")]);
    const stop = r.register("b", [cmd("x", second)]);
    expect(r.list().map((c) => c.id)).toEqual(["x", "y"]);
    r.run("x");
    stop();
    r.run("x");
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
  });

  it("an old unregister does not remove a newer list of the same source", () => {
    const r = new Registry();
    const stale = r.register("a", [cmd("x")]);
    r.register("a", [cmd("z")]);
    stale();
    expect(r.list().map((c) => c.id)).toEqual(["z"]);
  });

  it("tells listeners only when the merged list changes", () => {
    const r = new Registry();
    const heard = vi.fn();
    r.subscribe(heard);
    const list = [cmd("x")];
    r.register("a", list);
    r.register("a", list);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("runs only available commands", () => {
    const r = new Registry();
    r.register("a", [cmd("off", vi.fn(), { disabled: true }), cmd("hidden", vi.fn(), { when: () => false })]);
    expect([r.run("off"), r.run("hidden"), r.run("missing")]).toEqual([false, false, false]);
  });

  it("keys: a plain key is ignored in a text field, a mod shortcut is not; a default shortcut applies", () => {
    const r = new Registry();
    const palette = vi.fn();
    const plain = vi.fn();
    r.register("a", [cmd("palette.open", palette), cmd("go", plain, { shortcut: "k" })]);
    const input = { tagName: "INPUT" };
    expect(press(r, key("k"), input)).toEqual({ ran: false, prevented: 0 });
    expect(press(r, key("k", { meta: true }), input)).toEqual({ ran: true, prevented: 1 });
    expect(press(r, key("k"), { tagName: "DIV" })).toEqual({ ran: true, prevented: 1 });
    expect([palette.mock.calls.length, plain.mock.calls.length]).toEqual([1, 1]);
  });
});
