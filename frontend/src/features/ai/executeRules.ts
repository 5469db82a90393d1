// The execute view's own composition, stricter than the template engine's: only `{{word}}`
// placeholders of the content are variables, snippet references stay as written, nothing is trimmed.
import type { OptionalBlock } from "../../lib/data/database";
import type { ApiKeyInfo, LlmProvider } from "../../lib/ai/client";
import { placeholders, replacePlaceholders } from "../../lib/template";

/** The names of the text's `{{name}}` placeholders (ASCII word characters only), once each, in order. */
export function extractStrictVariables(text: string): string[] {
  const names = new Set<string>();
  for (const { inner } of placeholders(text, "word")) names.add(inner);
  return [...names];
}

/** Fills each placeholder whose value is non-empty text; the others stay exactly as written. */
export function renderStrictTemplate(text: string, values: Readonly<Record<string, string>>): string {
  return replacePlaceholders(text, "word", ({ start, end, inner }) => {
    const value = Object.hasOwn(values, inner) ? values[inner] : "";
    return value !== "" ? value : text.slice(start, end);
  });
}

/** The filled content, then each switched-on block after two line feeds. */
export function composeStrict(
  content: string,
  blocks: readonly OptionalBlock[],
  enabled: readonly boolean[],
  values: Readonly<Record<string, string>>,
): string {
  let composed = renderStrictTemplate(content, values);
  blocks.forEach((block, index) => {
    if (enabled[index]) composed += `\n\n${renderStrictTemplate(block.content, values)}`;
  });
  return composed;
}

/** Providers with a valid key, in the provider list's order. */
export function usableProviders(providers: readonly LlmProvider[], keys: readonly ApiKeyInfo[]): LlmProvider[] {
  const valid = new Set(keys.filter((key) => key.isValid).map((key) => key.providerId));
  return providers.filter((provider) => valid.has(provider.id));
}

/** The provider the view starts with: the one of the first valid key, when it is in the list. */
export function initialProvider(providers: readonly LlmProvider[], keys: readonly ApiKeyInfo[]): LlmProvider | null {
  const first = keys.find((key) => key.isValid);
  return (first && providers.find((provider) => provider.id === first.providerId)) ?? null;
}
