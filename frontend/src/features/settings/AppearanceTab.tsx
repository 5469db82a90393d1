import { useState } from "react";
import { getLanguage, translate, type Language } from "../../lib/i18n";
import { CompactDropdown } from "../../lib/menus/CompactDropdown";
import { readStored, writeStored } from "../../lib/storage";
import { getTheme, setTheme, type Theme } from "../../lib/theme";
import { SettingRow } from "./SettingRow";
import type { Autostart } from "./useAutostart";

export const SPEECH_LANGUAGES = [
  { value: "auto", label: "Auto (System)" },
  { value: "pt-BR", label: "Português (BR)" },
  { value: "en-US", label: "English (US)" },
  { value: "en-GB", label: "English (UK)" },
  { value: "es-ES", label: "Español" },
  { value: "fr-FR", label: "Français" },
  { value: "de-DE", label: "Deutsch" },
  { value: "it-IT", label: "Italiano" },
  { value: "ja-JP", label: "日本語" },
  { value: "zh-CN", label: "中文" },
] as const;

function storedSpeechLanguage(): string {
  const stored = readStored("speechLanguage");
  return SPEECH_LANGUAGES.some((option) => option.value === stored) ? stored! : "auto";
}

function Option(props: { active: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      className={props.active ? "setting-option-btn active" : "setting-option-btn"}
      aria-pressed={props.active}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export interface AppearanceTabProps {
  autostart: Autostart;
  onLanguageChange: (language: Language) => void;
}

export function AppearanceTab({ autostart, onLanguageChange }: AppearanceTabProps) {
  const [theme, setShownTheme] = useState<Theme>(getTheme);
  const [language, setShownLanguage] = useState<Language>(getLanguage);
  const [speechLanguage, setSpeechLanguage] = useState(storedSpeechLanguage);

  const chooseTheme = (next: Theme) => {
    setTheme(next);
    setShownTheme(next);
  };
  const chooseLanguage = (next: Language) => {
    setShownLanguage(next);
    onLanguageChange(next);
  };

  return (
    <div className="settings-section">
      <h3>{translate("settings.appearance")}</h3>
      <SettingRow label={translate("settings.theme")}>
        <div className="setting-options-inline">
          <Option active={theme === "dark"} onClick={() => chooseTheme("dark")}>
            {`🌙 ${translate("onboarding.dark")}`}
          </Option>
          <Option active={theme === "light"} onClick={() => chooseTheme("light")}>
            {`☀️ ${translate("onboarding.light")}`}
          </Option>
        </div>
      </SettingRow>
      <SettingRow label={translate("settings.language")}>
        <div className="setting-options-inline">
          <Option active={language === "en"} onClick={() => chooseLanguage("en")}>
            🇺🇸 EN
          </Option>
          <Option active={language === "pt-BR"} onClick={() => chooseLanguage("pt-BR")}>
            🇧🇷 PT
          </Option>
        </div>
      </SettingRow>
      <div className="setting-row">
        <div className="setting-info">
          <label className="setting-label" htmlFor="setting-speech-language">
            Voice Input Language
          </label>
          <span className="setting-description">Language for speech recognition</span>
        </div>
        <CompactDropdown
          id="setting-speech-language"
          className="setting-select"
          title="Voice Input Language"
          showLabel
          options={SPEECH_LANGUAGES}
          value={speechLanguage}
          onChange={(next) => {
            setSpeechLanguage(next);
            writeStored("speechLanguage", next);
          }}
        />
      </div>
      <SettingRow label={translate("settings.autostart")} description={translate("settings.autostart.desc")}>
        <label className="toggle-switch">
          {/* Busy is not disabled: a disabled switch would drop the keyboard focus after each toggle. */}
          <input
            type="checkbox"
            aria-label={translate("settings.autostart")}
            aria-busy={autostart.busy}
            checked={autostart.enabled}
            onChange={(event) => autostart.change(event.target.checked)}
          />
          <span className="toggle-slider" />
        </label>
      </SettingRow>
    </div>
  );
}
