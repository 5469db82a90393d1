import { describe, expect, it } from "vitest";
import { categoryOptions } from "./categories";

describe("categoryOptions", () => {
  const labels = (search: string, existing: string[] = []) => {
    const options = categoryOptions(search, existing);
    return { create: options.create, groups: options.groups.map((g) => `${g.label}: ${g.categories.join(",")}`), empty: options.empty };
  };

  it("lists every preset group in order, with custom categories first", () => {
    const result = labels("", ["Dev", "Zeta", "Alpha"]);
    expect(result.create).toBeNull();
    expect(result.groups).toEqual([
      "Custom: Zeta,Alpha",
      "Tech: Dev,Data,DevOps",
      "Content: Writing,Copywriting,SEO,Social Media",
      "Business: Marketing,Sales,Finance,HR,Legal",
      "Creative: Design,Brainstorm",
      "Other: Productivity,Education,Translation,Research,Other",
    ]);
  });

  it.each([
    ["dev", [], null, ["Tech: Dev,DevOps"]],
    ["DEVOPS", [], null, ["Tech: DevOps"]],
    ["Blog", ["blog posts"], "Blog", ["Custom: blog posts"]],
    ["  Blog  ", [], "Blog", []],
    ["zeta", ["Zeta"], null, ["Custom: Zeta"]],
    ["   ", [], null, []],
    ["seo ", [], "seo", []],
  ])("search %j over %j offers create %j and %j", (search, existing, create, groups) => {
    const result = labels(search, existing);
    expect(result.create).toBe(create);
    expect(result.groups).toEqual(groups);
  });

  it("says nothing was found only when there is neither a match nor a create entry", () => {
    expect(categoryOptions("   ", []).empty).toBe(true);
    expect(categoryOptions("qqq", []).empty).toBe(false);
  });
});
