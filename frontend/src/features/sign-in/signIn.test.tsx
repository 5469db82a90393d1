import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { useKeyLayer } from "../../lib/layers/keyLayers";
import { AUTH_STORAGE_KEYS } from "../../lib/remote/authStorage";
import { CommunityAuthProvider } from "../../lib/remote/CommunityAuth";
import { deferred, fail, ok, SERVICE_SETTINGS_ANSWER, stubService, type Reply, type StubbedService } from "../../lib/remote/service.testutil";
import { flush, installFakeShell, resetPage } from "../../lib/view.testutil";
import { SignInModal } from "./SignInModal";

const USER = { id: "u1", displayName: null, maskedEmail: "a***@example.com" };

beforeEach(() => {
  installFakeShell(SERVICE_SETTINGS_ANSWER);
});
afterEach(resetPage);

interface Opened {
  service: StubbedService;
  onClose: Mock<() => void>;
  onSuccess: Mock<() => void>;
  viewKeys: Mock<(event: KeyboardEvent) => void>;
}

/** The modal in its provider, shown until its `onClose`, over a view that listens to the window's keys. */
async function open(routes: Parameters<typeof stubService>[0] = {}): Promise<Opened> {
  const service = stubService({
    "POST /auth/request-code": ok(),
    "POST /auth/verify-code": ok({ accessToken: "tok", user: USER }),
    ...routes,
  });
  const onClose = vi.fn<() => void>();
  const onSuccess = vi.fn<() => void>();
  const viewKeys = vi.fn<(event: KeyboardEvent) => void>();
  function Host() {
    const [shown, setShown] = useState(true);
    useKeyLayer("view", viewKeys);
    return shown ? (
      <SignInModal
        onClose={() => {
          onClose();
          setShown(false);
        }}
        onSuccess={onSuccess}
      />
    ) : null;
  }
  render(
    <CommunityAuthProvider>
      <Host />
    </CommunityAuthProvider>,
  );
  await flush();
  return { service, onClose, onSuccess, viewKeys };
}

const emailField = () => screen.getByLabelText("Email") as HTMLInputElement;
const codeField = () => screen.getByLabelText("Code") as HTMLInputElement;
const errorLine = () => document.querySelector(".login-error")?.textContent ?? null;
const heading = () => document.querySelector(".login-modal h2")?.textContent;

async function sendAddress(address: string) {
  fireEvent.change(emailField(), { target: { value: address } });
  fireEvent.submit(emailField().form!);
  await flush();
}

async function toCodeStep(address = "ana@example.com"): Promise<void> {
  await sendAddress(address);
  expect(heading()).toBe("Enter your code");
}

describe("address step", () => {
  it("opens on the address with its texts, the field focused", async () => {
    await open();
    expect(heading()).toBe("Sign in to Community");
    expect(screen.getByText("Sign in to vote, publish prompts, and track your contributions.")).toBeTruthy();
    expect(screen.getByText("We'll send you a 6-digit code to sign in. No password needed.")).toBeTruthy();
    expect(document.activeElement).toBe(emailField());
    expect(emailField().type).toBe("email");
  });

  it.each([
    ["", "Please enter your email"],
    ["   ", "Please enter your email"],
    ["ana", "Please enter a valid email"],
    ["ana@example", "Please enter a valid email"],
    ["an a@example.com", "Please enter a valid email"],
  ])("refuses %j with %s and sends nothing", async (address, message) => {
    const { service } = await open();
    await sendAddress(address);
    expect(errorLine()).toBe(message);
    expect(service.calls).toEqual([]);
  });

  it("sends the address trimmed and lower-cased and shows it as typed", async () => {
    const { service } = await open();
    await toCodeStep("  Ana@Example.COM ");
    expect(service.calls[0].body).toEqual({ email: "ana@example.com" });
    // The field itself drops the blanks around an address; the capitals stay as typed.
    expect(document.querySelector(".login-header strong")!.textContent).toBe("Ana@Example.COM");
    expect(document.activeElement).toBe(codeField());
  });

  it("shows the service's refusal of a 300-character address in the error step; Try Again keeps the address", async () => {
    const long = `${"a".repeat(288)}@example.com`;
    const { service } = await open({ "POST /auth/request-code": fail(422, "email is too long") });
    await sendAddress(long);
    expect(service.calls[0].body).toEqual({ email: long });
    expect(heading()).toBe("Something went wrong");
    expect(screen.getByText("email is too long")).toBeTruthy();
    fireEvent.click(screen.getByText("Try Again"));
    expect([heading(), emailField().value, errorLine()]).toEqual(["Sign in to Community", long, null]);
  });

  it.each<[string, Reply, string]>([
    ["no network", "network", "Network error. Check your connection."],
    ["too many requests", fail(429, "Too many codes; try again later"), "Too many codes; try again later"],
  ])("a code request failing with %s shows its message", async (_case, reply, message) => {
    await open({ "POST /auth/request-code": reply });
    await sendAddress("ana@example.com");
    expect(document.querySelector(".login-error-state p")!.textContent).toBe(message);
  });

  it("shows 'Sending...' on a disabled form while a request runs", async () => {
    const reply = deferred<Reply>();
    await open({ "POST /auth/request-code": () => reply.promise });
    fireEvent.change(emailField(), { target: { value: "ana@example.com" } });
    fireEvent.submit(emailField().form!);
    await flush();
    expect([screen.getByText("Sending...").hasAttribute("disabled"), emailField().disabled]).toEqual([true, true]);
    await act(async () => reply.resolve(ok()));
    expect(heading()).toBe("Enter your code");
  });
});

