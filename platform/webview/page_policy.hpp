#pragma once
// What keeps the webview an application's window rather than a browser: the page stays on our local
// origin (no navigation away, no new windows), and its context menu holds editing entries only.

#include "webview/local_origin.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace quillora::platform {

// Applies the rules to `view`.
void confine_to_local_page(WebKitWebView* view);

}  // namespace quillora::platform
