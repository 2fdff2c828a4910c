// For unit tests that drive the real back end: a tessra-ipc process on a fresh data folder, standing
// in for the desktop shell's port so that the interface's own client code reaches it. Every reply
// the process gives, to the client or to the test itself, is held against its command's schema.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type Ipc, ipc } from "../../../e2e/ipc.mjs";
import { checkReply } from "../ipc/replies";

export interface TestBackend {
  ipc: Ipc;
  close(): Promise<void>;
}

/** The process's requests, each reply checked against its command's shape as it arrives. */
export function checkedIpc(backend: Ipc): Ipc {
  return {
    async send(cmd, args) {
      const r = await backend.send(cmd, args);
      checkReply(cmd, r.ok ? r.value : r.error, !r.ok);
      return r;
    },
    async ok<T>(cmd: string, args?: Record<string, unknown>) {
      const r = await this.send(cmd, args);
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
      return r.value as T;
    },
    close: () => backend.close(),
  };
}

export function startTestBackend(name: string): TestBackend {
  const home = mkdtempSync(join(tmpdir(), `tessra-${name}-`));
  const backend = checkedIpc(ipc(home));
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
    async close() {
      await backend.close();
      delete (globalThis as { window?: unknown }).window;
      rmSync(home, { recursive: true, force: true });
    },
  };
}