describe("code step", () => {
  it.each([
    ["12a-3 4", "1234"],
    ["123 456", "123456"],
    ["1234567", "123456"],
    ["abc", ""],
  ])("keeps only the digits of %j, at most six", async (typed, kept) => {
    await open();
    await toCodeStep();
    fireEvent.change(codeField(), { target: { value: typed } });
    expect(codeField().value).toBe(kept);
  });

  it("keeps 'Sign In' disabled below six digits; Enter says why", async () => {
    const { service } = await open();
    await toCodeStep();
    fireEvent.change(codeField(), { target: { value: "12345" } });
    expect(screen.getByText("Sign In").hasAttribute("disabled")).toBe(true);
    fireEvent.keyDown(codeField(), { key: "Enter" });
    await flush();
    expect(errorLine()).toBe("Please enter the 6-digit code");
    expect(service.callsTo("POST /auth/verify-code")).toEqual([]);
  });

  it("a refused code shows 'Invalid or expired code' whatever the service said, and nothing is stored", async () => {
    await open({ "POST /auth/verify-code": fail(400, "Code expired") });
    await toCodeStep();
    fireEvent.change(codeField(), { target: { value: "123456" } });
    fireEvent.submit(codeField().form!);
    await flush();
    expect([heading(), errorLine(), localStorage.getItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN)]).toEqual(["Enter your code", "Invalid or expired code", null]);
  });

  it("'Use different email' goes back with the address kept, the code and errors gone", async () => {
    await open({ "POST /auth/verify-code": fail(400, "Code expired") });
    await toCodeStep();
    fireEvent.change(codeField(), { target: { value: "123456" } });
    fireEvent.submit(codeField().form!);
    await flush();
    fireEvent.click(screen.getByText("Use different email"));
    expect([heading(), emailField().value, errorLine()]).toEqual(["Sign in to Community", "ana@example.com", null]);
    await toCodeStep();
    expect(codeField().value).toBe("");
  });
});

