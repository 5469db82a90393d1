// The signed-in user for the whole page: read from storage at start, checked once with the service,
// changed by a verified code and by sign-out.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { fetchCurrentUser, requestLoginCode, revokeToken, verifyLoginCode } from "./auth";
import { clearAuthData, getAccessToken, getStoredUser, saveAuthData, type CommunityUser } from "./authStorage";
import { CommunityApiError, failureText } from "./client";

export interface CommunityAuthValue {
  user: CommunityUser | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  error: string | null;
  /** Resolves when the code was sent; rejects with the failure. */
  requestCode: (email: string) => Promise<void>;
  /** True when the code was right; never rejects. */
  verifyCode: (email: string, code: string) => Promise<boolean>;
  logout: () => void;
  clearError: () => void;
  /** Takes a newer record of the signed-in user (after a profile change) into memory and storage. */
  updateUser: (user: CommunityUser) => void;
}

const CommunityAuthContext = createContext<CommunityAuthValue | null>(null);

export function CommunityAuthProvider({ children }: { children: ReactNode }) {
  // A user without a token could never be checked or used: only a stored pair counts.
  const [user, setUser] = useState<CommunityUser | null>(() => (getAccessToken() ? getStoredUser() : null));
  const [error, setError] = useState<string | null>(null);
  // The start-up check and the code requests share one loading flag; each holds it while it runs.
  const [pending, setPending] = useState(1);
  const begin = useCallback(() => setPending((n) => n + 1), []);
  const end = useCallback(() => setPending((n) => Math.max(0, n - 1)), []);
  // Raised by every sign-in and sign-out, so an answer to an older state is not applied.
  const generation = useRef(0);

  useEffect(() => {
    let live = true;
    const started = generation.current;
    const current = () => live && generation.current === started;
    fetchCurrentUser()
      .then((fresh) => {
        if (current() && fresh) setUser(fresh);
      })
      .catch((failure: unknown) => {
        if (!current()) return;
        // Only the service's own "no" ends the sign-in. The app often starts before the network is up,
        // and an outage or a bad reply says nothing about the token.
        if (failure instanceof CommunityApiError && failure.type === "unauthorized") {
          clearAuthData();
          setUser(null);
        } else {
          console.warn("Could not check the sign-in:", failure);
        }
      })
      .finally(() => {
        if (live) end();
      });
    return () => {
      live = false;
    };
  }, [end]);

  const requestCode = useCallback(
    async (email: string) => {
      setError(null);
      begin();
      try {
        await requestLoginCode(email);
      } catch (failure) {
        setError(failureText(failure, "Failed to send login code"));
        throw failure;
      } finally {
        end();
      }
    },
    [begin, end],
  );

  const verifyCode = useCallback(
    async (email: string, code: string) => {
      setError(null);
      begin();
      try {
        const { accessToken, user: verified } = await verifyLoginCode(email, code);
        generation.current += 1;
        saveAuthData(accessToken, verified);
        setUser(verified);
        return true;
      } catch (failure) {
        setError(failureText(failure, "Invalid or expired code"));
        return false;
      } finally {
        end();
      }
    },
    [begin, end],
  );

  const logout = useCallback(() => {
    generation.current += 1;
    const token = getAccessToken();
    clearAuthData();
    setUser(null);
    setError(null);
    // Revoked too, so the token dies now and not 30 days on; the local sign-out does not wait for it.
    if (token) revokeToken(token).catch((failure: unknown) => console.error("Failed to revoke the sign-in:", failure));
  }, []);

  const clearError = useCallback(() => setError(null), []);

  const updateUser = useCallback((updated: CommunityUser) => {
    const token = getAccessToken();
    // An answer that arrives after a sign-out, or for another account, must not bring it back.
    if (!token || getStoredUser()?.id !== updated.id) return;
    saveAuthData(token, updated);
    // Held in memory too, or the next opening of the settings would show the old name.
    setUser((current) => (current?.id === updated.id ? updated : current));
  }, []);

  const value = useMemo<CommunityAuthValue>(
    () => ({
      user,
      isAuthenticated: user !== null,
      isLoading: pending > 0,
      error,
      requestCode,
      verifyCode,
      logout,
      clearError,
      updateUser,
    }),
    [user, pending, error, requestCode, verifyCode, logout, clearError, updateUser],
  );
  return <CommunityAuthContext.Provider value={value}>{children}</CommunityAuthContext.Provider>;
}

export function useCommunityAuth(): CommunityAuthValue {
  const value = useContext(CommunityAuthContext);
  if (!value) throw new Error("useCommunityAuth must be used within CommunityAuthProvider");
  return value;
}
