// The application controller: the one place that holds the current view, calls the stores and runs
// the flows that cross views. Views get data and callbacks as props and never switch views themselves.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText, invoke, listen } from "./lib/bridge";
import { exportBackup, importBackup } from "./lib/data/backup";
import { readFromClipboard, writeClipboardText } from "./lib/data/clipboard";
import { getPrompt, type Prompt, type Snippet } from "./lib/data/database";
import { usePromptStore, useSnippetStore, type SnippetRename } from "./lib/data/stores";
import { readStored, writeStored } from "./lib/storage";
import { useCommunityAuth } from "./lib/remote/CommunityAuth";
import { useAppUpdate } from "./lib/remote/appUpdate";
import { votePrompt, type CommunityPromptDetails, type Vote } from "./lib/remote/community";
import {
  communityStep,
  importCommunityPrompt,
  publishAfterSignIn,
  publishFromPalette,
  runPublicationSteps,
  unlinkUnpublished,
  withdrawFromPalette,
  type MessageKind,
  type PublicationStep,
} from "./communityFlows";
import { ConfirmDialog } from "./features/frame/ConfirmDialog";
import { TitleBar } from "./features/frame/TitleBar";
import { ViewErrorBoundary } from "./features/frame/ViewErrorBoundary";
import { Toast } from "./features/frame/Toast";
import { WhatsNewModal } from "./features/frame/WhatsNewModal";
import { isVersionRead, markWhatsNewSeen, shouldShowWhatsNew } from "./features/frame/whatsNew";
import { usePaletteList } from "./features/palette/usePaletteList";
import { PaletteView } from "./features/palette/PaletteView";
import { UsePromptView } from "./features/use-prompt/UsePromptView";
import type { PromptDraft, PublishChoices } from "./features/editor/editorRules";
import type { StarterPack } from "./features/onboarding/starterPacks";
import { starterCategory } from "./features/onboarding/starterCategory";
import { forgetPrompt } from "./features/community/communityCache";
import { SyncIndicator } from "./features/sync/SyncIndicator";
import { useSyncTriggers } from "./lib/sync/useSyncTriggers";
import { useSync } from "./lib/sync/SyncProvider";
import { accountQuestionText } from "./lib/sync/account";
import { translate } from "./lib/i18n";
import type { Team } from "./lib/teams/teams";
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
import { importTeamPrompt, publishToTeamFromPalette, teamStep, useCurrentTeam, withdrawFromTeamFromPalette } from "./teamFlows";

export type ViewName =
  | "palette"
  | "use-prompt"
  | "editor"
  | "snippets"
  | "settings"
  | "community"
  | "use-community-prompt"
  | "execute"
  | "execution-history"
  | "team-library"
  | "team-settings";

// How long the controller keeps a message before clearing it (a confirmation's toast fades after
// 0.8 s). A failure's toast stays at least 4 s and while the pointer is on it, and clears itself.
export const MESSAGE_MS = { confirmation: 1500, notice: 2000 } as const;
export const HIDE_AFTER_COPY_MS = 600;
export const CAPTURE_SWITCH_MS = 10;

function readPreference(key: string): string | null {
  const value = readStored(key);
  return value === "" ? null : value;
}

const sleep = (ms: number) => new Promise<void>((resolve) => window.setTimeout(resolve, ms));

/**
 * Subscribes to the shell's "open-new-prompt" (a quick capture) for the component's life. The handler
 * gets the clipboard text, and the delay after which the view should switch (10 ms after a read, at
 * once when the read failed).
 */
export function useOpenNewPrompt(handler: (text: string, switchAfterMs: number) => void): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  useEffect(() => {
    console.log("Setting up open-new-prompt listener");
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    listen("open-new-prompt", async (event) => {
      console.log("open-new-prompt event received!", event);
      try {
        const text = await readFromClipboard();
        console.log("Clipboard read:", `${text.length} characters`);
        handlerRef.current(text, CAPTURE_SWITCH_MS);
      } catch (error) {
        console.error("Failed to read clipboard:", error);
        handlerRef.current("", 0);
      }
    })
      .then((stop) => {
        if (gone) void stop().catch(() => undefined);
        else unlisten = stop;
      })
      .catch((error: unknown) => console.error("Failed to listen for open-new-prompt:", error));
    return () => {
      gone = true;
      if (unlisten) void unlisten().catch(() => undefined);
    };
  }, []);
}

