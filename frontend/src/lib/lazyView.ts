// Views the first screen does not need load after it: their code stays out of the start-up script.
import { createElement, use, type ComponentType } from "react";
import { lazyValue } from "./lazyValue";

export interface LazyView<P> {
  (props: P): ReturnType<typeof createElement>;
  /** Loads the view's code (once, unless a load fails). */
  preload(): Promise<void>;
}

/**
 * A component whose code is loaded on first use (inside a `Suspense`), or ahead of it by `preload`.
 * Once loaded it renders at once, with no suspended frame.
 */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  const code = lazyValue(load);
  const View = (props: P) => createElement(code.current() ?? use(code.load()), props);
  return Object.assign(View, { preload: () => code.load().then(() => undefined) });
}
