// Start at log-on through the shell's autostart service. The switch shows on only once the platform
// confirmed it; the first opening of the settings switches it on, once.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../lib/bridge";
import { readStored, writeStored } from "../../lib/storage";

const CONFIGURED_KEY = "autostartConfigured";

export interface Autostart {
  enabled: boolean;
  /** True while the platform has not answered the opening check or a change. */
  busy: boolean;
  change(enabled: boolean): void;
}

export function useAutostart(): Autostart {
  const [enabled, setEnabled] = useState(false);
  const [busy, setBusy] = useState(true);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const current = await invoke<boolean>("autostart.is_enabled");
        if (readStored(CONFIGURED_KEY)) {
          if (live) setEnabled(current === true);
          return;
        }
        await invoke("autostart.enable");
        // Only a confirmed enable counts as set up; after a failure the next opening tries again.
        writeStored(CONFIGURED_KEY, "true");
        if (live) setEnabled(true);
      } catch (failure) {
        console.error("Failed to check autostart:", failure);
      } finally {
        if (live) setBusy(false);
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  // A press while the platform has not answered is ignored (the switch keeps its shown position).
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const change = useCallback((next: boolean) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    invoke(next ? "autostart.enable" : "autostart.disable")
      .then(
        () => setEnabled(next),
        (failure: unknown) => console.error("Failed to change autostart:", failure),
      )
      .finally(() => setBusy(false));
  }, []);

  return { enabled, busy, change };
}