describe("after a verified code", () => {
  async function verify(opened: Opened) {
    await toCodeStep();
    fireEvent.change(codeField(), { target: { value: "012345" } });
    fireEvent.keyDown(codeField(), { key: "Enter" });
    await flush();
    expect(opened.service.callsTo("POST /auth/verify-code")[0].body).toEqual({ email: "ana@example.com", code: "012345" });
  }

  it("shows 'Signed in!', stores the sign-in, then calls onSuccess and onClose once after 1 s", async () => {
    const opened = await open();
    vi.useFakeTimers();
    await verify(opened);
    expect(heading()).toBe("Signed in!");
    expect(screen.getByText("Redirecting...")).toBeTruthy();
    expect(localStorage.getItem(AUTH_STORAGE_KEYS.ACCESS_TOKEN)).toBe("tok");
    act(() => vi.advanceTimersByTime(999));
    expect(opened.onSuccess).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect([opened.onSuccess.mock.calls.length, opened.onClose.mock.calls.length]).toEqual([1, 1]);
    expect(opened.onSuccess.mock.invocationCallOrder[0]).toBeLessThan(opened.onClose.mock.invocationCallOrder[0]);
    act(() => vi.advanceTimersByTime(5000));
    expect(opened.onSuccess).toHaveBeenCalledTimes(1);
  });

  it("calls onSuccess once when closed during that second", async () => {
    const opened = await open();
    vi.useFakeTimers();
    await verify(opened);
    fireEvent.click(screen.getByLabelText("Close"));
    expect([opened.onSuccess.mock.calls.length, opened.onClose.mock.calls.length]).toEqual([1, 1]);
    act(() => vi.advanceTimersByTime(2000));
    expect([opened.onSuccess.mock.calls.length, opened.onClose.mock.calls.length]).toEqual([1, 1]);
  });

  it("calls onSuccess once when closed while the code was being checked", async () => {
    const reply = deferred<Reply>();
    const opened = await open({ "POST /auth/verify-code": () => reply.promise });
    await toCodeStep();
    fireEvent.change(codeField(), { target: { value: "123456" } });
    fireEvent.submit(codeField().form!);
    await flush();
    fireEvent.keyDown(window, { key: "Escape" });
    await act(async () => reply.resolve(ok({ accessToken: "tok", user: USER })));
    await flush();
    expect([opened.onSuccess.mock.calls.length, opened.onClose.mock.calls.length]).toEqual([1, 1]);
  });
});

describe("closing", () => {
  it.each([
    ["Escape", () => fireEvent.keyDown(document.activeElement ?? window, { key: "Escape" })],
    ["the overlay", () => fireEvent.click(document.querySelector(".modal-overlay")!)],
    ["×", () => fireEvent.click(screen.getByLabelText("Close"))],
  ])("%s closes it in every step, also while a request runs; the view below never sees the key", async (_case, close) => {
    const hang = deferred<Reply>();
    const steps: Array<[Parameters<typeof stubService>[0], () => Promise<void>]> = [
      [{}, async () => undefined],
      [{}, () => toCodeStep()],
      [{ "POST /auth/request-code": fail(500, "Mail is down") }, () => sendAddress("ana@example.com")],
    ];
    for (const [routes, reach] of steps) {
      const opened = await open(routes);
      await reach();
      close();
      expect(opened.onClose).toHaveBeenCalledTimes(1);
      expect(document.querySelector(".login-modal")).toBeNull();
      expect(opened.viewKeys).not.toHaveBeenCalled();
      resetPage();
      installFakeShell(SERVICE_SETTINGS_ANSWER);
    }
    const running = await open({ "POST /auth/request-code": () => hang.promise });
    fireEvent.change(emailField(), { target: { value: "ana@example.com" } });
    fireEvent.submit(emailField().form!);
    await flush();
    close();
    expect(running.onClose).toHaveBeenCalledTimes(1);
  });

  it("a click inside the box does not close it; keys typed there stay there", async () => {
    const opened = await open();
    fireEvent.click(screen.getByText("Sign in to vote, publish prompts, and track your contributions."));
    fireEvent.keyDown(emailField(), { key: "Delete" });
    fireEvent.keyDown(emailField(), { key: "ArrowDown" });
    expect(opened.onClose).not.toHaveBeenCalled();
    expect(opened.viewKeys).not.toHaveBeenCalled();
  });

  it("a press that starts in the field and ends on the overlay (selecting text) does not close it", async () => {
    const opened = await open();
    const overlay = document.querySelector(".modal-overlay")!;
    fireEvent.mouseDown(emailField());
    fireEvent.mouseUp(overlay);
    fireEvent.click(overlay);
    expect(opened.onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(opened.onClose).toHaveBeenCalledTimes(1);
  });

  it("gives the focus back to where it was when it closes", async () => {
    const before = document.createElement("button");
    document.body.appendChild(before);
    before.focus();
    await open();
    expect(document.activeElement).toBe(emailField());
    fireEvent.click(screen.getByLabelText("Close"));
    await Promise.resolve();
    expect(document.activeElement).toBe(before);
    before.remove();
  });
});
