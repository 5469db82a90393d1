// The application controller: the one place that holds the current view, calls the stores and runs
// the flows that cross views. Views get data and callbacks as props and never switch views themselves.
// Each concern is a hook of app/: what shows (navigation, messages, first-run notices), and the flows.
import { Suspense, useCallback, useRef, useState, type ReactNode } from "react";
import type { Prompt } from "./lib/data/database";
import { usePromptStore, useSnippetStore } from "./lib/data/stores";
import { useCommunityAuth } from "./lib/remote/CommunityAuth";
import { useAppUpdate } from "./lib/remote/appUpdate";
import { ConfirmDialog } from "./features/frame/ConfirmDialog";
import { TitleBar } from "./features/frame/TitleBar";
import { ViewErrorBoundary } from "./features/frame/ViewErrorBoundary";
import { Toast } from "./features/frame/Toast";
import { WhatsNewModal } from "./features/frame/WhatsNewModal";
import { UsePromptView } from "./features/use-prompt/UsePromptView";
import { SyncIndicator } from "./features/sync/SyncIndicator";
import {
  ApiKeySettings,
  CommunityView,
  ExecuteView,
  ExecutionHistoryView,
  ExportModal,
  HistoryPanel,
  Onboarding,
  PromptEditor,
  SettingsView,
  SignInModal,
  SnippetsManager,
  TeamLibraryView,
  TeamSettingsView,
} from "./lazyViews";
import { useCurrentTeam } from "./teamFlows";
import { AccountQuestionDialog } from "./app/AccountQuestionDialog";
import { usePaletteFilters } from "./app/preferences";
import { SearchedPalette } from "./app/SearchedPalette";
import { useCopyFlows } from "./app/useCopyFlows";
import { useFirstRunNotices } from "./app/useFirstRunNotices";
import { useLibraryFlows } from "./app/useLibraryFlows";
import { useLibrarySync } from "./app/useLibrarySync";
import { useMessages } from "./app/useMessages";
import { useNavigation } from "./app/useNavigation";
import { useOpenNewPrompt } from "./app/useOpenNewPrompt";
import { usePublishingFlows } from "./app/usePublishingFlows";
import { useSaveFlow } from "./app/useSaveFlow";

