// The stores' reads, and their first run started by the page's entry before the rest of the page's
// code is loaded: the shell opens the database (creating it on a first run) and answers while that
// code is parsed, instead of after React's first render. Free of React, so the entry stays small.

import { listCategories, listPrompts, listSnippets, type Prompt, type Snippet } from "./database";

export interface PromptLists {
  prompts: Prompt[];
  categories: string[];
}

/** The prompt store's read: the prompts and the categories, started together. */
export async function readPromptLists(): Promise<PromptLists> {
  const [prompts, categories] = await Promise.all([listPrompts(), listCategories()]);
  return { prompts, categories };
}

/** A read under way; `settled` holds its value once it has one. The store that uses it marks it taken. */
export interface FirstRead<T> {
  promise: Promise<T>;
  settled?: { value: T };
  taken?: boolean;
}

interface FirstReads {
  prompts: FirstRead<PromptLists>;
  snippets: FirstRead<Snippet[]>;
}

let reads: FirstReads | null = null;

function track<T>(promise: Promise<T>): FirstRead<T> {
  const read: FirstRead<T> = { promise };
  // A failure is the taker's to report; until then it is not an unhandled one.
  promise.then(
    (value) => {
      read.settled = { value };
    },
    () => undefined,
  );
  return read;
}

/** Starts the first reads of both stores (once). */
export function startFirstReads(): void {
  reads ??= { prompts: track(readPromptLists()), snippets: track(listSnippets()) };
}

/** The first read of a store while no store has taken it, else null. */
export function firstRead<K extends keyof FirstReads>(store: K): FirstReads[K] | null {
  const read = reads?.[store];
  return read && !read.taken ? read : null;
}
