import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { accountQuestionText, heldBackFrom, holdBack, LIBRARY_ACCOUNT_KEY, mustAskAccount, rememberLibraryAccount } from "./account";
import { SYNC_STORAGE_KEYS } from "./device";

afterEach(() => {
  localStorage.clear();
  setLanguage("en");
});

describe("which account is asked", () => {
  it.each([
    ["a device that never synced", null, null, false],
    ["the account that synced last", "ana", "2026-01-01T00:00:00.000Z", false],
    ["another account than the last", "bob", "2026-01-01T00:00:00.000Z", true],
    ["any account on a device that synced before the account was recorded", null, "2026-01-01T00:00:00.000Z", true],
  ])("%s: asked %s", (_label, last, lastSyncAt, asked) => {
    if (last) rememberLibraryAccount(last);
    if (lastSyncAt) localStorage.setItem(SYNC_STORAGE_KEYS.LAST_SYNC_AT, lastSyncAt);
    expect(mustAskAccount("ana")).toBe(asked);
  });

  it("a 'keep' answer holds those ids back from that account only, adds to earlier ones, and makes it the last", () => {
    rememberLibraryAccount("ana");
    holdBack("bob", { prompts: ["p1"], snippets: [] });
    holdBack("bob", { prompts: ["p1", "p2"], snippets: ["s1"] });
    expect(heldBackFrom("bob")).toEqual({ prompts: new Set(["p1", "p2"]), snippets: new Set(["s1"]) });
    expect(heldBackFrom("ana")).toEqual({ prompts: new Set(), snippets: new Set() });
    expect(mustAskAccount("bob")).toBe(false);
    expect(mustAskAccount("ana")).toBe(true);
  });

  it("an unreadable record counts as none", () => {
    localStorage.setItem(LIBRARY_ACCOUNT_KEY, "{oops");
    expect(mustAskAccount("ana")).toBe(false);
    expect(heldBackFrom("ana").prompts.size).toBe(0);
  });
});

describe("the question", () => {
  it.each([
    ["en", 3, 0, "Add the 3 prompts on this device to b***@example.com's library?"],
    ["en", 1, 0, "Add the 1 prompt on this device to b***@example.com's library?"],
    ["en", 2, 1, "Add the 2 prompts and the 1 snippet on this device to b***@example.com's library?"],
    ["en", 0, 4, "Add the 4 snippets on this device to b***@example.com's library?"],
    ["pt-BR", 3, 0, "Adicionar os 3 prompts deste dispositivo à biblioteca de b***@example.com?"],
    ["pt-BR", 1, 2, "Adicionar o 1 prompt e os 2 snippets deste dispositivo à biblioteca de b***@example.com?"],
  ] as const)("in %s, %i prompts and %i snippets: %s", (language, prompts, snippets, text) => {
    setLanguage(language);
    expect(accountQuestionText(prompts, snippets, "b***@example.com")).toBe(text);
  });

  it("takes the address as it is, replacement patterns included", () => {
    expect(accountQuestionText(2, 0, "$&$'@x.com")).toBe("Add the 2 prompts on this device to $&$'@x.com's library?");
  });
});
