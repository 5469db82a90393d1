import { afterEach, describe, expect, it } from "vitest";
import { getLanguage, setLanguage, translate, translations } from "./index";

afterEach(() => {
  localStorage.clear();
  getLanguage();
  setLanguage("en");
  localStorage.clear();
});

describe("interface languages", () => {
  it.each(["pt", "fr-FR", "", "PT-BR"])("a stored %j counts as English and stays stored", (stored) => {
    localStorage.setItem("language", stored);
    expect(getLanguage()).toBe("en");
    expect(localStorage.getItem("language")).toBe(stored);
    expect(translate("palette.new")).toBe("+ New");
  });

  it("reads a stored Portuguese choice and translates with it", () => {
    localStorage.setItem("language", "pt-BR");
    expect(getLanguage()).toBe("pt-BR");
    expect(translate("palette.new")).toBe("+ Novo");
  });

  it("stores a chosen language", () => {
    setLanguage("pt-BR");
    expect(localStorage.getItem("language")).toBe("pt-BR");
    expect(translate("loading")).toBe("Carregando...");
  });

  it("falls back to English, then to the key", () => {
    setLanguage("pt-BR");
    const table = translations["pt-BR"] as Record<string, string>;
    const saved = table["toast.saved"];
    table["toast.saved"] = "";
    try {
      expect(translate("toast.saved")).toBe("Saved!");
    } finally {
      table["toast.saved"] = saved;
    }
    expect(translate("no.such.key")).toBe("no.such.key");
    expect(translate("toString")).toBe("toString");
  });
});
