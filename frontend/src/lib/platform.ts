/** True when the webview reports a Mac platform (the window buttons then follow macOS). */
export function isMacPlatform(): boolean {
  return navigator.platform.toUpperCase().includes("MAC");
}