export function App() {
  const promptStore = usePromptStore();
  const snippetStore = useSnippetStore();
  const { isAuthenticated, user } = useCommunityAuth();
  const { appVersion, updateAvailable, updateRequired } = useAppUpdate();
  const { prompts, categories } = promptStore;

  const navigation = useNavigation(prompts);
  const { search, sortOption, changeSort, categoryFilter, changeCategoryFilter } = usePaletteFilters();
  const { toast, show, clearToast } = useMessages();
  const notices = useFirstRunNotices(appVersion);
  const [promptToDelete, setPromptToDelete] = useState<Prompt | null>(null);
  const [signInShown, setSignInShown] = useState(false);
  const [exportShown, setExportShown] = useState(false);
  // Raised on every language change: the whole page renders again and looks its texts up anew.
  const [, setRenderCounter] = useState(0);
  const languageChanged = useCallback(() => setRenderCounter((count) => count + 1), []);

  const userId = user?.id ?? null;
  // The team the editor and the palette publish to (the first of the user's teams).
  const { team: selectedTeam, reload: reloadTeams } = useCurrentTeam(isAuthenticated, userId);
  useLibrarySync(promptStore, snippetStore, userId, show);

  useOpenNewPrompt((text, switchAfterMs) => {
    navigation.setSelectedPrompt(null);
    navigation.setInitialContent(text);
    if (switchAfterMs > 0) window.setTimeout(() => navigation.setView("editor"), switchAfterMs);
    else navigation.setView("editor");
  });

  // Flows that finish after an await look prompts up in the list of that moment.
  const latestPrompts = useRef<readonly Prompt[]>(prompts);
  latestPrompts.current = prompts;

  // The way out of a view or overlay that failed to render: everything closed, the palette drawn anew.
  const [faultRetries, setFaultRetries] = useState(0);
  const { dismiss: dismissNotices } = notices;
  const { backToPalette } = navigation;
  const leaveFault = useCallback(() => {
    dismissNotices();
    setExportShown(false);
    setSignInShown(false);
    setPromptToDelete(null);
    backToPalette();
    setFaultRetries((count) => count + 1);
  }, [dismissNotices, backToPalette]);

  const showLogin = useCallback(() => setSignInShown(true), []);
  const closeSignIn = useCallback(() => setSignInShown(false), []);

  const savePrompt = useSaveFlow({ promptStore, show, selectedTeam, reloadTeams, navigation });
  const { copy, copyAndClose, copyCommunity, copyCommunityAndClose } = useCopyFlows({ promptStore, show, clearToast, navigation });
  const publishing = usePublishingFlows({ promptStore, show, isAuthenticated, selectedTeam, reloadTeams, latestPrompts, openSignIn: showLogin, closeSignIn, navigation });
  const { duplicate, deletePrompt, togglePin, exportPrompts, importPrompts, installStarterPack } = useLibraryFlows({ promptStore, snippetStore, show });

  const confirmDelete = useCallback(async () => {
    if (promptToDelete && (await deletePrompt(promptToDelete))) setPromptToDelete(null);
  }, [promptToDelete, deletePrompt]);

  if (promptStore.loading) {
    return (
      <div className="app">
        <div className="loading">Loading prompts...</div>
      </div>
    );
  }
  if (promptStore.error) {
    return (
      <div className="app">
        <div className="error">{promptStore.error}</div>
      </div>
    );
  }

  const { communityPrompt } = navigation;
  let content: ReactNode = null;
  if (navigation.view === "palette") {
    content = (
      <SearchedPalette
        library={prompts}
        search={search}
        categories={categories}
        sortOption={sortOption}
        categoryFilter={categoryFilter}
        onSortChange={changeSort}
        onCategoryFilterChange={changeCategoryFilter}
        onSelectPrompt={(prompt) => {
          navigation.setSelectedPrompt(prompt);
          navigation.setView("use-prompt");
        }}
        onTogglePin={togglePin}
        onDeletePrompt={setPromptToDelete}
        onDuplicatePrompt={duplicate}
        onNewPrompt={() => {
          navigation.setSelectedPrompt(null);
          navigation.setInitialContent("");
          navigation.setView("editor");
        }}
        onEditPrompt={(prompt) => {
          navigation.setSelectedPrompt(prompt);
          navigation.setView("editor");
        }}
        onEnhancePrompt={(prompt) => {
          navigation.setSelectedPrompt(prompt);
          navigation.setStartWithEnhance(true);
          navigation.setView("editor");
        }}
        onSnippets={() => navigation.setView("snippets")}
        onCommunity={() => navigation.setView("community")}
        onPublishToCommunity={publishing.publishToCommunity}
        onUnpublishFromCommunity={publishing.unpublishFromCommunity}
        onTeamLibrary={() => navigation.setView("team-library")}
        onPublishToTeam={selectedTeam ? publishing.publishToTeam : undefined}
        onUnpublishFromTeam={selectedTeam ? publishing.unpublishFromTeam : undefined}
        showTeamOption={selectedTeam !== null}
        hasUpdate={updateAvailable && !updateRequired}
        onSettings={() => navigation.setView("settings")}
        onShowTutorial={notices.showOnboarding}
        onImport={importPrompts}
        onExport={() => setExportShown(true)}
      />
    );
  } else if (navigation.view === "use-prompt" && navigation.selectedPrompt) {
    content = (
      <UsePromptView
        prompt={navigation.selectedPrompt}
        snippetMap={snippetStore.snippetMap}
        onCopy={copy}
        onCopyAndClose={copyAndClose}
        onBack={backToPalette}
        onExecute={() => {
          navigation.setPromptToExecute(navigation.selectedPrompt);
          navigation.setView("execute");
        }}
        onEnhance={() => {
          navigation.setStartWithEnhance(true);
          navigation.setView("editor");
        }}
      />
    );
  } else if (navigation.view === "editor") {
    content = (
      <PromptEditor
        key={navigation.editorKey}
        prompt={navigation.selectedPrompt ?? undefined}
        categories={categories}
        initialContent={navigation.initialContent}
        startWithEnhance={navigation.startWithEnhance}
        snippets={snippetStore.snippets}
        onSave={savePrompt}
        onCancel={backToPalette}
        onGetHistory={promptStore.getHistory}
        onRollback={promptStore.rollbackToVersion}
        renderHistory={(panel) => <HistoryPanel {...panel} />}
        isAuthenticated={isAuthenticated}
        onShowLogin={showLogin}
        offerCommunity
        selectedTeam={selectedTeam}
      />
    );
  } else if (navigation.view === "snippets") {
    content = (
      <SnippetsManager
        snippets={snippetStore.snippets}
        onBack={backToPalette}
        onCreateSnippet={snippetStore.createSnippet}
        onUpdateSnippet={snippetStore.updateSnippet}
        onDeleteSnippet={snippetStore.deleteSnippet}
      />
    );
  } else if (navigation.view === "settings") {
    content = (
      <SettingsView
        onClose={backToPalette}
        onLanguageChange={languageChanged}
        onShowLogin={showLogin}
        onShowExecutionHistory={() => navigation.setView("execution-history")}
        renderApiKeys={() => <ApiKeySettings />}
        onTeamLibrary={() => navigation.setView("team-library")}
      />
    );
  } else if (navigation.view === "execute" && navigation.promptToExecute) {
    content = (
      <ExecuteView
        prompt={navigation.promptToExecute}
        onClose={() => navigation.setView("use-prompt")}
        onShowSettings={() => navigation.setView("settings")}
      />
    );
  } else if (navigation.view === "execution-history") {
    content = <ExecutionHistoryView onClose={() => navigation.setView("settings")} />;
  } else if (navigation.view === "community") {
    content = (
      <CommunityView
        onBack={backToPalette}
        onImport={publishing.importFromCommunity}
        onShowLoginModal={showLogin}
        onSelectPrompt={(details) => {
          navigation.setCommunityPrompt(details);
          navigation.setUserVote(0);
          navigation.setView("use-community-prompt");
        }}
        onPromptUnpublished={publishing.promptUnpublished}
      />
    );
  } else if (navigation.view === "use-community-prompt" && communityPrompt) {
    content = (
      <UsePromptView
        prompt={communityPrompt}
        isCommunityPrompt
        onCopy={copyCommunity}
        onCopyAndClose={copyCommunityAndClose}
        onBack={() => {
          navigation.setView("community");
          navigation.setCommunityPrompt(null);
        }}
        onImport={() => void publishing.importFromCommunity(communityPrompt)}
        onVote={(value) => void publishing.voteOnCommunityPrompt(value)}
        userVote={navigation.userVote}
        isAuthenticated={isAuthenticated}
        onShowLogin={showLogin}
      />
    );
  } else if (navigation.view === "team-library") {
    content = (
      <TeamLibraryView
        onBack={() => {
          navigation.setView("palette");
          navigation.setTeamToManage(null);
          reloadTeams();
        }}
        onImport={publishing.importFromTeam}
        onManageTeam={(team) => {
          navigation.setTeamToManage(team);
          navigation.setView("team-settings");
        }}
        onShowLoginModal={showLogin}
      />
    );
  } else if (navigation.view === "team-settings") {
    content = (
      <TeamSettingsView
        team={navigation.teamToManage}
        onBack={() => {
          navigation.setView("team-library");
          navigation.setTeamToManage(null);
        }}
        onTeamCreated={(team) => {
          navigation.setTeamToManage(team);
          reloadTeams();
        }}
      />
    );
  }

  return (
    <div className="app">
      <TitleBar sync={<SyncIndicator compact />} />
      <ViewErrorBoundary resetKey={`${navigation.view}:${faultRetries}`} onBack={leaveFault}>
        <Suspense fallback={null}>{content}</Suspense>
        {toast !== null && (
          <Toast key={toast.id} message={toast.text} failure={toast.kind === "failure"} onClose={() => clearToast(toast.id)} />
        )}
        {notices.onboardingShown && (
          <Suspense fallback={null}>
            <Onboarding
              onComplete={notices.completeOnboarding}
              onImportPrompts={installStarterPack}
              onLanguageChange={languageChanged}
              slideIn={notices.onboardingAsked}
            />
          </Suspense>
        )}
        {notices.whatsNewShown && !notices.onboardingShown && <WhatsNewModal version={appVersion} onClose={notices.closeWhatsNew} />}
        {exportShown && (
          <Suspense fallback={null}>
            <ExportModal
              prompts={prompts}
              categories={categories}
              onExport={(category) => {
                setExportShown(false);
                exportPrompts(category);
              }}
              onClose={() => setExportShown(false)}
            />
          </Suspense>
        )}
        {signInShown && (
          <Suspense fallback={null}>
            <SignInModal onClose={closeSignIn} onSuccess={publishing.signedIn} reason="community" />
          </Suspense>
        )}
        <AccountQuestionDialog />
        {promptToDelete && (
          <ConfirmDialog
            title="Delete Prompt"
            message={`Delete "${promptToDelete.title}"? This cannot be undone.`}
            confirmLabel="Delete"
            cancelLabel="Cancel"
            danger
            onConfirm={() => void confirmDelete()}
            onCancel={() => setPromptToDelete(null)}
          />
        )}
      </ViewErrorBoundary>
    </div>
  );
}
