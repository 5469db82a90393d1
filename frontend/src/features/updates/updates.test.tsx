import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../lib/i18n";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { AppConfigProvider } from "../../lib/remote/AppConfig";
import { DEFAULT_FLAGS } from "../../lib/remote/appConfig";
import { useAppUpdate, type AppUpdateValue } from "../../lib/remote/appUpdate";
import { ok, SERVICE_SETTINGS_ANSWER, stubService, TEST_UPDATE_URL } from "../../lib/remote/service.testutil";
import { flush, installFakeShell, resetPage } from "../../lib/view.testutil";
import { UpdateProvider } from "./UpdateProvider";

const cleanups: Array<() => void> = [];
afterEach(() => {
  cleanups.splice(0).forEach((cleanup) => cleanup());
  setLanguage("en");
  resetPage();
});

const served = (fields: Record<string, unknown>) => ({
  minAppVersion: "0.0.0",
  latestVersion: "0.0.0",
  updateUrl: "https://quillora.test/get",
  releaseNotesUrl: null,
  flags: DEFAULT_FLAGS,
  assets: { updateIllustration: null },
  ...fields,
});

/** Renders the providers around a probe that stands for the view below and listens to the window's keys. */
async function start(config: Record<string, unknown>, version: string | null = "0.6.0", refuseOpener = false) {
  const shell = installFakeShell({ ...SERVICE_SETTINGS_ANSWER, ...(version ? { "app.version": JSON.stringify(version) } : {}) });
  const post = window.__quillora_ipc!.post;
  window.__quillora_ipc!.post = async (text: string) => {
    const cmd = (JSON.parse(text) as { cmd: string }).cmd;
    if (cmd === "app.version" && version === null) throw new Error("Command app.version is not available");
    if (cmd === "opener.open_url" && refuseOpener) {
      await post(text);
      throw new Error("Not allowed to open URL");
    }
    return post(text);
  };
  stubService({ "GET /app-config": ok(served(config)) });
  const update = { current: null as unknown as AppUpdateValue };
  const viewKeys = vi.fn<(event: KeyboardEvent) => void>();
  function Probe() {
    update.current = useAppUpdate();
    useKeyLayer("view", viewKeys);
    return <main>app</main>;
  }
  const view = render(
    <AppConfigProvider>
      <UpdateProvider>
        <Probe />
      </UpdateProvider>
    </AppConfigProvider>,
  );
  await flush();
  await flush();
  const opened = () => shell.requests.filter((r) => r.cmd === "opener.open_url").map((r) => r.args.url);
  return { update, view, opened, viewKeys };
}

const modal = () => document.querySelector(".update-modal");
const banner = () => document.querySelector(".update-banner.update-banner-required");

describe("update check", () => {
  it.each<[string, Record<string, unknown>, string | null, { modal: boolean; banner: boolean; required: boolean; available: boolean }]>([
    ["0.6.0 below the latest 0.6.1", { minAppVersion: "0.6.0", latestVersion: "0.6.1" }, "0.6.0", { modal: true, banner: false, required: false, available: true }],
    ["0.5.9 below the lowest 0.6.0", { minAppVersion: "0.6.0", latestVersion: "0.6.1" }, "0.5.9", { modal: false, banner: true, required: true, available: true }],
    ["checks switched off", { minAppVersion: "9.0.0", latestVersion: "9.0.0", flags: { ...DEFAULT_FLAGS, updatesEnabled: false } }, "0.5.9", { modal: false, banner: false, required: false, available: false }],
    ["a flags object without updatesEnabled", { latestVersion: "9.0.0", flags: { communityVotingEnabled: true } }, "0.6.0", { modal: false, banner: false, required: false, available: false }],
    ["the built-in versions", {}, "0.6.0", { modal: false, banner: false, required: false, available: false }],
    ["empty versions", { minAppVersion: "", latestVersion: "" }, "0.6.0", { modal: false, banner: false, required: false, available: false }],
    ["an unreadable version (0.5.0) below 0.6.0", { minAppVersion: "0.6.0" }, null, { modal: false, banner: true, required: true, available: true }],
  ])("%s", async (_case, config, version, expected) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { update } = await start(config, version);
    expect({ modal: !!modal(), banner: !!banner(), required: update.current.updateRequired, available: update.current.updateAvailable }).toEqual(expected);
    expect(update.current.isChecking).toBe(false);
  });

  it("logs an unreadable version and reports 0.5.0", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { update } = await start({}, null);
    expect(update.current.appVersion).toBe("0.5.0");
    expect(logged).toHaveBeenCalledWith("Failed to get app version:", expect.anything());
  });

  it("gives the starting values without a provider", () => {
    let value: AppUpdateValue | null = null;
    function Probe() {
      value = useAppUpdate();
      return null;
    }
    render(<Probe />);
    expect(value).toEqual({ appVersion: "0.0.0", updateRequired: false, updateAvailable: false, isChecking: true });
  });
});

