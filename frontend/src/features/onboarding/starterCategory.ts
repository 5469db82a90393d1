import type { StarterPack } from "./starterPacks";

/** The installed prompts' category. */
export function starterCategory(pack: StarterPack): string {
  return `Starter: ${pack.areaName}`;
}
