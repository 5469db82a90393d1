import { afterEach, describe, expect, it } from "vitest";
import { getLanguage, setLanguage, translate, translations, type TranslationKey } from "./index";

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

// The dictionary's keys, by area, in dictionary order.
const AREAS: Record<string, string[]> = {
  onboarding: [
    "onboarding.welcome", "onboarding.welcome.desc", "onboarding.language", "onboarding.selectLanguage",
    "onboarding.theme", "onboarding.selectTheme", "onboarding.dark", "onboarding.light", "onboarding.continue",
    "onboarding.skip", "onboarding.getStarted", "onboarding.starterPack", "onboarding.starterPack.desc",
    "onboarding.chooseStarterPack", "onboarding.skipStarterPack", "onboarding.tutorial", "onboarding.tutorial.desc",
  ],
  tutorial: ["search", "variables", "optionalBlocks", "snippets", "shortcuts", "organize"].flatMap((card) => [
    `tutorial.${card}`,
    `tutorial.${card}.desc`,
  ]),
  palette: [
    "palette.search", "palette.sortBy", "palette.favorites", "palette.date", "palette.name", "palette.usage",
    "palette.all", "palette.new", "palette.noPrompts", "palette.createFirst", "palette.uses", "palette.hint.use",
    "palette.hint.pin", "palette.hint.unpin", "palette.hint.edit", "palette.hint.newPrompt", "palette.hint.hide",
  ],
  editor: [
    "editor.title", "editor.titlePlaceholder", "editor.content", "editor.contentPlaceholder", "editor.category",
    "editor.categoryPlaceholder", "editor.optionalBlocks", "editor.addOptionalBlock", "editor.optionalBlockPlaceholder",
    "editor.cancel", "editor.save", "editor.newPrompt", "editor.editPrompt",
  ],
  usePrompt: ["usePrompt.fillVariables", "usePrompt.optionalBlocks", "usePrompt.preview", "usePrompt.copy", "usePrompt.back"],
  settings: [
    "settings.title", "settings.close", "settings.globalShortcuts", "settings.globalShortcuts.desc",
    "settings.inAppShortcuts", "settings.inAppShortcuts.desc", "settings.appearance", "settings.theme",
    "settings.language", "settings.startup", "settings.autostart", "settings.autostart.desc", "settings.about",
    "settings.aboutAndUpdates", "settings.updates", "settings.currentVersion", "settings.latestVersion",
    "settings.updateAvailable", "settings.checkForUpdates", "settings.downloadUpdate", "settings.checking",
    "settings.checkNow", "settings.checkFailed", "settings.upToDate", "settings.roundedCorners", "settings.roundedCorners.desc",
    "settings.resetToDefault", "settings.sync", "settings.sync.comingSoon", "settings.sync.desc", "settings.apiKeys",
    "settings.apiKeys.desc", "settings.apiKeys.note", "settings.apiKeys.invalid", "settings.executionHistory", "settings.executionHistory.desc",
    "settings.executionHistory.view",
  ],
  shortcut: [
    ...["toggleApp", "quickNew", "newPrompt", "editPrompt", "pinPrompt", "deletePrompt", "usePrompt", "hideWindow"]
      .flatMap((name) => [`shortcut.${name}`, `shortcut.${name}.desc`]),
    "shortcut.refused.reserved", "shortcut.refused.inUse",
  ],
  action: ["pin", "unpin", "edit", "delete", "duplicate", "import", "export", "tutorial", "settings"].map((a) => `action.${a}`),
  toast: ["duplicated", "copied", "saved", "deleted", "imported", "exported", "error", "nothingToExport"].map((t) => `toast.${t}`),
  export: ["title", "all", "byCategory", "selectCategory", "cancel", "export"].map((e) => `export.${e}`),
  starterPack: [
    "starterPack.development", "starterPack.development.desc", "starterPack.writing", "starterPack.writing.desc",
    "starterPack.productivity", "starterPack.productivity.desc", "starterPack.learning", "starterPack.learning.desc",
    "starterPack.prompts", "starterPack.preview", "starterPack.install", "starterPack.back",
  ],
  account: [
    "settings.community", "settings.community.notSignedIn", "settings.community.signIn", "settings.community.signOut",
    "settings.community.displayName", "settings.community.displayName.placeholder",
    "settings.community.displayName.hint", "settings.community.save", "settings.community.saving",
  ],
  withoutArea: [
    "updateRequired", "updateAvailable", "updateRequiredMessage", "updateRequiredDescription",
    "updateAvailableDescription", "updateNow", "later", "viewReleaseNotes", "checkForUpdates", "learnMore", "close",
    "comingSoon", "loading", "backToPrompts",
  ],
  sync: [
    ...["syncing", "synced", "error", "conflict", "justNow", "notSynced", "leftOut"],
    ...["id", "time", "nul", "title", "category", "content", "tags", "blocks", "name", "description"].map((r) => `reason.${r}`),
    ...["title", "question", "prompts.one", "prompts.other", "snippets.one", "snippets.other", "and", "add", "keep"].map((a) => `account.${a}`),
  ].map((s) => `sync.${s}`),
};

