// The views the first screen does not show. The editor (reached by a key from the palette and by the
// global capture shortcut) and the tutorial load once the first screen is painted (start.tsx); the others
// load on first use, from the shell in a few milliseconds, so an idle app does not keep their code.
import { lazyView } from "./lib/lazyView";

export const PromptEditor = lazyView(() => import("./features/editor/PromptEditor").then((m) => m.PromptEditor));
export const HistoryPanel = lazyView(() => import("./features/history/HistoryPanel").then((m) => m.HistoryPanel));
export const SnippetsManager = lazyView(() => import("./features/snippets/SnippetsManager").then((m) => m.SnippetsManager));
export const SignInModal = lazyView(() => import("./features/sign-in/SignInModal").then((m) => m.SignInModal));
export const SettingsView = lazyView(() => import("./features/settings/SettingsView").then((m) => m.SettingsView));
export const Onboarding = lazyView(() => import("./features/onboarding/Onboarding").then((m) => m.Onboarding));
export const CommunityView = lazyView(() => import("./features/community/CommunityView").then((m) => m.CommunityView));
export const ExportModal = lazyView(() => import("./features/backup/ExportModal").then((m) => m.ExportModal));
export const ApiKeySettings = lazyView(() => import("./features/ai/ApiKeySettings").then((m) => m.ApiKeySettings));
export const ExecuteView = lazyView(() => import("./features/ai/ExecuteView").then((m) => m.ExecuteView));
export const ExecutionHistoryView = lazyView(() => import("./features/ai/ExecutionHistoryView").then((m) => m.ExecutionHistoryView));
export const TeamLibraryView = lazyView(() => import("./features/teams/TeamLibraryView").then((m) => m.TeamLibraryView));
export const TeamSettingsView = lazyView(() => import("./features/teams/TeamSettingsView").then((m) => m.TeamSettingsView));

const ALL = [PromptEditor, HistoryPanel, SnippetsManager, SignInModal, SettingsView, Onboarding, CommunityView, ExportModal,
  ApiKeySettings, ExecuteView, ExecutionHistoryView, TeamLibraryView, TeamSettingsView];

// The tutorial too: its first button takes the focus, so it must mount in the commit that closes the
// menu that opened it; mounted later, the focus it returns on closing is the menu's button instead of
// the search box.
const AHEAD = [PromptEditor, HistoryPanel, Onboarding];

function preload(views: readonly { preload(): Promise<void> }[]): Promise<void> {
  return Promise.all(views.map((view) => view.preload())).then(() => undefined);
}

/** Every view's code (tests render any view at once). */
export function preloadViews(): Promise<void> {
  return preload(ALL);
}

/** The code of the views opened at once from the palette: the editor and its history panel, the tutorial. */
export function preloadAhead(): Promise<void> {
  return preload(AHEAD);
}
