// Views the first screen does not need load after it: their code stays out of the start-up script.
import { createElement, use, type ComponentType } from "react";

export interface LazyView<P> {
  (props: P): ReturnType<typeof createElement>;
  /** Loads the view's code; the same promise every time. */
  preload(): Promise<void>;
}

/**
 * A component whose code is loaded on first use (inside a `Suspense`), or ahead of it by `preload`.
 * Once loaded it renders at once, with no suspended frame.
 */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (component) => {
        loaded = component;
      },
      (error: unknown) => {
        // A failed load is tried again on the next use.
        pending = null;
        throw error;
      },
    ));
  const View = (props: P) => {
    if (!loaded) use(preload());
    return createElement(loaded!, props);
  };
  return Object.assign(View, { preload });
}
