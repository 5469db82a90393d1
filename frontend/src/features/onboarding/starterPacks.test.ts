import { describe, expect, it } from "vitest";
import { extractVariables } from "../../lib/template";
import { STARTER_AREAS } from "./starterData";
import { filterStarterPacks, getStarterPacks, starterPreviewLine } from "./starterPacks";

const english = getStarterPacks(STARTER_AREAS, "en");
const portuguese = getStarterPacks(STARTER_AREAS, "pt-BR");

// The area table: id, icon, English and Portuguese names, block counts prompt by prompt.
const AREAS = `
dev 💻 Development | Desenvolvimento | 3/3/3
pm 📦 Product | Produto | 3/2/2
marketing 📣 Marketing | Marketing | 3/2/3
sales 🤝 Sales | Vendas | 3/2/2
cs 🎧 Support/CS | Suporte/CS | 2/2/2
hr 👥 HR/People | RH/People | 3/2/2
study 📚 Study | Estudo | 3/2/3
data 📊 Data/BI | Dados/BI | 3/3/2
devops ☁️ DevOps/Infra | DevOps/Infra | 3/3/3
security 🔐 Security | Segurança | 3/2/2
design 🎨 Design/UX | Design/UX | 2/2/2
finance 💰 Finance | Finanças | 2/2/2
legal ⚖️ Legal | Jurídico | 2/2/2
career 🚀 Career | Carreira | 3/2/2
content 🎬 Content Creator | Criador de Conteúdo | 3/2/2
ecommerce 🛒 E-commerce | E-commerce | 3/2/2
writing ✍️ Writing/Docs | Escrita/Docs | 2/3/2`
  .trim()
  .split("\n");

const blockCounts = (pack: (typeof english)[number]) => pack.prompts.map((p) => p.optionalBlocks.length).join("/");
// One row per area, from the Portuguese set's own id, icon and counts and the English set's.
const areaRows = () =>
  english.map((pack, index) => {
    const twin = portuguese[index];
    const shared = [pack.areaId, pack.icon, blockCounts(pack)].join(" ");
    expect([twin.areaId, twin.icon, blockCounts(twin)].join(" ")).toBe(shared);
    return `${pack.areaId} ${pack.icon} ${pack.areaName} | ${twin.areaName} | ${blockCounts(pack)}`;
  });

