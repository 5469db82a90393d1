// A prompt record for the editor's tests.
import type { Prompt } from "../../lib/data/database";

export function testPrompt(fields: Partial<Prompt> & { id: string }): Prompt {
  return {
    title: fields.id, content: "", tags: [], createdAt: 0, updatedAt: 0, usageCount: 0, lastUsedAt: null,
    isPinned: false, category: null, optionalBlocks: [], publishedToCommunityId: null, publishedToTeamId: null,
    teamId: null, ...fields,
  };
}
