// For unit tests that drive the real back end: a tessra-ipc process on a fresh data folder, standing
// in for the desktop shell's port so that the interface's own client code reaches it. Every reply
// and every event the process gives, to the client or to the test itself, is held against its shape.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type Ipc, ipc } from "../../../e2e/ipc.mjs";
import { checkEvent } from "../ipc/events";
import { checkReply } from "../ipc/replies";

export interface BackendEventLine {
  event: string;
  payload: unknown;
}

export interface TestBackend {
  ipc: Ipc;
  /** Every event the process sent, in order. */
  events: BackendEventLine[];
  close(): Promise<void>;
}

/**
 * The process's requests, each reply checked against its command's shape as it arrives, and its
 * events, each checked against its event's shape. An event comes before the reply of the request
 * that caused it, so a mismatching event fails that request.
 */
export function checkedIpc(dataHome: string): { ipc: Ipc; events: BackendEventLine[] } {
  const events: BackendEventLine[] = [];
  let mismatch: unknown;
  const backend = ipc(dataHome, (event, payload) => {
    events.push({ event, payload });
    try {
      checkEvent(event, payload);
    } catch (e) {
      mismatch ??= e;
    }
  });
  const checked: Ipc = {
    async send(cmd, args) {
      const r = await backend.send(cmd, args);
      checkReply(cmd, r.ok ? r.value : r.error, !r.ok);
      if (mismatch) throw mismatch;
      return r;
    },
    async ok<T>(cmd: string, args?: Record<string, unknown>) {
      const r = await this.send(cmd, args);
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
      return r.value as T;
    },
    close: () => backend.close(),
  };
  return { ipc: checked, events };
}

export function startTestBackend(name: string): TestBackend {
  const home = mkdtempSync(join(tmpdir(), `tessra-${name}-`));
  const { ipc: backend, events } = checkedIpc(home);
  (globalThis as { window?: unknown }).window = {
    __TESSRA_IPC__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        const r = await backend.send(cmd, args);
        if (!r.ok) throw r.error;
        return r.value;
      },
      listen: () => () => {},
    },
  };
  return {
    ipc: backend,
    events,
    async close() {
      await backend.close();
      delete (globalThis as { window?: unknown }).window;
      rmSync(home, { recursive: true, force: true });
    },
  };
}
