// The interface's own state lives in web storage under keys beginning "wyl:". Storage that is
// blocked or full never breaks the interface: reads answer nothing and writes are dropped.
import type { StateStorage } from "zustand/middleware";

export const STORAGE_PREFIX = "wyl:";
const PROBE = `${STORAGE_PREFIX}__probe`;

export interface BrowserStorage extends StateStorage {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
  getJson<T>(key: string, fallback: T): T;
  setJson(key: string, value: unknown): void;
  /** Whether the storage accepts writes (the probe succeeded). */
  available(): boolean;
}

function usable(area: () => Storage | undefined): Storage | undefined {
  try {
    const s = area();
    if (!s) return undefined;
    s.setItem(PROBE, "1");
    s.removeItem(PROBE);
    return s;
  } catch {
    return undefined;
  }
}

export function createBrowserStorage(area: () => Storage | undefined): BrowserStorage {
  let probed = false;
  let store: Storage | undefined;
  const target = () => {
    if (!probed) {
      store = usable(area);
      probed = true;
    }
    return store;
  };
  const get = (key: string): string | null => {
    try {
      return target()?.getItem(STORAGE_PREFIX + key) ?? null;
    } catch {
      return null;
    }
  };
  const set = (key: string, value: string): void => {
    try {
      target()?.setItem(STORAGE_PREFIX + key, value);
    } catch {
      // full or blocked: the state stays in memory
    }
  };
  const remove = (key: string): void => {
    try {
      target()?.removeItem(STORAGE_PREFIX + key);
    } catch {
      // as above
    }
  };
  return {
    get,
    set,
    remove,
    getJson<T>(key: string, fallback: T): T {
      const text = get(key);
      if (text === null) return fallback;
      try {
        return JSON.parse(text) as T;
      } catch {
        return fallback;
      }
    },
    setJson: (key, value) => set(key, JSON.stringify(value)),
    available: () => target() !== undefined,
    getItem: get,
    setItem: set,
    removeItem: remove,
  };
}

const windowArea = (name: "localStorage" | "sessionStorage") => () =>
  typeof window === "undefined" ? undefined : window[name];

export const browserStorage = createBrowserStorage(windowArea("localStorage"));
export const sessionBrowserStorage = createBrowserStorage(windowArea("sessionStorage"));
