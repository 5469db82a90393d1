#pragma once
// The page's channel to the bridge. Requests come as user messages ("ipc") from the web extension
// (web_extension/) or, over 64 KiB, POSTed to our scheme; answers go back in the message's reply or the
// HTTP response, and large ones are parked in the window for the page to take in parts ("part"). Our
// scheme also serves the page's embedded assets. Only the window's local page is answered. Main thread
// only.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace quillora::platform {

class App;
class Window;

// Serves our scheme on `context`: the assets, and large requests of `window`'s page.
void serve_local_scheme(WebKitWebContext* context, App& app, Window& window);

// Answers the channel's messages of `view`, `window`'s view.
void connect_page_channel(WebKitWebView* view, App& app, Window& window);

}  // namespace quillora::platform
