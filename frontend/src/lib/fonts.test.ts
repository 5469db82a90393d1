import { afterEach, describe, expect, it } from "vitest";
import { familiesOf, keepInstalledFonts, narrowedStack } from "./fonts";

describe("font stacks", () => {
  it("reads a stack's families unquoted", () => {
    expect(familiesOf(` -apple-system, "Segoe UI",Roboto , 'Fira Code', sans-serif`)).toEqual([
      "-apple-system",
      "Segoe UI",
      "Roboto",
      "Fira Code",
      "sans-serif",
    ]);
    expect(familiesOf("")).toEqual([]);
  });

  it.each([
    { stack: ["-apple-system", "Segoe UI", "Roboto", "Cantarell", "sans-serif"], installed: ["Cantarell", "Roboto"], kept: `"Roboto", "Cantarell", sans-serif` },
    { stack: ["Monaco", "Menlo", "monospace"], installed: [], kept: "monospace" },
    { stack: ["Odd \"Name\\", "Sans-Serif"], installed: ["Odd \"Name\\"], kept: `"Odd \\"Name\\\\", Sans-Serif` },
    { stack: ["Monaco", "Menlo"], installed: [], kept: null },
  ])("keeps the installed and generic families of $stack", ({ stack, installed, kept }) => {
    expect(narrowedStack(stack, new Set(installed))).toBe(kept);
  });
});

describe("keepInstalledFonts", () => {
  afterEach(() => {
    delete window.__quillora_ipc;
    document.documentElement.removeAttribute("style");
  });

  function page(answer: (families: string[]) => unknown) {
    const asked: string[][] = [];
    window.__quillora_ipc = {
      post: async (text: string) => {
        const { cmd, args } = JSON.parse(text) as { cmd: string; args: { families: string[] } };
        expect(cmd).toBe("app.font_families");
        asked.push(args.families);
        return JSON.stringify(answer(args.families));
      },
    };
    const root = document.documentElement;
    root.style.setProperty("--font-ui", `-apple-system, "Segoe UI", Cantarell, sans-serif`);
    root.style.setProperty("--font-code", `Monaco, "Ubuntu Mono", monospace`);
    root.style.setProperty("--font-result", `Monaco, Menlo, monospace`);
    return asked;
  }

  it("asks once for every named family and narrows each stack", async () => {
    const asked = page((families) => families.filter((family) => family.includes("Ubuntu") || family === "Cantarell"));
    await keepInstalledFonts();
    expect(asked).toEqual([["-apple-system", "Segoe UI", "Cantarell", "Monaco", "Ubuntu Mono", "Menlo"]]);
    const style = document.documentElement.style;
    expect(style.getPropertyValue("--font-ui")).toBe(`"Cantarell", sans-serif`);
    expect(style.getPropertyValue("--font-code")).toBe(`"Ubuntu Mono", monospace`);
    expect(style.getPropertyValue("--font-result")).toBe("monospace");
  });

  it("leaves the stacks whole when the shell cannot say", async () => {
    page(() => {
      throw new Error("Command app.font_families is not available");
    });
    await expect(keepInstalledFonts()).rejects.toBe("Command app.font_families is not available");
    expect(document.documentElement.style.getPropertyValue("--font-ui")).toBe(`-apple-system, "Segoe UI", Cantarell, sans-serif`);
  });
});
