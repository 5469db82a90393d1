// The first-run overlay: welcome (language and theme), six tutorial cards, and the starter-pack chooser
// with its preview and install. Every showing starts afresh at the welcome step.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { getLanguage, setLanguage, translate, type Language, type TranslationKey } from "../../lib/i18n";
import { getTheme, setTheme, type Theme } from "../../lib/theme";
import { filterStarterPacks, getStarterPacks, starterAreas, starterPreviewLine, type StarterPack } from "./starterPacks";
import { useOverlayKeys } from "./useOverlayKeys";
import "./onboarding.css";

export interface OnboardingProps {
  onComplete: () => void;
  /** Installs a pack; answers how many prompts it created. */
  onImportPrompts: (pack: StarterPack) => Promise<number>;
  onLanguageChange: () => void;
  /** Slides in over the palette; the onboarding of a first run is the first screen and shows at once. */
  slideIn?: boolean;
}

type Step = "welcome" | "tutorial" | "starter-packs";

export const TUTORIAL_CARDS: ReadonlyArray<{ icon: string; title: TranslationKey; text: TranslationKey }> = [
  { icon: "🔍", title: "tutorial.search", text: "tutorial.search.desc" },
  { icon: "✨", title: "tutorial.variables", text: "tutorial.variables.desc" },
  { icon: "🧩", title: "tutorial.optionalBlocks", text: "tutorial.optionalBlocks.desc" },
  { icon: "📝", title: "tutorial.snippets", text: "tutorial.snippets.desc" },
  { icon: "⌨️", title: "tutorial.shortcuts", text: "tutorial.shortcuts.desc" },
  { icon: "📌", title: "tutorial.organize", text: "tutorial.organize.desc" },
];

const LANGUAGES: ReadonlyArray<{ code: Language; label: string }> = [
  { code: "en", label: "🇺🇸 English" },
  { code: "pt-BR", label: "🇧🇷 Português" },
];

const THEMES: ReadonlyArray<{ theme: Theme; icon: string; label: TranslationKey }> = [
  { theme: "dark", icon: "🌙", label: "onboarding.dark" },
  { theme: "light", icon: "☀️", label: "onboarding.light" },
];