describe("update dialog", () => {
  it("shows its texts, the https illustration and release notes, and draws before the application", async () => {
    const { view } = await start({
      latestVersion: "0.6.1",
      releaseNotesUrl: "https://quillora.test/notes",
      assets: { updateIllustration: "https://quillora.test/u.png" },
    });
    expect(modal()!.querySelector("h3")!.textContent).toBe("Update Available");
    expect(screen.getByText("A new version is available.")).toBeTruthy();
    expect(screen.getByAltText("Update").getAttribute("src")).toBe("https://quillora.test/u.png");
    const notes = screen.getByText("View release notes");
    expect([notes.getAttribute("href"), notes.getAttribute("target"), notes.getAttribute("rel")]).toEqual([
      "https://quillora.test/notes",
      "_blank",
      "noopener noreferrer",
    ]);
    expect(view.container.firstElementChild!.contains(modal())).toBe(true);
    expect(view.container.lastElementChild!.tagName).toBe("MAIN");
  });

  it("leaves out an illustration that cannot load", async () => {
    await start({ latestVersion: "0.6.1", assets: { updateIllustration: "https://quillora.test/missing.png" } });
    fireEvent.error(screen.getByAltText("Update"));
    expect(screen.queryByAltText("Update")).toBeNull();
    expect(modal()!.querySelector("h3")!.textContent).toBe("Update Available");
  });

  it("'Update Now' opens the download page and stays; 'Later' dismisses it for the page's life", async () => {
    const { update, opened } = await start({ latestVersion: "0.6.1" });
    fireEvent.click(screen.getByText("Update Now"));
    await flush();
    expect(opened()).toEqual(["https://quillora.test/get"]);
    expect(modal()).not.toBeNull();
    fireEvent.click(screen.getByText("Later"));
    expect(modal()).toBeNull();
    expect(update.current.updateAvailable).toBe(true);
  });

  it.each([
    ["a click on the overlay", () => fireEvent.click(document.querySelector(".modal-overlay")!)],
    ["Escape", () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
  ])("%s dismisses it, and the view below sees no key", async (_case, dismiss) => {
    const { viewKeys } = await start({ latestVersion: "0.6.1" });
    expect(document.activeElement).toBe(modal());
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    dismiss();
    expect(modal()).toBeNull();
    expect(viewKeys).not.toHaveBeenCalled();
  });

  it("a click inside does not dismiss it, and still reaches the shell's handling of links", async () => {
    await start({ latestVersion: "0.6.1", releaseNotesUrl: "https://quillora.test/notes" });
    const seen = vi.fn((event: MouseEvent) => event.preventDefault());
    window.addEventListener("click", seen);
    cleanups.push(() => window.removeEventListener("click", seen));
    fireEvent.click(screen.getByText("A new version is available."));
    fireEvent.click(screen.getByText("View release notes"));
    expect(modal()).not.toBeNull();
    expect(seen).toHaveBeenCalledTimes(2);
  });

  it("speaks the current language", async () => {
    setLanguage("pt-BR");
    await start({ latestVersion: "0.6.1" });
    expect(["Atualização Disponível", "Uma nova versão está disponível.", "Atualizar Agora", "Depois"].map((t) => !!screen.queryByText(t))).toEqual([
      true,
      true,
      true,
      true,
    ]);
  });
});

describe("download page", () => {
  it("the banner's 'Update Now' opens the shell's download page when the configuration has none", async () => {
    const { opened } = await start({ minAppVersion: "0.7.0", updateUrl: "" });
    expect(banner()!.textContent).toContain("Update required to use all features");
    fireEvent.click(screen.getByText("Update Now"));
    await flush();
    expect(opened()).toEqual([TEST_UPDATE_URL]);
  });

  it("an address the opener refuses is logged and handed to a new window, which the shell never opens", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await start({ latestVersion: "0.6.1", updateUrl: "https://elsewhere.test/x" }, "0.6.0", true);
    await act(async () => fireEvent.click(screen.getByText("Update Now")));
    await flush();
    expect(logged).toHaveBeenCalledWith("Failed to open URL:", expect.anything());
    expect(open).toHaveBeenCalledWith("https://elsewhere.test/x", "_blank");
  });
});
