import { describe, expect, it } from "vitest";
import { makePrompt } from "../../lib/data/records.testutil";
import { buildDraft, dictationDisplay, insertAt, saveLabel } from "./editorRules";

describe("insertAt", () => {
  it.each([
    ["at the caret", "Hello world", 5, 5, "Hello{{v}} world", 10],
    ["over a selection", "Hello world", 6, 11, "Hello {{v}}", 11],
    ["at the start", "abc", 0, 0, "{{v}}abc", 5],
    ["into empty text", "", 0, 0, "{{v}}", 5],
    ["with a caret past the end", "abc", 9, 9, "abc{{v}}", 8],
    ["with a reversed range", "abcdef", 4, 2, "abcd{{v}}ef", 9],
  ])("inserts %s", (_, text, start, end, expected, caret) => {
    expect(insertAt(text, start, end, "{{v}}")).toEqual({ text: expected, caret });
  });
});

describe("buildDraft", () => {
  const fields = { title: "  My title ", content: "\n body \n", category: "   ", blocks: [] };

  it("trims title and content, and turns a blank category into null", () => {
    const draft = buildDraft(undefined, fields);
    expect(draft).toMatchObject({ title: "My title", content: "body", category: null, tags: [] });
    expect("id" in draft).toBe(false);
    expect([draft.publishedToCommunityId, draft.publishedToTeamId, draft.teamId]).toEqual([null, null, null]);
  });

  it("keeps blocks with title and content, exactly as typed, and drops the others", () => {
    const blocks = [
      { title: " Tone ", content: " formal ", defaultEnabled: false },
      { title: "No content", content: "   " },
      { title: "", content: "no title" },
      { title: "Kept", content: "x" },
    ];
    expect(buildDraft(undefined, { ...fields, blocks }).optionalBlocks).toEqual([
      { title: " Tone ", content: " formal ", defaultEnabled: false },
      { title: "Kept", content: "x" },
    ]);
  });

  it("carries an existing prompt's id, tags and publication links", () => {
    const prompt = makePrompt({ id: "p1", tags: ["starter", "mail"], publishedToCommunityId: "c9", teamId: "t1" });
    const draft = buildDraft(prompt, { ...fields, category: " Writing " });
    expect(draft).toMatchObject({ id: "p1", tags: ["starter", "mail"], category: "Writing", publishedToCommunityId: "c9", teamId: "t1" });
    expect(draft.tags).not.toBe(prompt.tags);
  });
});

describe("saveLabel", () => {
  it.each([
    [false, false, false, false, "Save"],
    [false, true, false, false, "Save & Share"],
    [true, false, false, false, "Save & Share"],
    [false, true, false, true, "Save"],
    [false, false, false, true, "Save"],
    [true, true, true, true, "Save"],
  ])("team %s, community %s, was team %s, was community %s: %s", (team, community, wasTeam, wasCommunity, label) => {
    expect(
      saveLabel({ publishToTeam: team, publishToCommunity: community, wasPublishedToTeam: wasTeam, wasPublishedToCommunity: wasCommunity }),
    ).toBe(label);
  });
});

describe("dictationDisplay", () => {
  it.each([
    ["", "", ""],
    ["abc", "", "abc"],
    ["", "hello", "hello"],
    ["abc", "hello", "abc hello"],
  ])("%j with interim %j shows %j", (content, interim, shown) => {
    expect(dictationDisplay(content, interim)).toBe(shown);
  });
});
