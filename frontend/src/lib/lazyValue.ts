// Code the first screen does not need, loaded when it is first asked for.

export interface LazyValue<T> {
  /** Loads the value; the same promise every time, until a load fails. */
  load(): Promise<T>;
  /** The value once loaded, else null. */
  current(): T | null;
}

export function lazyValue<T>(load: () => Promise<T>): LazyValue<T> {
  let loaded: { value: T } | null = null;
  let pending: Promise<T> | null = null;
  return {
    load: () =>
      (pending ??= load().then(
        (value) => {
          loaded = { value };
          return value;
        },
        (error: unknown) => {
          // A failed load is tried again on the next use.
          pending = null;
          throw error;
        },
      )),
    current: () => (loaded ? loaded.value : null),
  };
}
