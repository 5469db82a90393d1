// Sign-in with a six-digit code sent by e-mail: address, code, then a short "Signed in!".
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { useCommunityAuth } from "../../lib/remote/CommunityAuth";
import { failureText } from "../../lib/remote/client";
import { Modal } from "../../lib/layers/Modal";
import { emailError, codeError, onlyCodeDigits, SUCCESS_CLOSE_MS } from "./signInRules";
import "./sign-in.css";

type Step = "email" | "code" | "success" | "error";

export interface SignInModalProps {
  onClose: () => void;
  onSuccess?: () => void;
  reason?: "community";
}

const INTRO = {
  community: { heading: "Sign in to Community", text: "Sign in to vote, publish prompts, and track your contributions." },
} as const;

export function SignInModal({ onClose, onSuccess, reason = "community" }: SignInModalProps) {
  const auth = useCommunityAuth();
  const [step, setStep] = useState<Step>("email");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [localError, setLocalError] = useState("");
  const emailInput = useRef<HTMLInputElement>(null);
  const codeInput = useRef<HTMLInputElement>(null);

  // A verified code calls `onSuccess` exactly once, also when the modal is closed before its time.
  const latest = useRef({ onClose, onSuccess });
  latest.current = { onClose, onSuccess };
  const succeeded = useRef<"no" | "waiting" | "done">("no");
  const successTimer = useRef<number | undefined>(undefined);
  const mounted = useRef(false);
  const finish = (close: boolean) => {
    if (succeeded.current !== "waiting") return;
    succeeded.current = "done";
    window.clearTimeout(successTimer.current);
    latest.current.onSuccess?.();
    if (close) latest.current.onClose();
  };
  const finishRef = useRef(finish);
  finishRef.current = finish;
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      finishRef.current(false);
    };
  }, []);

  // The step's field takes the focus when the step opens and again when a running request ends.
  useEffect(() => {
    if (auth.isLoading) return;
    if (step === "email") emailInput.current?.focus();
    else if (step === "code") codeInput.current?.focus();
  }, [step, auth.isLoading]);

  const clearErrors = () => {
    setLocalError("");
    auth.clearError();
  };

  const sendCode = async (event: FormEvent) => {
    event.preventDefault();
    clearErrors();
    const address = email.trim().toLowerCase();
    const problem = emailError(address);
    if (problem) return setLocalError(problem);
    try {
      await auth.requestCode(address);
      if (mounted.current) setStep("code");
    } catch (failure) {
      if (!mounted.current) return;
      setLocalError(failureText(failure, "Failed to send code"));
      setStep("error");
    }
  };

  const signIn = async (event?: FormEvent) => {
    event?.preventDefault();
    if (auth.isLoading) return;
    clearErrors();
    const problem = codeError(code);
    if (problem) return setLocalError(problem);
    const verified = await auth.verifyCode(email.trim().toLowerCase(), code);
    if (!verified) {
      if (mounted.current) setLocalError("Invalid or expired code");
      return;
    }
    succeeded.current = "waiting";
    if (!mounted.current) return finish(false);
    setStep("success");
    successTimer.current = window.setTimeout(() => finishRef.current(true), SUCCESS_CLOSE_MS);
  };

  // Enter submits even while "Sign In" is disabled for a short code, so the rule can say why.
  const submitOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    void signIn();
  };

  const startOver = () => {
    setStep("email");
    setCode("");
    clearErrors();
  };

  const errorLine = localError || auth.error;
  const intro = INTRO[reason];

  return (
    <Modal className="login-modal" label="Sign in" onDismiss={onClose}>
      <button type="button" className="btn-close" aria-label="Close" onClick={onClose}>
        ×
      </button>

      {step === "email" && (
        <>
          <div className="login-header">
            <h2>{intro.heading}</h2>
            <p>{intro.text}</p>
          </div>
          <form className="login-form" onSubmit={sendCode} noValidate>
            <div className="form-group">
              <label htmlFor="login-email">Email</label>
              <input
                id="login-email"
                ref={emailInput}
                className="form-input"
                type="email"
                autoComplete="email"
                placeholder="you@example.com"
                value={email}
                disabled={auth.isLoading}
                onChange={(e) => setEmail(e.target.value)}
              />
            </div>
            {errorLine && <div className="login-error">{errorLine}</div>}
            <button type="submit" className="btn btn-primary login-submit" disabled={auth.isLoading}>
              {auth.isLoading ? "Sending..." : "Send Code"}
            </button>
          </form>
          <div className="login-footer">
            <p className="login-note">We'll send you a 6-digit code to sign in. No password needed.</p>
          </div>
        </>
      )}

      {step === "code" && (
        <div className="login-code-step">
          <div className="login-header">
            <h2>Enter your code</h2>
            <p>
              We sent a 6-digit code to <strong>{email}</strong>
            </p>
          </div>
          <form className="login-form" onSubmit={signIn} noValidate>
            <div className="form-group">
              <input
                ref={codeInput}
                className="form-input login-code-input"
                type="text"
                inputMode="numeric"
                pattern="\d*"
                autoComplete="one-time-code"
                aria-label="Code"
                placeholder="000000"
                value={code}
                disabled={auth.isLoading}
                onChange={(e) => setCode(onlyCodeDigits(e.target.value))}
                onKeyDown={submitOnEnter}
              />
            </div>
            {errorLine && <div className="login-error">{errorLine}</div>}
            <button type="submit" className="btn btn-primary login-submit" disabled={auth.isLoading || code.length !== 6}>
              {auth.isLoading ? "Verifying..." : "Sign In"}
            </button>
          </form>
          <p className="login-note" style={{ marginTop: 16 }}>
            Code expires in 10 minutes.
          </p>
          <button type="button" className="btn btn-secondary" style={{ marginTop: 12 }} onClick={startOver}>
            Use different email
          </button>
        </div>
      )}

      {step === "success" && (
        <div className="login-success">
          <div className="login-success-icon">✓</div>
          <h2>Signed in!</h2>
          <p>Redirecting...</p>
        </div>
      )}

      {step === "error" && (
        <div className="login-error-state">
          <div className="login-error-icon">⚠</div>
          <h2>Something went wrong</h2>
          <p>{localError || "Please try again."}</p>
          <button type="button" className="btn btn-primary" onClick={startOver}>
            Try Again
          </button>
        </div>
      )}
    </Modal>
  );
}
