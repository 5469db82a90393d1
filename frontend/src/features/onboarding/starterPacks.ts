// Starter packs as the onboarding shows and installs them, and the chooser's pure rules.
import type { OptionalBlock } from "../../lib/data/database";
import { blankPlaceholders } from "../../lib/template";
import { lazyValue } from "../../lib/lazyValue";
import type { StarterAreaSource } from "./starterData";

export interface StarterPrompt {
  title: string;
  content: string;
  tags: string[];
  /** Only on the first prompt of an area. */
  isPinned?: true;
  optionalBlocks: OptionalBlock[];
}

export interface StarterPack {
  areaId: string;
  /** Also the installed prompts' category, after "Starter: ". */
  areaName: string;
  icon: string;
  prompts: StarterPrompt[];
}

/**
 * The starter library's texts, loaded when the chooser may be wanted: a first run that stays on the
 * welcome step neither parses nor keeps them.
 */
export const starterAreas = lazyValue(() => import("./starterData").then((data) => data.STARTER_AREAS));

/** The English set for "en", the Portuguese set for any other code. */
export function getStarterPacks(areas: readonly StarterAreaSource[], language: string): StarterPack[] {
  const set = language === "en" ? "en" : "pt";
  return areas.map((area) => ({
    areaId: area.areaId,
    areaName: area.name[set],
    icon: area.icon,
    prompts: area.prompts.map((source, index) => {
      const texts = source[set];
      const prompt: StarterPrompt = {
        title: texts.title,
        content: texts.content,
        tags: [...source.tags],
        optionalBlocks: texts.blocks.map(([title, content]) => ({ title, content })),
      };
      if (index === 0) prompt.isPinned = true;
      return prompt;
    }),
  }));
}

/**
 * The packs whose name or any prompt title contains the search text, in lower case. A blank search
 * shows every pack; otherwise the text is compared as typed, spaces included.
 */
export function filterStarterPacks(packs: readonly StarterPack[], search: string): readonly StarterPack[] {
  if (search.trim() === "") return packs;
  const needle = search.toLowerCase();
  return packs.filter(
    (pack) =>
      pack.areaName.toLowerCase().includes(needle) ||
      pack.prompts.some((prompt) => prompt.title.toLowerCase().includes(needle)),
  );
}

/** The preview line: placeholders as "___", the first 80 characters, then "..." in every case. */
export function starterPreviewLine(content: string): string {
  return `${blankPlaceholders(content).slice(0, 80)}...`;
}
