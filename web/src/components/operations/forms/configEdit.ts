// Small edits the forms make to a configuration.

/** Sets an optional key, or removes it when the value is empty, so an unset choice leaves no trace. */
export function withOptional<C extends object, K extends keyof C>(
  c: C,
  key: K,
  value: C[K] | "" | undefined,
): C {
  const next = { ...c };
  if (value === "" || value === undefined) delete next[key];
  else next[key] = value as C[K];
  return next;
}

/** Ticks or unticks an entry of a list, keeping the order of `all`. */
export const toggleIn = <T>(list: readonly T[], all: readonly T[], item: T, on: boolean): T[] =>
  all.filter((x) => (x === item ? on : list.includes(x)));
