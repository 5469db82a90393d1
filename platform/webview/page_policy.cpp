#include "webview/page_policy.hpp"

#include <webkit2/webkit2.h>

namespace quillora::platform {
namespace {

// The main frame and every subframe stay on the local origin; new windows are never opened.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_local_uri(uri) || g_strcmp0(uri, "about:blank") == 0))
    webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page is an application, not a web site: its context menu keeps the editing entries (cut, copy,
// paste, spelling) and drops browsing ones (back, reload, open link, save image, inspect).
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* node = items; node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: break;
      default: webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // Drop separators left at either end, then show nothing at all when nothing is left.
  for (GList* first; (first = webkit_context_menu_get_items(menu)) &&
                     webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(first->data));)
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(first->data));
  for (GList* last; (last = g_list_last(webkit_context_menu_get_items(menu))) &&
                    webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data));)
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void confine_to_local_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
}

}  // namespace quillora::platform
