// The one way the interface's stores persist: {state, version} under "wyl:{name}"; another
// version is ignored and the store starts from its defaults.
import { createJSONStorage, type PersistOptions } from "zustand/middleware";
import { type BrowserStorage, browserStorage } from "../storage";

export function persistOptions<S, P = Partial<S>>(
  name: string,
  options: Omit<PersistOptions<S, P>, "name" | "storage" | "version"> & { storage?: BrowserStorage } = {},
): PersistOptions<S, P> {
  const { storage = browserStorage, ...rest } = options;
  return {
    name,
    version: 1,
    storage: createJSONStorage(() => storage),
    // A state written by another version is dropped rather than guessed at.
    migrate: () => ({}) as P,
    ...rest,
  } as PersistOptions<S, P>;
}
