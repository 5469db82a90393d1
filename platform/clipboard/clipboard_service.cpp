/*
 * Serves clipboard.write_text and clipboard.read_text through a Clipboard wrapper over GTK's
 * CLIPBOARD selection. Writing is synchronous and answers at once. Reading moves the callback to
 * the heap, hands it to GTK, and answers the reply only when GTK calls back, which may be after
 * call has returned.
 */
#include "clipboard/clipboard_service.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace quillora::platform {
namespace {

GtkClipboard* selection() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

using ReadDone = std::function<void(std::optional<std::string>)>;

}  // namespace

void Clipboard::write_text(std::string_view text) {
  // A string_view need not end in a NUL, so its size is passed explicitly.
  gtk_clipboard_set_text(selection(), text.data(), static_cast<gint>(text.size()));
}

void Clipboard::read_text(ReadDone done) {
  // Asynchronous: the owner may be another process, and the main loop must keep running meanwhile.
  gtk_clipboard_request_text(
      selection(),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        // The unique_ptr takes back ownership of the heap callback, so it is deleted right after
        // its single call.
        std::unique_ptr<ReadDone> done(static_cast<ReadDone*>(data));
        (*done)(text ? std::optional<std::string>(text) : std::nullopt);
      },
      new ReadDone(std::move(done)));
}

void ClipboardService::call(App&, std::string_view operation, const Args& args, Reply reply) {
  if (operation == "write_text") {
    clipboard_.write_text(args.text("text"));
    return reply.ok();
  }
  if (operation == "read_text") {
    // The reply is copied into the callback. A clipboard without text is answered with null rather
    // than a failure.
    return clipboard_.read_text([reply](std::optional<std::string> text) {
      if (text) reply.ok(*text);
      else reply.ok(nullptr);
    });
  }
  reply.fail("Command clipboard." + std::string(operation) + " is not available");
}

}  // namespace quillora::platform
