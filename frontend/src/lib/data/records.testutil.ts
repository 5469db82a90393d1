// Test support: a whole prompt record from the fields a test cares about.

import type { Prompt } from "./database";

/** An unused, unpinned prompt without category, blocks or publication, titled by its id. */
export function makePrompt(fields: Partial<Prompt> & { id: string }): Prompt {
  return {
    title: fields.id,
    content: "",
    tags: [],
    createdAt: 0,
    updatedAt: 0,
    usageCount: 0,
    lastUsedAt: null,
    isPinned: false,
    category: null,
    optionalBlocks: [],
    publishedToCommunityId: null,
    publishedToTeamId: null,
    teamId: null,
    ...fields,
  };
}