describe("starter data", () => {
  it("holds the 17 areas of the table in order, in both languages", () => {
    expect(areaRows()).toEqual(AREAS);
  });

  it("chooses English for 'en' only", () => {
    expect(getStarterPacks(STARTER_AREAS, "en")[0].areaName).toBe("Development");
    for (const code of ["pt-BR", "pt", "fr-FR", ""]) expect(getStarterPacks(STARTER_AREAS, code)[0].areaName).toBe("Desenvolvimento");
  });

  it.each([
    ["en", english],
    ["pt-BR", portuguese],
  ])("%s: three prompts per area with the table's shape", (_language, packs) => {
    for (const pack of packs) {
      expect(pack.prompts).toHaveLength(3);
      expect(new Set(pack.prompts.map((p) => p.title)).size).toBe(3);
      expect(pack.prompts.map((p) => p.isPinned)).toEqual([true, undefined, undefined]);
      expect("isPinned" in pack.prompts[1] || "isPinned" in pack.prompts[2]).toBe(false);
      for (const prompt of pack.prompts) {
        expect(prompt.tags.length === 2 || prompt.tags.length === 3).toBe(true);
        for (const tag of prompt.tags) expect(tag).toBe(tag.toLowerCase());
        expect(extractVariables(prompt.content).length).toBeGreaterThan(0);
        expect(prompt.content).not.toContain("@{");
        for (const block of prompt.optionalBlocks) {
          expect(Object.keys(block).sort()).toEqual(["content", "title"]);
          expect(block.title.trim()).not.toBe("");
          expect(block.content).not.toContain("@{");
          expect(extractVariables(block.content)).toEqual([]);
        }
      }
    }
  });

  it("gives both sets the same tags, pins, block counts and variable names, prompt by prompt", () => {
    english.forEach((pack, area) => {
      pack.prompts.forEach((prompt, index) => {
        const twin = portuguese[area].prompts[index];
        expect(twin.tags).toEqual(prompt.tags);
        expect(twin.isPinned).toBe(prompt.isPinned);
        expect(twin.optionalBlocks).toHaveLength(prompt.optionalBlocks.length);
        expect(extractVariables(twin.content)).toEqual(extractVariables(prompt.content));
        expect(twin.title).not.toBe("");
      });
    });
  });

  it("keeps the sample prompts character for character", () => {
    const debug = english[0].prompts[0];
    expect(debug.title).toBe("Quick debug");
    expect(debug.content).toBe(
      "You are a senior engineer. Analyze the problem below and provide:\n1) likely root cause\n2) 3 hypotheses\n" +
        "3) next diagnostic steps\n\nProblem:\n{{problema}}\n\nContext:\n{{contexto}}",
    );
    expect(debug.optionalBlocks).toEqual([
      { title: "Suggest fix", content: "Also suggest code to fix the problem." },
      { title: "Debug commands", content: "Include useful commands/queries for diagnosis." },
      { title: "Detailed explanation", content: "Explain the problem in detail so I can deeply understand it." },
    ]);
    expect(portuguese[0].prompts[0].title).toBe("Debug rápido");
    expect(portuguese[0].prompts[0].content.split("\n")[0]).toBe("Você é um engenheiro senior. Analise o problema abaixo e:");

    const projection = english.find((p) => p.areaId === "finance")!.prompts[2];
    expect(projection).toEqual({
      title: "Simple projection",
      content:
        "Create a simple 12-month projection for:\nCurrent revenue: {{receita}}\nMonthly growth: {{crescimento}}\n" +
        "Churn: {{churn}}\nFixed costs: {{custos_fixos}}\nVariable costs: {{custos_variaveis}}",
      tags: ["finance", "forecast"],
      optionalBlocks: [
        { title: "Scenarios", content: "Create 3 scenarios (conservative/base/aggressive)." },
        { title: "Sensitivity", content: "List the 5 most sensitive variables and how they affect the result." },
      ],
    });
  });

  it("hands out fresh records, so a change to one cannot reach the next showing", () => {
    const first = getStarterPacks(STARTER_AREAS, "en");
    first[0].prompts[0].tags.push("changed");
    first[0].prompts[0].optionalBlocks[0].title = "changed";
    expect(getStarterPacks(STARTER_AREAS, "en")[0].prompts[0]).toEqual(english[0].prompts[0]);
  });
});

describe("the chooser's search", () => {
  it.each([
    ["DEV", english, ["Development", "DevOps/Infra"]],
    ["sql", english, ["Data/BI"]],
    ["dev ", english, []],
    ["  sql", english, []],
    ["QUERY", portuguese, ["Dados/BI"]],
    ["rápido", portuguese, ["Desenvolvimento", "Produto", "DevOps/Infra"]],
    ["/", english, ["Support/CS", "HR/People", "Data/BI", "DevOps/Infra", "Design/UX", "Writing/Docs"]],
  ])("%j finds the areas by name or prompt title", (search, packs, names) => {
    expect(filterStarterPacks(packs, search).map((p) => p.areaName)).toEqual(names);
  });

  it.each(["", "   ", "\t"])("a blank search %j shows all 17 areas", (search) => {
    expect(filterStarterPacks(english, search)).toHaveLength(17);
  });
});

describe("the preview line", () => {
  const eighty = "x".repeat(80);
  it.each([
    ["short content", "Hi", "Hi..."],
    ["placeholders blanked", "Ask {{problema}} about {{ contexto }}", "Ask ___ about ___..."],
    ["empty braces are not a placeholder", "{{}} and {{a}", "{{}} and {{a}..."],
    ["exactly 80 characters", eighty, `${eighty}...`],
    ["cut after 80 characters", `${eighty}yz`, `${eighty}...`],
    ["cut after blanking", `{{problema}}${"y".repeat(100)}`, `___${"y".repeat(77)}...`],
  ])("%s", (_case, content, line) => {
    expect(starterPreviewLine(content)).toBe(line);
  });
});
