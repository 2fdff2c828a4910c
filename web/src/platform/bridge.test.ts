import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { checkForUpdate, invoke, isInsideShell, listen } from "./bridge";

// The script the shell installs into every page; the tests run it against a fake message port.
const coreSource = readFileSync(resolve(import.meta.dirname, "../../../src/shell/bridge_core.js"), "utf8");

interface Sent {
  id: string;
  cmd: string;
  args: string;
  key: string;
  answer: (reply: object) => void;
}

type Core = {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, fn: (p: unknown) => void): () => void;
  deliver(seq: number, event: string, payload: unknown): void;
  answer(id: string, reply: object): void;
};

function fakeWindow() {
  const sent: Sent[] = [];
  const win: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        tessra: {
          // The shell answers later by calling the core's answer with the call's id.
          postMessage: (msg: { id: string; cmd: string; args: string; key: string }) => {
            sent.push({ ...msg, answer: (reply) => (win.__TESSRA_IPC__ as Core).answer(msg.id, reply) });
          },
        },
      },
    },
  };
  new Function("window", coreSource)(win);
  return { win, sent, core: win.__TESSRA_IPC__ as Core };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.unstubAllGlobals());

describe("shell bridge core", () => {
  it("sends the command and its arguments as JSON text, {} when there are none", async () => {
    const { sent, core } = fakeWindow();
    void core.invoke("list_workspaces");
    void core.invoke("get_workspace", { id: "w" });
    expect(sent.map((s) => [s.cmd, s.args])).toEqual([
      ["list_workspaces", "{}"],
      ["get_workspace", '{"id":"w"}'],
    ]);
  });

  it("sends every message with the key the shell wrote into the script", () => {
    const { sent, core } = fakeWindow();
    void core.invoke("a");
    void core.invoke("b", { x: 1 });
    // Unwritten here, the key is the script's placeholder; the shell replaces it for each window.
    expect(sent.map((s) => s.key)).toEqual(["@TESSRA_BRIDGE_KEY@", "@TESSRA_BRIDGE_KEY@"]);
  });

  it("holds a reply until the events sent before it have been delivered", async () => {
    const { sent, core } = fakeWindow();
    const seen: string[] = [];
    core.listen("tables-changed", (p) => seen.push(`event ${(p as { table: string }).table}`));
    const call = core.invoke("create_table_from_rows", {}).then((v) => seen.push(`reply ${v}`));
    sent[0].answer({ ok: true, value: "t", after: 2 });
    await flush();
    expect(seen).toEqual([]);
    core.deliver(1, "tables-changed", { table: "a" });
    await flush();
    expect(seen).toEqual(["event a"]);
    core.deliver(2, "tables-changed", { table: "b" });
    await call;
    expect(seen).toEqual(["event a", "event b", "reply t"]);
  });

  it("takes each answer for its own call only, once, and ignores answers to another page's calls", async () => {
    const { sent, core } = fakeWindow();
    const other = fakeWindow();
    const a = core.invoke("a");
    const b = core.invoke("b");
    void other.core.invoke("x");
    expect(new Set([sent[0].id, sent[1].id, other.sent[0].id]).size).toBe(3);
    core.answer(other.sent[0].id, { ok: true, value: "stale", after: 0 });
    sent[1].answer({ ok: true, value: "B", after: 0 });
    sent[0].answer({ ok: true, value: "A", after: 0 });
    sent[0].answer({ ok: true, value: "again", after: 0 });
    await expect(Promise.all([a, b])).resolves.toEqual(["A", "B"]);
  });

  it("rejects with the raw error value", async () => {
    const { sent, core } = fakeWindow();
    const cases: unknown[] = ["Command nope not found", { message: "expected a value", start: 10, end: 14 }];
    const calls = cases.map((_, i) => core.invoke(`c${i}`));
    cases.forEach((error, i) => sent[i].answer({ ok: false, error, after: 0 }));
    for (const [i, call] of calls.entries()) await expect(call).rejects.toEqual(cases[i]);
  });

  it("stops calling a listener once unsubscribed and survives a failing listener", () => {
    const { core } = fakeWindow();
    const got: unknown[] = [];
    vi.spyOn(console, "error").mockImplementation(() => {});
    core.listen("e", () => {
      throw new Error("boom");
    });
    const stop = core.listen("e", (p) => got.push(p));
    core.deliver(1, "e", 1);
    stop();
    core.deliver(2, "e", 2);
    expect(got).toEqual([1]);
  });

  it("cannot be replaced by page code", () => {
    const { win, core } = fakeWindow();
    expect(() => {
      "use strict";
      (win as { __TESSRA_IPC__: unknown }).__TESSRA_IPC__ = {};
    }).toThrow();
    expect(win.__TESSRA_IPC__).toBe(core);
  });
});

describe("platform bridge module", () => {
  it("outside the shell refuses calls and gives inert subscriptions", async () => {
    vi.stubGlobal("window", {});
    expect(isInsideShell()).toBe(false);
    await expect(invoke("list_workspaces")).rejects.toThrow(/only available inside the desktop/);
    const stop = await listen("tables-changed", () => {});
    expect(stop).toBeTypeOf("function");
  });

  it("reports download progress of its own update only, before the call settles", async () => {
    const { win, sent, core } = fakeWindow();
    vi.stubGlobal("window", win);
    const pending = checkForUpdate();
    sent[0].answer({
      ok: true,
      after: 0,
      value: { id: 7, version: "1.2.0", currentVersion: "0.1.5", date: null, body: "notes" },
    });
    const update = await pending;
    expect(update?.version).toBe("1.2.0");
    const events: unknown[] = [];
    const done = update!.downloadAndInstall((e) => events.push(e));
    await flush();
    expect(sent[1].cmd).toBe("shell:updater.download_and_install");
    expect(JSON.parse(sent[1].args)).toEqual({ id: 7 });
    sent[1].answer({ ok: true, value: null, after: 4 });
    core.deliver(1, "shell://update-progress", { id: 7, event: "Started", data: { contentLength: 10 } });
    core.deliver(2, "shell://update-progress", { id: 8, event: "Progress", data: { chunkLength: 99 } });
    core.deliver(3, "shell://update-progress", { id: 7, event: "Progress", data: { chunkLength: 10 } });
    core.deliver(4, "shell://update-progress", { id: 7, event: "Finished" });
    await done;
    expect(events).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 10 } },
      { event: "Finished" },
    ]);
  });
});
