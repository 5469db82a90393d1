// The onboarding on a first run, and what's new after an update (never both at a first run).
import { useCallback, useEffect, useRef, useState } from "react";
import { isVersionRead, markWhatsNewSeen, shouldShowWhatsNew } from "../features/frame/whatsNew";
import { writeStored } from "../lib/storage";
import { readPreference } from "./preferences";

export function useFirstRunNotices(appVersion: string) {
  const [whatsNewShown, setWhatsNewShown] = useState(false);
  // First run: no non-empty "hasSeenOnboarding" (any other text, "false" included, counts as seen).
  const [onboardingShown, setOnboardingShown] = useState(() => readPreference("hasSeenOnboarding") === null);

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

  /** Closes both without marking anything seen (the way out of a fault). */
  const dismiss = useCallback(() => {
    setOnboardingShown(false);
    setWhatsNewShown(false);
  }, []);

  // A first run's onboarding is the first screen; asked for later, it comes over the palette.
  const [onboardingAsked, setOnboardingAsked] = useState(false);
  const showOnboarding = useCallback(() => {
    setOnboardingAsked(true);
    setOnboardingShown(true);
  }, []);

  return { whatsNewShown, onboardingShown, onboardingAsked, showOnboarding, closeWhatsNew, completeOnboarding, dismiss };
}
