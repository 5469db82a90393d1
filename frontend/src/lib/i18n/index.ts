// Interface languages: one current language for the page, remembered under "language".
import { en, type TranslationKey } from "./en";
import { ptBR } from "./pt-BR";
import { readStored, writeStored } from "../storage";

export type Language = "en" | "pt-BR";
export type { TranslationKey };

const STORAGE_KEY = "language";

export const translations: Record<Language, Readonly<Record<TranslationKey, string>>> = {
  en,
  "pt-BR": ptBR,
};

let current: Language = "en";

function isLanguage(value: string | null): value is Language {
  return value === "en" || value === "pt-BR";
}

/** The stored language when it is a known one (and makes it current); otherwise "en", changing nothing. */
export function getLanguage(): Language {
  const stored = readStored(STORAGE_KEY);
  if (!isLanguage(stored)) return "en";
  current = stored;
  return stored;
}

/** Makes a language current and remembers it. */
export function setLanguage(language: Language): void {
  current = language;
  writeStored(STORAGE_KEY, language);
}

function lookup(table: Readonly<Record<string, string>>, key: string): string | undefined {
  const text = Object.hasOwn(table, key) ? table[key] : undefined;
  return text !== undefined && text !== "" ? text : undefined;
}

/** The current language's text for a key, else the English one, else the key itself. */
export function translate(key: string): string {
  return lookup(translations[current], key) ?? lookup(en, key) ?? key;
}

/** A text with its "{name}" marks filled in one pass (values are taken as given, "$" included). */
export function fill(text: string, values: Readonly<Record<string, string | number>>): string {
  return text.replace(/\{(\w+)\}/g, (mark, name: string) => (Object.hasOwn(values, name) ? String(values[name]) : mark));
}
