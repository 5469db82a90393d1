import { useEffect, useState } from "react";
import { invoke } from "../../lib/bridge";

/** The running program's version: "0.0.0" until read, "0.5.0" when it cannot be read. */
export function useAppVersion(): string {
  const [version, setVersion] = useState("0.0.0");
  useEffect(() => {
    let live = true;
    invoke<string>("app.version")
      .then((answer) => live && setVersion(answer))
      .catch((error: unknown) => {
        console.error("Failed to get app version:", error);
        if (live) setVersion("0.5.0");
      });
    return () => {
      live = false;
    };
  }, []);
  return version;
}
