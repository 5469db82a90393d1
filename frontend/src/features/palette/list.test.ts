import { afterEach, describe, expect, it, vi } from "vitest";
import type { Prompt } from "../../lib/data/database";
import { makePrompt } from "../../lib/data/records.testutil";
import { createListDeriver, derivePromptList, groupPrompts, isGrouped, promptMatcher, promptPreview, UNCATEGORIZED, visibleOfGroups, type ListInputs } from "./list";

const library = [
  makePrompt({ id: "a", title: "Email reply", content: "Write a polite reply", tags: ["Mail"], updatedAt: 30, usageCount: 5, category: "Work" }),
  makePrompt({ id: "b", title: "bug report", content: "Steps to reproduce", tags: ["dev"], updatedAt: 10, usageCount: 9, category: "Dev" }),
  makePrompt({ id: "c", title: "Apple notes", content: "Summarise the NOTES", tags: [], updatedAt: 20, usageCount: 5, isPinned: true }),
  makePrompt({ id: "d", title: "Daily plan", content: "plan my day", tags: ["Work"], updatedAt: 20, usageCount: 1, category: "Work" }),
];

const ids = (prompts: readonly Prompt[]) => prompts.map((p) => p.id);
const inputs = (over: Partial<ListInputs>): ListInputs => ({ prompts: library, searchQuery: "", categoryFilter: null, sortOption: "favorites", ...over });

describe("derivePromptList", () => {
  it.each([
    ["no query: pinned first, then newest; ties keep store order", {}, ["c", "a", "d", "b"]],
    ["a query of spaces only does not filter", { searchQuery: "   " }, ["c", "a", "d", "b"]],
    ["search is lower-cased over title, content and tags", { searchQuery: "NOTES" }, ["c"]],
    ["a tag matches", { searchQuery: "mail" }, ["a"]],
    ["surrounding spaces are part of the query", { searchQuery: " daily" }, []],
    ["a trailing space matches only text with that space", { searchQuery: "plan " }, ["d"]],
    ["category filter keeps exact matches", { categoryFilter: "Work" }, ["a", "d"]],
    ["a vanished category leaves the list empty", { categoryFilter: "Gone" }, []],
    ["date sort, ties in store order", { sortOption: "date" }, ["c", "a", "d", "b"]],
    ["an unknown stored sort orders like date", { sortOption: "weird" }, ["c", "a", "d", "b"]],
    ["name sort follows the locale, pinned first", { sortOption: "name" }, ["c", "b", "d", "a"]],
    ["usage sort, ties in store order", { sortOption: "usage" }, ["c", "b", "a", "d"]],
  ])("%s", (_, over, expected) => {
    expect(ids(derivePromptList(inputs(over)))).toEqual(expected);
  });

  it("leaves the store's list untouched", () => {
    const before = ids(library);
    derivePromptList(inputs({ sortOption: "name" }));
    expect(ids(library)).toEqual(before);
  });

  it("gives the same list from a deriver fed a typing sequence", () => {
    const { derive } = createListDeriver();
    for (const query of ["p", "pl", "PLAN ", "pl", "", "re", "rep", "x", "e", "xe", "   ", "e"]) {
      for (const sortOption of ["name", "usage"]) {
        const next = inputs({ searchQuery: query, sortOption });
        expect(ids(derive(next))).toEqual(ids(derivePromptList(next)));
      }
    }
  });

  it("starts over when the prompt list changes", () => {
    const { derive } = createListDeriver();
    expect(ids(derive(inputs({ searchQuery: "plan" })))).toEqual(["d"]);
    const grown = [...library, makePrompt({ id: "e", title: "plan B", updatedAt: 99 })];
    expect(ids(derive(inputs({ prompts: grown, searchQuery: "plan" })))).toEqual(["e", "d"]);
    expect(ids(derive(inputs({ prompts: grown, searchQuery: "plan", categoryFilter: "Work" })))).toEqual(["d"]);
  });
});

describe("an incremental search", () => {
  const many = Array.from({ length: 40 }, (_, i) =>
    makePrompt({ id: `m${i}`, title: i % 3 === 0 ? `Match ${i}` : `Other ${i}`, updatedAt: 100 - i }));
  const search = (query: string) => ({ prompts: many, searchQuery: query, categoryFilter: null, sortOption: "date" });

  it("answers the top rows first and the same whole list when resumed", () => {
    const deriver = createListDeriver();
    const pending = deriver.begin(search("match"), 3, Infinity);
    if (Array.isArray(pending)) throw new Error("expected a pending search");
    expect(ids(pending.head)).toEqual(["m0", "m3", "m6"]);
    const whole = pending.resume(Infinity);
    expect(ids(whole!)).toEqual(ids(derivePromptList(search("match"))));
    // Finished searches are remembered: the same query is at hand at once.
    expect(deriver.begin(search("match"), 3, Infinity)).toBe(whole);
  });

  it("answers at once when the search ends within the first rows", () => {
    const result = createListDeriver().begin(search("other 1"), 50, Infinity);
    expect(Array.isArray(result) && ids(result)).toEqual(["m1", "m10", "m11", "m13", "m14", "m16", "m17", "m19"]);
  });

  it("stops a slice at its deadline and goes on later", () => {
    const large = Array.from({ length: 5000 }, (_, i) => makePrompt({ id: `l${i}`, title: `Item ${i}` }));
    const pending = createListDeriver().begin({ prompts: large, searchQuery: "item 4999", categoryFilter: null, sortOption: "date" }, 10, 0);
    if (Array.isArray(pending)) throw new Error("expected a pending search");
    expect(pending.head).toEqual([]);
    expect(pending.resume(0)).toBeNull();
    expect(ids(pending.resume(Infinity)!)).toEqual(["l4999"]);
  });
});

