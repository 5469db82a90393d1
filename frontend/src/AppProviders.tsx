// The providers around the application, outermost first: the remote configuration, the signed-in
// user, synchronisation, then the update state (which draws its banner and dialog before the application).
import type { ReactNode } from "react";
import { UpdateProvider } from "./features/updates/UpdateProvider";
import { AppConfigProvider } from "./lib/remote/AppConfig";
import { CommunityAuthProvider } from "./lib/remote/CommunityAuth";
import { SyncProvider } from "./lib/sync/SyncProvider";

export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <AppConfigProvider>
      <CommunityAuthProvider>
        <SyncProvider>
          <UpdateProvider>{children}</UpdateProvider>
        </SyncProvider>
      </CommunityAuthProvider>
    </AppConfigProvider>
  );
}
