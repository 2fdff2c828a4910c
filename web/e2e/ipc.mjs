// Shared by the window benchmarks: the back end driven directly through tessra-ipc, the reference
// side of every comparison.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { build } from "./support.mjs";

/**
 * A tessra-ipc process on a data folder: `send` answers the reply line of one request; every event
 * line is handed to `onEvent` (name, payload) as it arrives, before the reply of the request it
 * belongs to.
 */
export function ipc(dataHome, onEvent = () => {}) {
  const child = spawn(join(build, "tessra-ipc"), [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = new Map();
  let next = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const msg = JSON.parse(line);
    if (msg.id === undefined) {
      if (msg.event !== undefined) onEvent(msg.event, msg.payload);
      return;
    }
    waiting.get(msg.id)?.(msg);
    waiting.delete(msg.id);
  });
  const exited = new Promise((_, reject) =>
    child.on("exit", (code) => reject(new Error(`tessra-ipc exited with ${code}`))),
  );
  exited.catch(() => {});
  return {
    send(cmd, args = {}) {
      const id = next++;
      const reply = new Promise((resolve) => waiting.set(id, resolve));
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      return Promise.race([reply, exited]);
    },
    async ok(cmd, args) {
      const r = await this.send(cmd, args);
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
      return r.value;
    },
    close() {
      child.stdin.end();
      return new Promise((r) => child.on("close", r));
    },
  };
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * The mean of the middle half. The page's clock ticks in whole milliseconds, so for calls of a few
 * milliseconds a median can only land on a tick; the middle half's mean resolves between them and
 * still leaves out the rounds a busy machine stalled.
 */
export function middleMean(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const quarter = Math.floor(s.length / 4);
  const mid = s.slice(quarter, s.length - quarter);
  return mid.reduce((a, b) => a + b, 0) / mid.length;
}
