import { useState, type KeyboardEvent, type ReactNode } from "react";
import { setLanguage, translate, type Language } from "../../lib/i18n";
import { AboutTab } from "./AboutTab";
import { AppearanceTab } from "./AppearanceTab";
import { ProfileTab } from "./ProfileTab";
import { ApiKeysTab } from "./ApiKeysTab";
import { ShortcutsTab } from "./ShortcutsTab";
import { useAutostart } from "./useAutostart";
import { useShortcutSettings } from "./useShortcutSettings";

export interface SettingsViewProps {
  onClose: () => void;
  /** Renders the whole page again after the interface language changed. */
  onLanguageChange: () => void;
  /** Opens the sign-in dialog (over the palette: the view closes first). */
  onShowLogin: () => void;
  /** Opens the history of AI runs. */
  onShowExecutionHistory?: () => void;
  /** The provider-key panel of the "API Keys" tab (the AI feature's, handed in by the controller). */
  renderApiKeys?: () => ReactNode;
  /** Opens the team library. */
  onTeamLibrary?: () => void;
}

type TabId = "profile" | "appearance" | "shortcuts" | "apikeys" | "about";

/** The tabs in display order; captions are fixed English in every interface language. */
const TABS: readonly { id: TabId; caption: string }[] = [
  { id: "profile", caption: "Profile" },
  { id: "appearance", caption: "Appearance" },
  { id: "shortcuts", caption: "Shortcuts" },
  { id: "apikeys", caption: "API Keys" },
  { id: "about", caption: "About" },
];

export function SettingsView({
  onClose,
  onLanguageChange,
  onShowLogin,
  onShowExecutionHistory,
  renderApiKeys,
  onTeamLibrary,
}: SettingsViewProps) {
  const [tab, setTab] = useState<TabId>("profile");
  const shortcuts = useShortcutSettings(onClose);
  const autostart = useAutostart();

  // The tab bar is one stop for Tab; the arrows, Home and End move between the tabs (not while a
  // shortcut is being recorded: those keys are the recording's).
  const moveTab = (event: KeyboardEvent<HTMLDivElement>) => {
    if (shortcuts.recording !== null) return;
    const at = TABS.findIndex(({ id }) => id === tab);
    const steps: Record<string, number> = { ArrowRight: at + 1, ArrowLeft: at - 1 + TABS.length, Home: 0, End: TABS.length - 1 };
    if (!Object.hasOwn(steps, event.key)) return;
    event.preventDefault();
    const next = steps[event.key] % TABS.length;
    setTab(TABS[next].id);
    event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')[next]?.focus();
  };

  const changeLanguage = (language: Language) => {
    setLanguage(language);
    shortcuts.relabel();
    onLanguageChange();
  };

  const panels: Record<TabId, () => ReactNode> = {
    profile: () => (
      <ProfileTab
        onSignIn={() => {
          onClose();
          onShowLogin();
        }}
        onTeamLibrary={onTeamLibrary}
      />
    ),
    appearance: () => <AppearanceTab autostart={autostart} onLanguageChange={changeLanguage} />,
    shortcuts: () => <ShortcutsTab shortcuts={shortcuts} />,
    apikeys: () => <ApiKeysTab onShowExecutionHistory={onShowExecutionHistory} renderApiKeys={renderApiKeys} />,
    about: () => <AboutTab />,
  };

  return (
    <div className="settings">
      <div className="settings-header">
        <button type="button" className="btn-back" aria-label="Back" onClick={onClose}>
          ←
        </button>
        <h2>{translate("settings.title")}</h2>
      </div>
      {shortcuts.loaded ? (
        <>
          <div className="settings-tabs" role="tablist" onKeyDown={moveTab}>
            {TABS.map(({ id, caption }) => (
              <button
                type="button"
                key={id}
                role="tab"
                aria-selected={tab === id}
                tabIndex={tab === id ? 0 : -1}
                className={tab === id ? "settings-tab active" : "settings-tab"}
                onClick={() => setTab(id)}
              >
                {caption}
              </button>
            ))}
          </div>
          <div className="settings-content" role="tabpanel">
            {shortcuts.error && (
              <div className="settings-error" role="alert">
                {shortcuts.error}
              </div>
            )}
            {panels[tab]()}
          </div>
        </>
      ) : (
        <div className="loading">Loading...</div>
      )}
    </div>
  );
}