/** What the person sees when pulled snippets were kept under new names. */
function renamedText(renames: readonly SnippetRename[]): string {
  const each = renames.map((r) => `@{${r.from}} as @{${r.to}}`).join(", ");
  return `Another device's ${renames.length === 1 ? "snippet" : "snippets"} saved here under a new name: ${each}`;
}

/** Another account's first sync on this device: add this device's records to its library, or keep them here. */
function AccountQuestionDialog() {
  const { accountQuestion, answerAccountQuestion } = useSync();
  if (!accountQuestion) return null;
  return (
    <ConfirmDialog
      title={translate("sync.account.title")}
      message={accountQuestionText(accountQuestion.prompts.length, accountQuestion.snippets.length, accountQuestion.maskedEmail)}
      confirmLabel={translate("sync.account.add")}
      cancelLabel={translate("sync.account.keep")}
      onConfirm={() => answerAccountQuestion(true)}
      onCancel={() => answerAccountQuestion(false)}
    />
  );
}

export function App() {
  const promptStore = usePromptStore();
  const snippetStore = useSnippetStore();
  const { isAuthenticated, user } = useCommunityAuth();
  const { appVersion, updateAvailable, updateRequired } = useAppUpdate();

  const [view, setView] = useState<ViewName>("palette");
  const [selectedPrompt, setSelectedPrompt] = useState<Prompt | null>(null);
  const [searchQuery, setSearchQuery] = useState("");
  const [sortOption, setSortOption] = useState(() => readPreference("sortOption") ?? "favorites");
  const [categoryFilter, setCategoryFilter] = useState<string | null>(() => readPreference("categoryFilter"));
  // Each message has its own id: a new one is a new toast with its whole time, and a clear scheduled
  // for an earlier message never removes a later one.
  const [toast, setToast] = useState<{ id: number; text: string; kind: MessageKind } | null>(null);
  const [promptToDelete, setPromptToDelete] = useState<Prompt | null>(null);
  const [whatsNewShown, setWhatsNewShown] = useState(false);
  // First run: no non-empty "hasSeenOnboarding" (any other text, "false" included, counts as seen).
  const [onboardingShown, setOnboardingShown] = useState(() => readPreference("hasSeenOnboarding") === null);
  const [signInShown, setSignInShown] = useState(false);
  const [communityPrompt, setCommunityPrompt] = useState<CommunityPromptDetails | null>(null);
  const [userVote, setUserVote] = useState(0);
  // A prompt whose community publication waits for a sign-in, started wherever.
  const waitingForSignIn = useRef<Prompt | null>(null);
  const [exportShown, setExportShown] = useState(false);
  // The team the team settings show.
  const [teamToManage, setTeamToManage] = useState<Team | null>(null);
  // Text captured from the clipboard for a new prompt; the editor view takes it when it opens.
  const [initialContent, setInitialContent] = useState("");
  // The prompt of the execute view; kept once set.
  const [promptToExecute, setPromptToExecute] = useState<Prompt | null>(null);
  // The next editor opens with the improvement instruction shown; only the way back to the palette clears it.
  const [startWithEnhance, setStartWithEnhance] = useState(false);
  // Raised on every language change: the whole page renders again and looks its texts up anew.
  const [, setRenderCounter] = useState(0);
  const languageChanged = useCallback(() => setRenderCounter((count) => count + 1), []);

  const timers = useRef(new Set<number>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((id) => window.clearTimeout(id));
  }, []);
  const lastToastId = useRef(0);
  const clearToast = useCallback((id?: number) => setToast((current) => (id === undefined || current?.id === id ? null : current)), []);
  /** Shows a message; confirmations and notices are cleared after their time, a failure's toast clears itself. */
  const show = useCallback(
    (text: string, kind: MessageKind) => {
      const id = ++lastToastId.current;
      setToast({ id, text, kind });
      if (kind === "failure") return;
      const timer = window.setTimeout(() => {
        timers.current.delete(timer);
        clearToast(id);
      }, MESSAGE_MS[kind]);
      timers.current.add(timer);
    },
    [clearToast],
  );

  const userId = user?.id ?? null;
  // The team the editor and the palette publish to (the first of the user's teams).
  const { team: selectedTeam, reload: reloadTeams } = useCurrentTeam(isAuthenticated, userId);

  const { mergeSyncedSnippets } = snippetStore;
  const mergeSnippets = useCallback(
    async (incoming: Snippet[]) => {
      const renames = await mergeSyncedSnippets(incoming);
      // A warning to read, not a passing confirmation: it stays as long as a failure.
      if (renames.length > 0) show(renamedText(renames), "failure");
    },
    [mergeSyncedSnippets, show],
  );
  useSyncTriggers({
    prompts: promptStore.prompts,
    snippets: snippetStore.snippets,
    userId,
    ready: !promptStore.loading && !snippetStore.loading,
    mergePrompts: promptStore.mergeSyncedPrompts,
    mergeSnippets,
  });

  // An onboarding completed before the version was read stores it once it is known, so that a first
  // run never shows what's new.
  const versionKnown = isVersionRead(appVersion);
  const onboardedWithoutVersion = useRef(false);
  useEffect(() => {
    if (onboardedWithoutVersion.current && versionKnown) {
      onboardedWithoutVersion.current = false;
      markWhatsNewSeen(appVersion);
    } else if (shouldShowWhatsNew(appVersion)) setWhatsNewShown(true);
  }, [appVersion, versionKnown]);

  useOpenNewPrompt((text, switchAfterMs) => {
    setSelectedPrompt(null);
    setInitialContent(text);
    if (switchAfterMs > 0) window.setTimeout(() => setView("editor"), switchAfterMs);
    else setView("editor");
  });

  const { prompts, categories } = promptStore;
  // Flows that finish after an await look prompts up in the list of that moment.
  const latestPrompts = useRef(prompts);
  latestPrompts.current = prompts;
  const paletteList = usePaletteList({ prompts, searchQuery, categoryFilter, sortOption });

  // The save flow runs one at a time: a press while one runs is ignored, so a double click cannot create
  // two prompts. A new prompt's id is kept once its create succeeded, so that a retry from the same
  // editor after a later step failed updates that prompt instead of creating another.
  const saveRunning = useRef(false);
  const createdPrompt = useRef<{ editorKey: string; id: string } | null>(null);
  // A fresh editor per prompt id, and for a new prompt per first 20 characters of the captured text.
  const editorKey = selectedPrompt ? selectedPrompt.id : `new-${initialContent.slice(0, 20)}`;
  const editorKeyRef = useRef(editorKey);
  editorKeyRef.current = editorKey;

  const backToPalette = useCallback(() => {
    setView("palette");
    setSelectedPrompt(null);
    setInitialContent("");
    setStartWithEnhance(false);
    createdPrompt.current = null;
  }, []);

  // The way out of a view or overlay that failed to render: everything closed, the palette drawn anew.
  const [faultRetries, setFaultRetries] = useState(0);
  const leaveFault = useCallback(() => {
    setOnboardingShown(false);
    setWhatsNewShown(false);
    setExportShown(false);
    setSignInShown(false);
    setPromptToDelete(null);
    backToPalette();
    setFaultRetries((count) => count + 1);
  }, [backToPalette]);

  // A prompt that leaves the library (deleted from a dialog over its view, say) takes its use view or
  // editor with it.
  useEffect(() => {
    const open = view === "use-prompt" || view === "editor";
    if (open && selectedPrompt && !prompts.some((prompt) => prompt.id === selectedPrompt.id)) backToPalette();
  }, [view, selectedPrompt, prompts, backToPalette]);

  // The save flow's publication steps, in order: the team copy's, then the community's.
  const publicationSteps = useMemo<readonly PublicationStep[]>(
    () => [teamStep(selectedTeam, reloadTeams), communityStep],
    [selectedTeam, reloadTeams],
  );

  const savePrompt = useCallback(
    (draft: PromptDraft, choices: PublishChoices) => {
      if (saveRunning.current) return;
      saveRunning.current = true;
      const key = editorKeyRef.current;
      void (async () => {
        try {
          const { title, content, tags, category, optionalBlocks } = draft;
          const fields = { title, content, tags, category, optionalBlocks };
          const created = createdPrompt.current?.editorKey === key ? createdPrompt.current.id : null;
          const targetId = draft.id ?? created;
          let savedId = targetId;
          if (savedId) await promptStore.updatePrompt(savedId, fields);
          else createdPrompt.current = { editorKey: key, id: (savedId = (await promptStore.createPrompt(fields)).id) };
          const links = await runPublicationSteps(draft, choices, publicationSteps, show);
          await promptStore.updatePrompt(savedId, links, true);
          await promptStore.refresh();
          createdPrompt.current = null;
          setView("palette");
          setSelectedPrompt(null);
        } catch (error) {
          window.alert(`Erro ao salvar: ${String(error)}`);
        } finally {
          saveRunning.current = false;
        }
      })();
    },
    [promptStore, show, publicationSteps],
  );

  const copyFailed = useCallback(() => show("Copy failed", "failure"), [show]);

  const copy = useCallback(
    async (text: string) => {
      if (!(await writeClipboardText(text))) {
        copyFailed();
        return false;
      }
      if (selectedPrompt) {
        await promptStore.incrementUsage(selectedPrompt.id);
        show("Copied!", "confirmation");
      }
      return true;
    },
    [selectedPrompt, promptStore, show, copyFailed],
  );

  const copyAndClose = useCallback(
    async (text: string) => {
      if (!(await writeClipboardText(text))) {
        copyFailed();
        return false;
      }
      if (!selectedPrompt) return false;
      await promptStore.incrementUsage(selectedPrompt.id);
      show("Copied!", "confirmation");
      await sleep(HIDE_AFTER_COPY_MS);
      await invoke("window.hide").catch(() => undefined);
      setView("palette");
      setSelectedPrompt(null);
      clearToast();
      return true;
    },
    [selectedPrompt, promptStore, copyFailed, show, clearToast],
  );

  // A community prompt is copied without use counting; copy-and-close goes back to the community list.
  const copyCommunity = useCallback(
    async (text: string) => {
      if (!(await writeClipboardText(text))) {
        copyFailed();
        return false;
      }
      show("Copied!", "confirmation");
      return true;
    },
    [show, copyFailed],
  );

  const copyCommunityAndClose = useCallback(
    async (text: string) => {
      if (!(await writeClipboardText(text))) {
        copyFailed();
        return false;
      }
      show("Copied!", "confirmation");
      await sleep(HIDE_AFTER_COPY_MS);
      await invoke("window.hide").catch(() => undefined);
      setView("community");
      setCommunityPrompt(null);
      clearToast();
      return true;
    },
    [copyFailed, show, clearToast],
  );

  const publishDeps = useMemo(
    () => ({ show, updatePrompt: promptStore.updatePrompt, stored: getPrompt, teamGone: reloadTeams }),
    [show, promptStore.updatePrompt, reloadTeams],
  );

  // One publication or withdrawal per prompt at a time: a second press meanwhile is ignored.
  const publishing = useRef(new Set<string>());
  const oncePerPrompt = useCallback((prompt: Prompt, flow: () => Promise<void>) => {
    if (publishing.current.has(prompt.id)) return;
    publishing.current.add(prompt.id);
    void flow().finally(() => publishing.current.delete(prompt.id));
  }, []);

  const publishToCommunity = useCallback(
    (prompt: Prompt) =>
      oncePerPrompt(prompt, () =>
        publishFromPalette(prompt, {
          ...publishDeps,
          signedIn: isAuthenticated,
          waitForSignIn: (waiting) => {
            waitingForSignIn.current = waiting;
            setSignInShown(true);
          },
        }),
      ),
    [oncePerPrompt, publishDeps, isAuthenticated],
  );

  const unpublishFromCommunity = useCallback(
    (prompt: Prompt) => oncePerPrompt(prompt, () => withdrawFromPalette(prompt, publishDeps)),
    [oncePerPrompt, publishDeps],
  );

  const promptUnpublished = useCallback(
    (communityId: string) => {
      unlinkUnpublished(latestPrompts.current, communityId, promptStore.updatePrompt).catch(() => undefined); // the store logs it
    },
    [promptStore.updatePrompt],
  );

  const importFromCommunity = useCallback(
    (details: CommunityPromptDetails) =>
      importCommunityPrompt(details, { show, createPrompt: promptStore.createPrompt, refresh: promptStore.refresh }),
    [show, promptStore.createPrompt, promptStore.refresh],
  );

  // The fill view shows the vote the service answers: the same arrow again withdraws it.
  const voteOnCommunityPrompt = useCallback(
    async (value: Vote) => {
      const shown = communityPrompt;
      if (!shown) return;
      try {
        const { score, upvotes, downvotes, currentVote } = await votePrompt(shown.id, value);
        forgetPrompt(shown.id);
        setUserVote(currentVote ?? 0);
        setCommunityPrompt((current) => (current?.id === shown.id ? { ...current, score, upvotes, downvotes } : current));
      } catch (error) {
        console.error("Vote failed:", error);
      }
    },
    [communityPrompt],
  );

  const duplicate = useCallback(
    (prompt: Prompt) => {
      promptStore
        .createPrompt({
          title: `${prompt.title} (Copy)`,
          content: prompt.content,
          tags: prompt.tags,
          category: prompt.category,
          optionalBlocks: prompt.optionalBlocks,
        })
        .then(() => show("Prompt duplicated!", "confirmation"))
        .catch(() => undefined); // the store logs it
    },
    [promptStore, show],
  );

  const confirmDelete = useCallback(async () => {
    if (!promptToDelete) return;
    try {
      await promptStore.deletePrompt(promptToDelete.id);
      setPromptToDelete(null);
    } catch {
      // The store logs it; the confirmation stays open.
    }
  }, [promptToDelete, promptStore]);

  const togglePin = useCallback(
    (prompt: Prompt) => {
      promptStore.togglePin(prompt.id).catch(() => undefined); // the store logs it
    },
    [promptStore],
  );

  // One backup flow at a time: a second Import or Export while one runs is ignored.
  const backupRunning = useRef(false);
  const runBackup = useCallback((flow: () => Promise<void>) => {
    if (backupRunning.current) return;
    backupRunning.current = true;
    void flow().finally(() => {
      backupRunning.current = false;
    });
  }, []);

  const exportPrompts = useCallback(
    (category: string | null) => {
      setExportShown(false);
      runBackup(async () => {
        try {
          const outcome = await exportBackup(category);
          if (outcome === "written") show(category ? `Exported ${category}!` : "Exported all prompts!", "confirmation");
          else if (outcome === "empty") show(translate("toast.nothingToExport"), "failure");
        } catch (error) {
          show(`Export failed: ${errorText(error)}`, "failure");
        }
      });
    },
    [runBackup, show],
  );

  const importPrompts = useCallback(() => {
    runBackup(async () => {
      try {
        const result = await importBackup();
        if (!result) return;
        // The loading screen replaces everything while the lists reload, so the message follows it.
        await Promise.all([promptStore.refresh(), snippetStore.refresh()]);
        show(`Imported ${result.imported} prompts`, "confirmation");
      } catch (error) {
        show(`Import failed: ${errorText(error)}`, "failure");
      }
    });
  }, [runBackup, show, promptStore, snippetStore]);

  const publishToTeam = useCallback(
    (prompt: Prompt) => {
      const team = selectedTeam;
      if (team) oncePerPrompt(prompt, () => publishToTeamFromPalette(prompt, team, publishDeps));
    },
    [selectedTeam, oncePerPrompt, publishDeps],
  );
  const unpublishFromTeam = useCallback(
    (prompt: Prompt) => oncePerPrompt(prompt, () => withdrawFromTeamFromPalette(prompt, publishDeps)),
    [oncePerPrompt, publishDeps],
  );
  const importFromTeam = useCallback(
    (prompt: Prompt) => void importTeamPrompt(prompt, { show, createPrompt: promptStore.createPrompt, refresh: promptStore.refresh }),
    [show, promptStore.createPrompt, promptStore.refresh],
  );

  const changeSort = useCallback((sort: string) => {
    setSortOption(sort);
    writeStored("sortOption", sort);
  }, []);

  const changeCategoryFilter = useCallback((category: string | null) => {
    setCategoryFilter(category);
    writeStored("categoryFilter", category);
  }, []);

  const showLogin = useCallback(() => setSignInShown(true), []);
  const closeSignIn = useCallback(() => setSignInShown(false), []);
  const signedIn = useCallback(() => {
    setSignInShown(false);
    const waiting = waitingForSignIn.current;
    waitingForSignIn.current = null;
    // The waiting prompt as it is now: edited, published or deleted since it was asked for.
    void publishAfterSignIn(waiting?.id, publishDeps).then((published) => {
      if (!published) show("Signed in!", "notice");
    });
  }, [publishDeps, show]);

  const closeWhatsNew = useCallback(() => {
    markWhatsNewSeen(appVersion);
    setWhatsNewShown(false);
  }, [appVersion]);

  const completeOnboarding = useCallback(() => {
    writeStored("hasSeenOnboarding", "true");
    if (versionKnown) markWhatsNewSeen(appVersion);
    else onboardedWithoutVersion.current = true;
    setOnboardingShown(false);
  }, [appVersion, versionKnown]);

  // Skips what the library already held when the install began (same title and category), pins the
  // pack's first prompt by the id it was created with, and reloads the list once at the end: a reload
  // swaps the overlay for the loading screen, so one in the middle would lose the preview that a
  // failure must return to. The reload is not awaited: the overlay completes before it ends, so the
  // overlay cannot come back over the reloaded palette.
  const installStarterPack = useCallback(
    async (pack: StarterPack) => {
      const category = starterCategory(pack);
      const existing = promptStore.prompts;
      let created = 0;
      for (const starter of pack.prompts) {
        if (existing.some((prompt) => prompt.title === starter.title && prompt.category === category)) continue;
        const prompt = await promptStore.createPrompt({
          title: starter.title,
          content: starter.content,
          tags: [...starter.tags],
          category,
          optionalBlocks: starter.optionalBlocks.map((block) => ({ ...block })),
        });
        if (starter.isPinned && !prompt.isPinned) await promptStore.togglePin(prompt.id);
        created += 1;
      }
      if (created > 0) {
        void promptStore.refresh();
        show(`Imported ${created} prompts!`, "notice");
      }
      return created;
    },
    [promptStore, show],
  );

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

  let content: ReactNode = null;
  if (view === "palette") {
    content = (
      <PaletteView
        prompts={paletteList}
        categories={categories}
        searchQuery={searchQuery}
        sortOption={sortOption}
        categoryFilter={categoryFilter}
        onSearchChange={setSearchQuery}
        onSortChange={changeSort}
        onCategoryFilterChange={changeCategoryFilter}
        onSelectPrompt={(prompt) => {
          setSelectedPrompt(prompt);
          setView("use-prompt");
        }}
        onTogglePin={togglePin}
        onDeletePrompt={setPromptToDelete}
        onDuplicatePrompt={duplicate}
        onNewPrompt={() => {
          setSelectedPrompt(null);
          setInitialContent("");
          setView("editor");
        }}
        onEditPrompt={(prompt) => {
          setSelectedPrompt(prompt);
          setView("editor");
        }}
        onEnhancePrompt={(prompt) => {
          setSelectedPrompt(prompt);
          setStartWithEnhance(true);
          setView("editor");
        }}
        onSnippets={() => setView("snippets")}
        onCommunity={() => setView("community")}
        onPublishToCommunity={publishToCommunity}
        onUnpublishFromCommunity={unpublishFromCommunity}
        onTeamLibrary={() => setView("team-library")}
        onPublishToTeam={selectedTeam ? publishToTeam : undefined}
        onUnpublishFromTeam={selectedTeam ? unpublishFromTeam : undefined}
        showTeamOption={selectedTeam !== null}
        hasUpdate={updateAvailable && !updateRequired}
        onSettings={() => setView("settings")}
        onShowTutorial={() => setOnboardingShown(true)}
        onImport={importPrompts}
        onExport={() => setExportShown(true)}
      />
    );
  } else if (view === "use-prompt" && selectedPrompt) {
    content = (
      <UsePromptView
        prompt={selectedPrompt}
        snippetMap={snippetStore.snippetMap}
        onCopy={copy}
        onCopyAndClose={copyAndClose}
        onBack={backToPalette}
        onExecute={() => {
          setPromptToExecute(selectedPrompt);
          setView("execute");
        }}
        onEnhance={() => {
          setStartWithEnhance(true);
          setView("editor");
        }}
      />
    );
  } else if (view === "editor") {
    content = (
      <PromptEditor
        key={editorKey}
        prompt={selectedPrompt ?? undefined}
        categories={categories}
        initialContent={initialContent}
        startWithEnhance={startWithEnhance}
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
  } else if (view === "snippets") {
    content = (
      <SnippetsManager
        snippets={snippetStore.snippets}
        onBack={backToPalette}
        onCreateSnippet={snippetStore.createSnippet}
        onUpdateSnippet={snippetStore.updateSnippet}
        onDeleteSnippet={snippetStore.deleteSnippet}
      />
    );
  } else if (view === "settings") {
    content = (
      <SettingsView
        onClose={backToPalette}
        onLanguageChange={languageChanged}
        onShowLogin={showLogin}
        onShowExecutionHistory={() => setView("execution-history")}
        renderApiKeys={() => <ApiKeySettings />}
        onTeamLibrary={() => setView("team-library")}
      />
    );
  } else if (view === "execute" && promptToExecute) {
    content = (
      <ExecuteView prompt={promptToExecute} onClose={() => setView("use-prompt")} onShowSettings={() => setView("settings")} />
    );
  } else if (view === "execution-history") {
    content = <ExecutionHistoryView onClose={() => setView("settings")} />;
  } else if (view === "community") {
    content = (
      <CommunityView
        onBack={backToPalette}
        onImport={importFromCommunity}
        onShowLoginModal={showLogin}
        onSelectPrompt={(details) => {
          setCommunityPrompt(details);
          setUserVote(0);
          setView("use-community-prompt");
        }}
        onPromptUnpublished={promptUnpublished}
      />
    );
  } else if (view === "use-community-prompt" && communityPrompt) {
    content = (
      <UsePromptView
        prompt={communityPrompt}
        isCommunityPrompt
        onCopy={copyCommunity}
        onCopyAndClose={copyCommunityAndClose}
        onBack={() => {
          setView("community");
          setCommunityPrompt(null);
        }}
        onImport={() => void importFromCommunity(communityPrompt)}
        onVote={(value) => void voteOnCommunityPrompt(value)}
        userVote={userVote}
        isAuthenticated={isAuthenticated}
        onShowLogin={showLogin}
      />
    );
  } else if (view === "team-library") {
    content = (
      <TeamLibraryView
        onBack={() => {
          setView("palette");
          setTeamToManage(null);
          reloadTeams();
        }}
        onImport={importFromTeam}
        onManageTeam={(team) => {
          setTeamToManage(team);
          setView("team-settings");
        }}
        onShowLoginModal={showLogin}
      />
    );
  } else if (view === "team-settings") {
    content = (
      <TeamSettingsView
        team={teamToManage}
        onBack={() => {
          setView("team-library");
          setTeamToManage(null);
        }}
        onTeamCreated={(team) => {
          setTeamToManage(team);
          reloadTeams();
        }}
      />
    );
  }

  return (
    <div className="app">
      <TitleBar sync={<SyncIndicator compact />} />
      <ViewErrorBoundary resetKey={`${view}:${faultRetries}`} onBack={leaveFault}>
        <Suspense fallback={null}>{content}</Suspense>
        {toast !== null && (
          <Toast key={toast.id} message={toast.text} failure={toast.kind === "failure"} onClose={() => clearToast(toast.id)} />
        )}
        {onboardingShown && (
          <Suspense fallback={null}>
            <Onboarding onComplete={completeOnboarding} onImportPrompts={installStarterPack} onLanguageChange={languageChanged} />
          </Suspense>
        )}
        {whatsNewShown && !onboardingShown && <WhatsNewModal version={appVersion} onClose={closeWhatsNew} />}
        {exportShown && (
          <Suspense fallback={null}>
            <ExportModal prompts={prompts} categories={categories} onExport={exportPrompts} onClose={() => setExportShown(false)} />
          </Suspense>
        )}
        {signInShown && (
          <Suspense fallback={null}>
            <SignInModal onClose={closeSignIn} onSuccess={signedIn} reason="community" />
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
