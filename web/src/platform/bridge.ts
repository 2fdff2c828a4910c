// The one module of the interface that talks to the desktop shell. Everything else calls these
// functions; nothing else reads window.__TESSRA_IPC__.

interface ShellPort {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __TESSRA_IPC__?: ShellPort;
  }
}

function port(): ShellPort | undefined {
  return typeof window === "undefined" ? undefined : window.__TESSRA_IPC__;
}

/** True when the page runs inside the desktop window and can reach the back end. */
export function isInsideShell(): boolean {
  return port() !== undefined;
}

const OUTSIDE_SHELL = "The analytics engine is only available inside the desktop application.";

/**
 * Calls a back-end command. A failure rejects with the back end's own error value: a message
 * string, or {message, start, end} for a positioned command-language error.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const p = port();
  if (!p) return Promise.reject(new Error(OUTSIDE_SHELL));
  return p.invoke(cmd, args ?? {}) as Promise<T>;
}

/** Subscribes to a back-end event; resolves to the function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const p = port();
  if (!p) return () => {};
  return p.listen(event, (payload) => handler(payload as T));
}

// ---- shell services -------------------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

/** The chosen path (or paths when `multiple`), or null when the user cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("shell:dialog.open", { ...options });
}

/** The chosen path, or null when the user cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("shell:dialog.save", { ...options });
}

export async function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  await invoke("shell:dialog.message", { message: text, ...options });
}

/** Closes every database and starts the application anew. */
export async function relaunch(): Promise<void> {
  await invoke("shell:process.restart");
}

export interface DropPayload {
  paths: string[];
  position: { x: number; y: number };
}

/** Files dropped onto the window from the desktop, as absolute paths. */
export function onFileDrop(handler: (payload: DropPayload) => void): Promise<() => void> {
  return listen<DropPayload>("shell://drag-drop", handler);
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

interface UpdateInfo {
  id: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export interface Update {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  download(onEvent?: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

async function withProgress(
  id: number,
  cmd: string,
  onEvent: ((event: DownloadEvent) => void) | undefined,
): Promise<void> {
  // The shell sends progress as events that arrive before the command's reply.
  const stop = await listen<{ id: number } & DownloadEvent>("shell://update-progress", (e) => {
    if (e.id !== id || !onEvent) return;
    if (e.event === "Finished") onEvent({ event: "Finished" });
    else onEvent({ event: e.event, data: e.data } as DownloadEvent);
  });
  try {
    await invoke(cmd, { id });
  } finally {
    stop();
  }
}

/** Asks the update server for a newer release; null when this is the newest. */
export async function checkForUpdate(): Promise<Update | null> {
  const info = await invoke<UpdateInfo | null>("shell:updater.check");
  if (!info) return null;
  return {
    version: info.version,
    currentVersion: info.currentVersion,
    date: info.date,
    body: info.body,
    download: (onEvent) => withProgress(info.id, "shell:updater.download", onEvent),
    install: async () => {
      await invoke("shell:updater.install", { id: info.id });
    },
    downloadAndInstall: (onEvent) => withProgress(info.id, "shell:updater.download_and_install", onEvent),
  };
}
