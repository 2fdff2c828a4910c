// Types of the tessra-ipc harness, for the unit tests that drive the real back end through it.
export interface IpcReply {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: unknown;
}
export interface Ipc {
  send(cmd: string, args?: Record<string, unknown>): Promise<IpcReply>;
  ok<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  close(): Promise<void>;
}
export function ipc(dataHome: string, onEvent?: (event: string, payload: unknown) => void): Ipc;
export function median(xs: number[]): number;