export function Onboarding({ onComplete, onImportPrompts, onLanguageChange, slideIn = true }: OnboardingProps) {
  const [step, setStep] = useState<Step>("welcome");
  const [card, setCard] = useState(0);
  const [search, setSearch] = useState("");
  const [preview, setPreview] = useState<StarterPack | null>(null);
  const [installing, setInstalling] = useState(false);
  const [language, setActiveLanguage] = useState<Language>(getLanguage);
  const [theme, setActiveTheme] = useState<Theme>(getTheme);
  const installRunning = useRef(false);
  const overlayRef = useRef<HTMLDivElement>(null);
  const { onKeyDown } = useOverlayKeys(overlayRef);
  // The install button has the keys when a preview opens and again after a failed install.
  const installButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!installing) installButton.current?.focus();
  }, [installing, preview]);

  // The theme shown is written as soon as the overlay opens, even if the user picks none.
  const openingTheme = useRef(theme);
  useEffect(() => setTheme(openingTheme.current), []);

  // The chooser's texts: the tutorial loads them ahead, and the chooser opens once they are in (a few
  // milliseconds from the shell the first time), so it never changes size under the pointer. The step
  // change renders the chooser, so it reads them then.
  const areas = starterAreas.current();
  useEffect(() => {
    // A failure here is reported when the chooser asks again.
    if (step === "tutorial") starterAreas.load().catch(() => undefined);
  }, [step]);
  const toChooser = () => {
    if (starterAreas.current()) return setStep("starter-packs");
    starterAreas
      .load()
      .catch((error: unknown) => console.error("Failed to load the starter packs:", error))
      .finally(() => setStep("starter-packs"));
  };
  const packs = useMemo(() => (areas ? getStarterPacks(areas, language) : []), [areas, language]);
  const shownPacks = useMemo(() => filterStarterPacks(packs, search), [packs, search]);

  const chooseLanguage = (code: Language) => {
    setActiveLanguage(code);
    setLanguage(code);
    onLanguageChange();
  };

  const chooseTheme = (next: Theme) => {
    setActiveTheme(next);
    setTheme(next);
  };

  const install = async () => {
    if (!preview || installRunning.current) return;
    installRunning.current = true;
    setInstalling(true);
    try {
      await onImportPrompts(preview);
    } catch (error) {
      console.error("Failed to import prompts:", error);
      installRunning.current = false;
      setInstalling(false);
      return;
    }
    onComplete();
  };

  let body: ReactNode;
  if (step === "welcome") {
    body = (
      <>
        <div className="onboarding-content">
          <div className="onboarding-icon">🚀</div>
          <h2 className="onboarding-title" id="onboarding-title">
            {translate("onboarding.welcome")}
          </h2>
          <p className="onboarding-description">{translate("onboarding.welcome.desc")}</p>
        </div>
        <div className="onboarding-settings">
          <div className="setting-group" role="group" aria-labelledby="onboarding-language">
            <span className="setting-label" id="onboarding-language">
              {translate("onboarding.language")}
            </span>
            <div className="setting-options">
              {LANGUAGES.map(({ code, label }) => (
                <button
                  type="button"
                  key={code}
                  className={`setting-option${language === code ? " active" : ""}`}
                  aria-pressed={language === code}
                  onClick={() => chooseLanguage(code)}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
          <div className="setting-group" role="group" aria-labelledby="onboarding-theme">
            <span className="setting-label" id="onboarding-theme">
              {translate("onboarding.theme")}
            </span>
            <div className="setting-options">
              {THEMES.map(({ theme: option, icon, label }) => (
                <button
                  type="button"
                  key={option}
                  className={`setting-option${theme === option ? " active" : ""}`}
                  aria-pressed={theme === option}
                  onClick={() => chooseTheme(option)}
                >
                  {`${icon} ${translate(label)}`}
                </button>
              ))}
            </div>
          </div>
        </div>
        <div className="onboarding-actions">
          <button type="button" className="btn btn-secondary" onClick={toChooser}>
            {translate("onboarding.skip")}
          </button>
          <button type="button" className="btn btn-primary" autoFocus onClick={() => setStep("tutorial")}>
            {translate("onboarding.continue")}
          </button>
        </div>
      </>
    );
  } else if (step === "tutorial") {
    const current = TUTORIAL_CARDS[card];
    const last = card === TUTORIAL_CARDS.length - 1;
    body = (
      <>
        <div className="onboarding-content">
          <div className="onboarding-icon">{current.icon}</div>
          <h2 className="onboarding-title" id="onboarding-title">
            {translate(current.title)}
          </h2>
          <p className="onboarding-description">{translate(current.text)}</p>
        </div>
        <div className="onboarding-dots" aria-label={`${card + 1} / ${TUTORIAL_CARDS.length}`}>
          {TUTORIAL_CARDS.map((_, index) => (
            <span key={index} className={`onboarding-dot${index === card ? " active" : ""}`} />
          ))}
        </div>
        <div className="onboarding-actions">
          <button type="button" className="btn btn-secondary" onClick={toChooser}>
            {translate("onboarding.skip")}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            autoFocus
            onClick={() => (last ? toChooser() : setCard(card + 1))}
          >
            {translate(last ? "onboarding.chooseStarterPack" : "onboarding.continue")}
          </button>
        </div>
      </>
    );
  } else if (!preview) {
    body = (
      <>
        <div className="starter-header">
          <h2 className="starter-title" id="onboarding-title">
            {`📦 ${translate("onboarding.chooseStarterPack")}`}
          </h2>
          <button type="button" className="btn-skip" onClick={onComplete}>
            {translate("onboarding.skip")}
          </button>
        </div>
        <input
          className="starter-search"
          type="text"
          placeholder="🔍 Search..."
          aria-label="Search"
          autoFocus
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <div className="starter-packs-grid">
          {shownPacks.map((pack) => (
            <button type="button" key={pack.areaId} className="starter-pack-card" onClick={() => setPreview(pack)}>
              <span className="starter-pack-icon">{pack.icon}</span>
              <span className="starter-pack-name">{pack.areaName}</span>
            </button>
          ))}
        </div>
      </>
    );
  } else {
    body = (
      <>
        <div className="preview-header">
          <button type="button" className="btn-back" aria-label="Back" disabled={installing} onClick={() => setPreview(null)}>
            ←
          </button>
          <span className="preview-pack-icon">{preview.icon}</span>
          <h2 className="preview-pack-title" id="onboarding-title">
            {preview.areaName}
          </h2>
        </div>
        <div className="starter-prompts-list">
          {preview.prompts.map((prompt) => (
            <div key={prompt.title} className={`starter-prompt-item${prompt.isPinned ? " pinned" : ""}`}>
              <div className="starter-prompt-header">
                {prompt.isPinned && <span className="pin-badge">📌</span>}
                <span className="starter-prompt-title">{prompt.title}</span>
              </div>
              <p className="starter-prompt-preview">{starterPreviewLine(prompt.content)}</p>
              <div className="starter-prompt-meta">
                <div className="starter-prompt-tags">
                  {prompt.tags.slice(0, 3).map((tag) => (
                    <span key={tag} className="tag">{tag}</span>
                  ))}
                </div>
                {prompt.optionalBlocks.length > 0 && (
                  <span className="blocks-badge">{`+${prompt.optionalBlocks.length} blocks`}</span>
                )}
              </div>
            </div>
          ))}
        </div>
        <button
          type="button"
          className="btn btn-primary btn-import"
          ref={installButton}
          disabled={installing}
          onClick={() => void install()}
        >
          {installing ? "..." : `${translate("starterPack.install")} (${preview.prompts.length})`}
        </button>
      </>
    );
  }

  return (
    <div className="onboarding-overlay" ref={overlayRef} onKeyDown={onKeyDown}>
      <div
        className={`onboarding-modal${step === "starter-packs" ? " onboarding-modal-large" : ""}${slideIn ? "" : " onboarding-modal-still"}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby="onboarding-title"
        tabIndex={-1}
      >
        {body}
      </div>
    </div>
  );
}
