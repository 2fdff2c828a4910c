// For unit tests that drive the real back end: a tessra-ipc process on a fresh data folder, standing
// in for the desktop shell's port so that the interface's own client code reaches it.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type Ipc, ipc } from "../../../e2e/ipc.mjs";

export interface TestBackend {
  ipc: Ipc;
  close(): Promise<void>;
}

export function startTestBackend(name: string): TestBackend {
  const home = mkdtempSync(join(tmpdir(), `tessra-${name}-`));
  const backend = ipc(home);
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
