// Test support for the controller: the application inside its providers, with the web service
// answering from a table (by default: the built-in configuration, nobody signed in).
import { render } from "@testing-library/react";
import { App } from "./App";
import { AppProviders } from "./AppProviders";
import { preloadViews } from "./lazyViews";
import { ok, stubService } from "./lib/remote/service.testutil";

// The app loads its other views after the first screen; tests have them at hand from the start.
await preloadViews();

export function renderApp(routes: Parameters<typeof stubService>[0] = {}) {
  const service = stubService({ "GET /app-config": ok({}), ...routes });
  const tree = () => (
    <AppProviders>
      <App />
    </AppProviders>
  );
  const result = render(tree());
  // Renders the same tree again, as a store change would.
  return { ...result, service, rerender: () => result.rerender(tree()) };
}
