// The application controller. Views arrive with their features; until then the root renders the frame only.
export function App() {
  return <div className="app" />;
}
