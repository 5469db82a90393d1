#pragma once
// What keeps the webview an application's window rather than a browser: the page stays on our local
// origin (no navigation away, no new windows), and its context menu holds editing entries only.

typedef struct _WebKitWebView WebKitWebView;

namespace quillora::platform {

// Whether `uri` is on the local origin the page is served from.
bool is_local_uri(const char* uri);

// Applies the rules to `view`.
void confine_to_local_page(WebKitWebView* view);

}  // namespace quillora::platform