// Rows whose texts are fixed in both languages.
const TELLING: [string, string, string][] = [
  ["onboarding.welcome", "Welcome to Quillora", "Bem-vindo ao Quillora"],
  ["onboarding.welcome.desc", "Your personal prompt library for AI assistants", "Sua biblioteca pessoal de prompts para assistentes de IA"],
  ["onboarding.dark", "Dark", "Escuro"],
  ["onboarding.light", "Light", "Claro"],
  ["onboarding.skip", "Skip", "Pular"],
  ["onboarding.chooseStarterPack", "Choose a Starter Pack", "Escolha um Pacote Inicial"],
  [
    "tutorial.optionalBlocks.desc",
    "Add optional blocks that can be toggled on/off when using the prompt. Perfect for conditional instructions",
    "Adicione blocos opcionais que podem ser ativados/desativados ao usar o prompt. Perfeito para instruções condicionais",
  ],
  [
    "tutorial.snippets.desc",
    "Create reusable text blocks with @{name} syntax. Reference them in any prompt — update once, reflect everywhere",
    "Crie blocos de texto reutilizáveis com a sintaxe @{nome}. Referencie em qualquer prompt — atualize uma vez, reflita em todos",
  ],
  [
    "tutorial.shortcuts.desc",
    "Use Ctrl+1 to toggle the app, Ctrl+Alt+N to create a new prompt with selected text",
    "Use Ctrl+1 para alternar o app, Ctrl+Alt+N para criar novo prompt com texto selecionado",
  ],
  ["palette.new", "+ New", "+ Novo"],
  ["editor.optionalBlockPlaceholder", "Optional text that can be toggled...", "Texto opcional que pode ser alternado..."],
  ["shortcut.toggleApp", "Toggle Quillora", "Alternar Quillora"],
  ["shortcut.pinPrompt", "Pin/Unpin", "Fixar/Desafixar"],
  ["settings.autostart", "Start at log-in", "Iniciar ao entrar na sessão"],
  ["settings.autostart.desc", "Automatically start Quillora when you log in", "Iniciar o Quillora automaticamente ao entrar na sessão"],
  ["settings.aboutAndUpdates", "About & Updates", "Sobre & Atualizações"],
  ["settings.upToDate", "You're up to date!", "Você está atualizado!"],
  ["settings.community.notSignedIn", "Not signed in", "Não conectado"],
  [
    "settings.community.displayName.hint",
    "This name will be shown on your published prompts",
    "Este nome será exibido nos seus prompts publicados",
  ],
  ["starterPack.install", "Install", "Instalar"],
  ["updateRequiredMessage", "Update required to use all features", "Atualize para usar todos os recursos"],
  ["updateAvailableDescription", "A new version is available.", "Uma nova versão está disponível."],
  ["updateNow", "Update Now", "Atualizar Agora"],
  ["later", "Later", "Depois"],
  ["sync.justNow", "just now", "agora"],
  ["sync.notSynced", "Not synced", "Não sincronizado"],
  ["sync.account.question", "Add {items} on this device to {email}'s library?", "Adicionar {items} deste dispositivo à biblioteca de {email}?"],
  ["loading", "Loading...", "Carregando..."],
  [
    "settings.apiKeys.note",
    "Your API keys are encrypted and stored securely. We never access your keys except to execute prompts.",
    "Suas chaves de API são criptografadas e armazenadas com segurança. Nós nunca acessamos suas chaves exceto para executar prompts.",
  ],
  [
    "settings.executionHistory.desc",
    "View your past prompt executions and their results.",
    "Veja suas execuções anteriores de prompts e seus resultados.",
  ],
];

describe("the dictionary", () => {
  it("holds the 203 keys by area, in order, the same in both languages", () => {
    expect(Object.values(AREAS).map((keys) => keys.length)).toEqual([17, 12, 17, 13, 5, 37, 18, 9, 8, 6, 12, 9, 14, 26]);
    const expected = Object.values(AREAS).flat();
    expect(expected).toHaveLength(203);
    expect(Object.keys(translations.en)).toEqual(expected);
    expect(Object.keys(translations["pt-BR"])).toEqual(expected);
  });

  it.each(["en", "pt-BR"] as const)("has no empty text in %s", (language) => {
    const empty = Object.entries(translations[language]).filter(([, text]) => text.trim() === "");
    expect(empty).toEqual([]);
  });

  it.each(TELLING)("%s reads exactly %j and %j", (key, english, portuguese) => {
    expect(translations.en[key as TranslationKey]).toBe(english);
    expect(translations["pt-BR"][key as TranslationKey]).toBe(portuguese);
  });

  it("writes the content placeholder over three lines, the middle one empty", () => {
    expect(translations.en["editor.contentPlaceholder"]).toBe("Write your prompt here...\n\nUse {{variable}} for dynamic values");
    expect(translations["pt-BR"]["editor.contentPlaceholder"].split("\n")).toHaveLength(3);
    expect(translations["pt-BR"]["editor.contentPlaceholder"].split("\n")[1]).toBe("");
  });

  it("translates every area into Portuguese rather than copying the English", () => {
    const same = Object.keys(translations.en).filter(
      (key) => translations.en[key as TranslationKey] === translations["pt-BR"][key as TranslationKey],
    );
    // Product words that Portuguese keeps.
    expect(same).toEqual(["tutorial.snippets", "action.tutorial", "starterPack.prompts"]);
  });
});
