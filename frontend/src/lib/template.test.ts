import { describe, expect, it } from "vitest";
import {
  MAX_EXPANDED_LENGTH,
  allVariablesFilled,
  composeResult,
  expandSnippets,
  blankPlaceholders,
  extractVariables,
  placeholderScanner,
  placeholders,
  promptVariables,
  renderTemplate,
  type PlaceholderGrammar,
} from "./template";

// The grammars as patterns: the definition the scanner must answer exactly as.
const PATTERNS: Record<PlaceholderGrammar, RegExp> = { template: /\{\{([^}]+)\}\}/g, word: /\{\{(\w+)\}\}/g };
const scanned = (text: string, grammar: PlaceholderGrammar) => [...placeholders(text, grammar)].map(({ start, end, inner }) => [start, end, inner]);

describe("placeholders", () => {
  it.each(["template", "word"] as const)("finds what the %s pattern finds, on every text of a random sample", (grammar) => {
    let seed = 28;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const alphabet = ["{", "{", "}", "}", "a", "_", " ", "\n", "-", "é"];
    for (let n = 0; n < 3000; n++) {
      const text = Array.from({ length: Math.floor(random() * 24) }, () => alphabet[Math.floor(random() * alphabet.length)]).join("");
      const expected = [...text.matchAll(PATTERNS[grammar])].map((m) => [m.index, m.index + m[0].length, m[1]]);
      expect(scanned(text, grammar), JSON.stringify(text)).toEqual(expected);
    }
  });

  it("answers only a placeholder that starts before the bound, and goes on from there", () => {
    const next = placeholderScanner("a {{b}} c {{d}}");
    expect(next(2)).toBeNull();
    expect(next(3)).toEqual({ start: 2, end: 7, inner: "b" });
    expect(next(10)).toBeNull();
    expect(next()).toEqual({ start: 10, end: 15, inner: "d" });
    expect(next()).toBeNull();
  });

  // Each of these took a backtracking pattern quadratic time (a run of "{" 160,000 long: 14 s); a
  // return to such a scan makes this test run out of time.
  const MIB = 1 << 20;
  it.each([
    ["a mebibyte of {", "{".repeat(MIB), [], []],
    ["opening braces and a name never closed", `{{${"a".repeat(MIB)}`, [], []],
    ["half-closed placeholders", "{{a}".repeat(MIB / 4), [], []],
    ["a long run of { closed once at the end", `${"{".repeat(MIB)}a}}`, [[0, MIB + 3, `${"{".repeat(MIB - 2)}a`]], [[MIB - 2, MIB + 3, "a"]]],
    ["a mebibyte of placeholders", "{{a}}".repeat(209_715), 209_715, 209_715],
  ] as Array<[string, string, unknown[][] | number, unknown[][] | number]>)("%s: answered in one linear pass", (_label, text, template, word) => {
    for (const [grammar, expected] of [["template", template], ["word", word]] as const) {
      const found = scanned(text, grammar);
      if (typeof expected === "number") expect(found.length).toBe(expected);
      else expect(found).toEqual(expected);
    }
    expect(renderTemplate(text, { a: "" })).toBe(text);
    expect(extractVariables(text).length).toBeLessThanOrEqual(1);
  });

  it.each([
    ["cut inside the text", `${"y".repeat(250)}{{a}}`, 200, "y".repeat(200)],
    ["cut inside a replacement", `${"y".repeat(198)}{{${"z".repeat(1000)}}}`, 200, `${"y".repeat(198)}__`],
    ["a run of { cut without a placeholder", "{".repeat(MIB), 200, "{".repeat(200)],
    ["no limit", "a {{b}} c {{d}", Infinity, "a ___ c {{d}"],
  ])("blanking with a limit: %s", (_label, text, limit, expected) => {
    expect(blankPlaceholders(text, limit)).toBe(expected);
    expect(blankPlaceholders(text, limit)).toBe(blankPlaceholders(text).slice(0, limit));
  });
});

describe("extractVariables", () => {
  it.each([
    ["no placeholders", "plain text {single} @{ref}", []],
    ["first occurrence order, once each", "{{a}} {{b}} {{a}}", ["a", "b"]],
    ["spaces around the name name the same variable", "{{ topic }} and {{topic}}", ["topic"]],
    ["four braces hold nothing", "{{}} and {{}}", []],
    ["only spaces names the empty variable", "{{   }}", [""]],
    ["three braces keep one brace in the name", "{{{name}}}", ["{name"]],
    ["a lone closing brace ends the inner text", "{{a}b}} {{c}}", ["c"]],
    ["a name may span lines and keeps inner breaks", "{{first\nsecond}}", ["first\nsecond"]],
    ["leading line breaks are trimmed", "{{\n  name \n}}", ["name"]],
    ["case makes two variables", "{{Name}} {{name}}", ["Name", "name"]],
    ["unicode white space is trimmed", "{{\u00a0x\u2003}}", ["x"]],
  ])("%s", (_, text, names) => {
    expect(extractVariables(text)).toEqual(names);
  });
});

describe("renderTemplate", () => {
  it.each([
    ["fills both written forms", "{{ a }}-{{a}}", { a: "X" }, "X-X"],
    ["an unfilled placeholder keeps its written form", "{{ a }} {{b}}", { b: "" }, "{{ a }} {{b}}"],
    ["a single space counts as filled", "[{{a}}]", { a: " " }, "[ ]"],
    ["values are inserted untrimmed", "[{{a}}]", { a: "  v  " }, "[  v  ]"],
    ["dollar patterns are literal", "{{a}}", { a: "$& $1 $$ $'" }, "$& $1 $$ $'"],
    ["backslashes are literal", "{{a}}", { a: "C:\\dir\\n" }, "C:\\dir\\n"],
    ["an inserted placeholder is not rescanned", "{{a}}", { a: "{{b}}", b: "no" }, "{{b}}"],
    ["case matters", "{{Name}}", { name: "x" }, "{{Name}}"],
    ["multi-line names match their trimmed value key", "{{a\nb}}", { "a\nb": "ok" }, "ok"],
    ["prototype keys are not values", "{{constructor}}", {}, "{{constructor}}"],
  ])("%s", (_, text, values, expected) => {
    expect(renderTemplate(text, values)).toBe(expected);
  });
});