describe("promptMatcher", () => {
  it.each([
    ["ASCII query, any case", "Résumé TIPS", "tips", true],
    ["regex characters are literal", "cost (a+b)*2", "(A+B)*", true],
    ["a dot is no wildcard", "abc", "a.c", false],
    ["non-ASCII query is lower-cased", "ÉCOLE", "école", true],
    ["dotted capital I lowers to i plus a dot", "\u0130stanbul", "i", true],
    ["the Kelvin sign lowers to k", "5 \u212a", "5 k", true],
    ["dotless i is not i", "\u0131", "i", false],
    ["long s is not s", "\u017f", "s", false],
  ])("%s", (_, title, query, expected) => {
    expect(promptMatcher(query)(makePrompt({ id: "x", title }))).toBe(expected);
    // The same answer as comparing lower-cased texts.
    expect(title.toLowerCase().includes(query.toLowerCase())).toBe(expected);
  });
});

describe("grouping", () => {
  it("groups only without search and filter", () => {
    expect([isGrouped("", null), isGrouped("  ", null), isGrouped("x", null), isGrouped("", "Work")]).toEqual([true, true, false, false]);
  });

  it("orders groups by locale collation and puts the uncategorised last", () => {
    const prompts = [
      makePrompt({ id: "1", category: "Banana" }),
      makePrompt({ id: "2" }),
      makePrompt({ id: "3", category: "apple" }),
      makePrompt({ id: "4", category: "Banana" }),
      makePrompt({ id: "5", category: "" }),
    ];
    const groups = groupPrompts(prompts);
    expect(groups.map((g) => [g.category, ids(g.prompts)])).toEqual([
      ["apple", ["3"]],
      ["Banana", ["1", "4"]],
      [null, ["2", "5"]],
    ]);
    expect(ids(visibleOfGroups(groups, new Set(["Banana", UNCATEGORIZED])))).toEqual(["3", "2", "5"]);
  });
});

describe("promptPreview", () => {
  it.each([
    ["Hi {{name}}, see {{ x }}.", "Hi ___, see ___."],
    ["empty {{}} stays", "empty {{}} stays"],
    ["x".repeat(250), "x".repeat(200)],
    [`${"y".repeat(195)}{{long_variable_name}}tail`, `${"y".repeat(195)}___ta`],
  ])("%j", (content, expected) => {
    expect(promptPreview(content)).toBe(expected);
  });
});

describe("names in reading order", () => {
  const names = ["Writing", "dev", "Édition", "Zeta", "edit", "apple", "éclair"];
  const expected = ["apple", "dev", "éclair", "edit", "Édition", "Writing", "Zeta"];

  // A system under the C locale: the webview's default collation is plain code-point order.
  function systemLocaleC() {
    const Real = Intl.Collator;
    const codePoints = { compare: (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0) };
    vi.spyOn(navigator, "language", "get").mockReturnValue("C");
    vi.spyOn(Intl, "Collator").mockImplementation(function (locales?: string | string[], options?: Intl.CollatorOptions) {
      return locales === undefined ? codePoints : new Real(locales, options);
    } as unknown as typeof Intl.Collator);
  }

  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it.each(["en", "pt-BR"])("sort titles and groups case-insensitively with accents in place, in %s, under the C locale", (language) => {
    localStorage.setItem("language", language);
    systemLocaleC();
    const prompts = names.map((name) => makePrompt({ id: name, title: name, category: name }));
    expect(ids(derivePromptList({ prompts, searchQuery: "", categoryFilter: null, sortOption: "name" }))).toEqual(expected);
    expect(groupPrompts(prompts).map((group) => group.category)).toEqual(expected);
  });

  it("keeps the store's order for names that differ only in letter case", () => {
    const prompts = [makePrompt({ id: "1", title: "notes" }), makePrompt({ id: "2", title: "Notes" }), makePrompt({ id: "3", title: "NOTES" })];
    expect(ids(derivePromptList({ prompts, searchQuery: "", categoryFilter: null, sortOption: "name" }))).toEqual(["1", "2", "3"]);
  });
});
