/*
 * Shows GTK file choosers and message boxes for the page's dialog commands, and answers each
 * through its Reply when the user responds. call picks the dialog by operation. The opener builds
 * the GTK dialog from the parsed options, then show ties a heap-allocated Pending to the dialog's
 * response signal. The response handler answers and destroys the dialog, and the Pending is freed
 * along with the handler. Picked files are let into the file-system service's scope before the
 * page hears of them.
 */
#include "dialog/dialog_service.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "core/app.hpp"
#include "dialog/options.hpp"
#include "fs/fs_service.hpp"
#include "webview/window.hpp"

namespace quillora::platform {
namespace fs = std::filesystem;
namespace {

enum class FileAction { open, save };
enum class Buttons { ok, yes_no, ok_cancel };

// Owned by the response handler's closure: when it is deleted it drops its Reply copy, so a dialog
// that goes away unanswered still sends the page an error.
struct Pending {
  App* app;
  Reply reply;
  bool multiple = false;       // a file chooser that answers a list
  bool answers_choice = true;  // false for a plain message box, which answers null
};

// The main window, when it is on screen, owns the dialog; a hidden window cannot.
GtkWindow* dialog_parent(App& app) {
  Window* window = app.window("main");
  return window && window->is_visible() ? GTK_WINDOW(window->gtk_window()) : nullptr;
}

void show(GtkWidget* dialog, GtkWindow* parent, Pending* pending, GCallback on_response) {
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  }
  // The destroy notify frees the Pending when the handler goes with the dialog, whether or not a
  // response came.
  g_signal_connect_data(
      dialog, "response", on_response, pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags(0));
  // Without a window manager only present() gives a new window the focus.
  gtk_window_present(GTK_WINDOW(dialog));
}

fs::path fallback_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // When no Documents folder is configured, or it is missing on disk, the home folder is used
  // instead.
  if (documents && fs::is_directory(documents)) return documents;
  return g_get_home_dir();
}

void apply_default_path(GtkFileChooser* chooser, FileAction action, const std::optional<std::string>& default_path) {
  std::error_code error;
  fs::path path = default_path.value_or("");
  // A relative default is taken from the fallback folder: "notes.txt" becomes
  // ~/Documents/notes.txt when Documents exists.
  if (!path.empty() && path.is_relative()) path = fallback_folder() / path;
  // The error_code overloads make a missing or unreadable path count as not a folder rather than
  // throw.
  if (path.empty() || fs::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, (path.empty() ? fallback_folder() : path).c_str());
    return;
  }
  // A file path whose folder is missing opens in the fallback folder, losing the folder but still
  // proposing the name below.
  const fs::path folder = fs::is_directory(path.parent_path(), error) ? path.parent_path() : fallback_folder();
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // Saving proposes the name even for a file that does not exist yet; opening selects the file
  // only when it is an existing regular file.
  if (action == FileAction::save) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  else if (fs::is_regular_file(path, error)) gtk_file_chooser_set_filename(chooser, path.c_str());
}

// Lets the file-system service reach what the user picked.
void allow_picked(App& app, const std::string& path) {
  // dynamic_cast gives null when no "fs" service is registered or it has another type, and the
  // grant is then skipped.
  if (auto* fs_service = dynamic_cast<FsService*>(app.service("fs"))) {
    try {
      fs_service->scope().allow_file(path);
    } catch (const std::exception&) {
      // A path that cannot be resolved stays outside the scope; the page's read or write will say so.
    }
  }
}

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  Json answer = nullptr;
  // Any other response, such as cancel or closing the window, answers null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* item = names; item; item = item->next) {
      std::string path = static_cast<char*>(item->data);
      allow_picked(*pending->app, path);
      paths.push_back(std::move(path));
    }
    g_slist_free_full(names, g_free);
    // A multiple chooser answers the list; a single chooser answers its first path, or null when
    // none came back.
    if (pending->multiple) answer = paths;
    else if (!paths.empty()) answer = paths.front();
  }
  // The answer is given before the dialog is destroyed, because destroying it frees pending and
  // the Reply it holds.
  pending->reply.ok(answer);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void open_file_dialog(App& app, FileAction action, const Args& args, Reply reply) {
  const FileDialogOptions options = file_dialog_options(args);
  const bool save = action == FileAction::save;
  const std::string title = options.title.value_or(save ? "Save File" : "Open File");
  GtkWindow* parent = dialog_parent(app);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // Local only, so that the answer is made of file-system paths the fs scope can take.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Overwrite confirmation is for saving only, and multiple selection for opening only, which
  // matches the Pending's multiple flag below.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  else gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  apply_default_path(chooser, action, options.default_path);
  // options.multiple && !save keeps a save dialog answering a single path even when multiple was
  // asked for.
  show(dialog, parent, new Pending{&app, std::move(reply), options.multiple && !save}, G_CALLBACK(on_file_response));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Yes and OK answer true, while No, Cancel and closing answer false; a plain message box answers
  // null whatever the response.
  if (pending->answers_choice) pending->reply.ok(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
  else pending->reply.ok();
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void open_message_box(App& app, Buttons buttons, const Args& args, Reply reply) {
  const MessageOptions options = message_options(args);
  const GtkMessageType type = options.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                              : options.kind == MessageKind::error ? GTK_MESSAGE_ERROR
                                                                   : GTK_MESSAGE_INFO;
  const GtkButtonsType gtk_buttons = buttons == Buttons::yes_no      ? GTK_BUTTONS_YES_NO
                                     : buttons == Buttons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                                                     : GTK_BUTTONS_OK;
  GtkWindow* parent = dialog_parent(app);
  // "%s": the page's text is shown as it is, never read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, gtk_buttons, "%s", options.message.c_str());
  // Without a title, the product name from the configuration is used.
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.value_or(app.context().config.identity.product_name).c_str());
  // Enter picks the affirmative button: Yes for a yes/no box, OK otherwise.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons == Buttons::yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  show(dialog, parent, new Pending{&app, std::move(reply), false, buttons != Buttons::ok},
       G_CALLBACK(on_message_response));
}

}  // namespace

std::string DialogService::page_script() const {
  // alert does not wait for the box; confirm answers a Promise of the user's yes or no (false when the
  // box cannot be shown, so nothing goes ahead without a yes).
  return R"JS((() => {
  const ipc = window.__quillora_ipc;
  if (!ipc) return;
  const show = (cmd, message) =>
    ipc.post(JSON.stringify({ cmd, args: { message: message === undefined ? "" : String(message) } }));
  window.alert = (message) => {
    show("dialog.message", message).catch(() => {});
  };
  window.confirm = (message) => show("dialog.confirm", message).then((answer) => JSON.parse(answer) === true, () => false);
})();
)JS";
}

// Each known operation returns right after handing the Reply to its dialog, which answers later;
// unknown operations fail with a text naming the command.
void DialogService::call(App& app, std::string_view operation, const Args& args, Reply reply) {
  if (operation == "open") return open_file_dialog(app, FileAction::open, args, std::move(reply));
  if (operation == "save") return open_file_dialog(app, FileAction::save, args, std::move(reply));
  // The page script's alert posts dialog.message, which answers null once the box is closed.
  if (operation == "message") return open_message_box(app, Buttons::ok, args, std::move(reply));
  if (operation == "ask") return open_message_box(app, Buttons::yes_no, args, std::move(reply));
  // The page script's confirm posts dialog.confirm and parses its true or false.
  if (operation == "confirm") return open_message_box(app, Buttons::ok_cancel, args, std::move(reply));
  reply.fail("Command dialog." + std::string(operation) + " is not available");
}

}  // namespace quillora::platform