describe("allVariablesFilled", () => {
  it.each([
    [[], {}, true],
    [["a", "b"], { a: "x", b: "y" }, true],
    [["a", "b"], { a: "x" }, false],
    [["a"], { a: "  \n" }, false],
    [["a"], { a: " z " }, true],
  ])("%j with %j is %s", (names, values, expected) => {
    expect(allVariablesFilled(names, values)).toBe(expected);
  });
});

class CountingMap extends Map<string, string> {
  lookups = 0;
  override get(key: string): string | undefined {
    this.lookups++;
    return super.get(key);
  }
}

describe("expandSnippets", () => {
  const snippets = new Map<string, string>([
    ["sig", "Best, Ana"],
    ["my name", "inner spaces"],
    ["empty", ""],
    ["money", "$& and \\1"],
    ["self", "loop @{self}"],
    ["a", "A @{b}"],
    ["b", "B @{c}"],
    ["c", "C @{d}"],
    ["d", "D"],
    ["withVar", "Dear {{recipient}}"],
  ]);

  it.each([
    ["a known reference is replaced", "Hi. @{sig}", "Hi. Best, Ana"],
    ["a space after @{ is no reference", "@{ sig}", "@{ sig}"],
    ["trailing spaces drop from the key", "@{sig   }", "Best, Ana"],
    ["inner spaces are part of the key", "@{my name}", "inner spaces"],
    ["a dash is no reference", "@{my-name}", "@{my-name}"],
    ["a leading digit is no reference", "@{1sig}", "@{1sig}"],
    ["empty content makes the reference vanish", "x@{empty}y", "xy"],
    ["an unknown reference stays", "@{nope} @{sig}", "@{nope} Best, Ana"],
    ["content is inserted literally", "@{money}", "$& and \\1"],
    ["self-reference expands three times", "@{self}", "loop loop loop @{self}"],
    ["a chain of four stops after three levels", "@{a}", "A B C @{d}"],
    ["keys compare exactly", "@{SIG}", "@{SIG}"],
  ])("%s", (_, text, expected) => {
    expect(expandSnippets(text, snippets)).toBe(expected);
  });

  it("reads a plain object map by own keys only", () => {
    expect(expandSnippets("@{sig} @{toString}", { sig: "ok" })).toBe("ok @{toString}");
  });

  it("runs one pass when no reference is known", () => {
    const counting = new CountingMap([["known", "k"]]);
    expect(expandSnippets("@{x} @{y}", counting)).toBe("@{x} @{y}");
    expect(counting.lookups).toBe(2);
  });

  it("stops before a pass that would pass the length bound", () => {
    // Ten self-references per level: the third pass would hold 111 chunks, over the bound.
    const chunk = "x".repeat(20_000);
    const bomb = new Map([["boom", `${chunk}${"@{boom}".repeat(10)}`]]);
    const started = performance.now();
    const result = expandSnippets("@{boom}", bomb);
    expect(performance.now() - started).toBeLessThan(2000);
    expect(result.length).toBeLessThanOrEqual(MAX_EXPANDED_LENGTH);
    // Two passes fit (11 chunks, 100 references); the third is refused and the references stay.
    expect(result.replaceAll("@{boom}", "")).toBe(chunk.repeat(11));
    expect(result.split("@{boom}").length - 1).toBe(100);
  });

  it("keeps the three-pass rule exactly for text just within the bound", () => {
    const big = "y".repeat(MAX_EXPANDED_LENGTH - 20);
    expect(expandSnippets(`@{s}`, new Map([["s", `${big}@{t}`], ["t", "T"]]))).toBe(`${big}T`);
  });
});

describe("promptVariables", () => {
  it("takes placeholders from inside snippets in order of first occurrence", () => {
    const snippets = new Map([["greet", "Hello {{name}}, {{topic}}"]]);
    expect(promptVariables("{{topic}}: @{greet} {{tone}}", snippets)).toEqual(["topic", "name", "tone"]);
  });
});

describe("composeResult", () => {
  const snippets = new Map([["s", "from snippet {{who}}"]]);
  const blocks = [
    { title: "One", content: "Block one {{who}} @{s}" },
    { title: "Two", content: "Block two" },
  ];

  it.each([
    ["no block on: rendered and trimmed", "  Hi {{who}} @{s}  \n", [false, false], "Hi Ana from snippet Ana"],
    ["blocks on join with one blank line, as written", "Hi", [true, true], "Hi\n\nBlock one {{who}} @{s}\n\nBlock two"],
    ["only the second block", "Hi  ", [false, true], "Hi\n\nBlock two"],
    ["empty content with a block gives the block alone", "", [false, true], "Block two"],
    ["a missing switch is off", "Hi", [], "Hi"],
  ])("%s", (_, content, switches, expected) => {
    expect(composeResult(content, snippets, { who: "Ana" }, blocks, switches)).toBe(expected);
  });

  it("keeps unfilled placeholders in the result", () => {
    expect(composeResult("{{ a }} and {{b}}", new Map(), { b: "B" }, [], [])).toBe("{{ a }} and B");
  });
});
