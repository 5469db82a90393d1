// The clipboard service on a real X server's CLIPBOARD selection, checked from another X client
// (xclip). Needs DISPLAY (CTest runs it under its own Xvfb).

// Before X11's headers, whose macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app_context.hpp"
#include "clipboard/clipboard_service.hpp"
#include "core/app.hpp"

namespace {

using namespace quillora::platform;

template <class Done>
bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::runtime_error spawn_error(GError* error) {
  std::string message = error->message;
  g_error_free(error);
  return std::runtime_error("cannot run xclip: " + message);
}

// Another application's clipboard read, while our main loop keeps serving the selection.
std::string xclip_read() {
  const char* argv[] = {"xclip", "-selection", "clipboard", "-o", nullptr};
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!process) throw spawn_error(error);
  struct Result {
    bool done = false;
    std::string out;
  } result;
  g_subprocess_communicate_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* result = static_cast<Result*>(data);
        GBytes* out = nullptr;
        if (g_subprocess_communicate_finish(G_SUBPROCESS(source), async, &out, nullptr, nullptr) && out) {
          gsize size = 0;
          auto* bytes = static_cast<const char*>(g_bytes_get_data(out, &size));
          result->out.assign(bytes, size);
          g_bytes_unref(out);
        }
        result->done = true;
      },
      &result);
  const bool finished = pump_until([&] { return result.done; });
  g_object_unref(process);
  if (!finished) throw std::runtime_error("xclip did not finish");
  return result.out;
}

// The X window that owns CLIPBOARD now, asked of the server (None when nobody does).
::Window clipboard_owner() {
  Display* display = gdk_x11_get_default_xdisplay();
  return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
}

// Another application owning the clipboard with `data` of `type`, until destroyed. xclip runs in the
// foreground (-quiet) so the test can end exactly the process it started.
class XclipOwner {
 public:
  XclipOwner(const std::string& data, const char* type) {
    // We, or nobody: an earlier owner of this kind is gone (see the destructor).
    const ::Window before = clipboard_owner();
    const char* argv[] = {"xclip", "-selection", "clipboard", "-quiet", "-i", "-t", type, nullptr};
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                 &error);
    if (!process_) throw spawn_error(error);
    GOutputStream* in = g_subprocess_get_stdin_pipe(process_);
    g_output_stream_write_all(in, data.data(), data.size(), nullptr, nullptr, nullptr);
    g_output_stream_close(in, nullptr, nullptr);
    // It says on stderr when it has the data and starts serving.
    std::string said;
    char buffer[256];
    while (said.find("Waiting for selection requests") == std::string::npos) {
      gssize got = g_input_stream_read(g_subprocess_get_stderr_pipe(process_), buffer, sizeof buffer, nullptr, nullptr);
      if (got <= 0) throw std::runtime_error("xclip did not take the clipboard: " + said);
      said.append(buffer, static_cast<std::size_t>(got));
    }
    // It says so before its claim on the selection has left its output buffer: until the server has
    // the claim, we (from an earlier test) may still be the owner, and a read would answer our old text.
    // Compared with the owner before, not with GDK's windows: GDK also holds windows of gone clients
    // (earlier readers), whose ids a new client may get.
    if (!pump_until([&] { return (window_ = clipboard_owner()) != None && window_ != before; }))
      throw std::runtime_error("xclip's claim on the clipboard never reached the X server");
  }
  ~XclipOwner() {
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
    // The server drops the claim once it sees the connection end; until then the next test would take
    // this dead owner for its own.
    pump_until([&] { return clipboard_owner() != window_; });
  }
  XclipOwner(const XclipOwner&) = delete;
  XclipOwner& operator=(const XclipOwner&) = delete;

 private:
  GSubprocess* process_ = nullptr;
  ::Window window_ = None;
};

class ClipboardServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gtk_init_check(nullptr, nullptr))
      GTEST_FAIL() << "needs an X display: run it with ctest, or under tests/tools/x_session.py";
  }
  void SetUp() override {
    AppBuilder builder;
    builder.service(std::make_unique<ClipboardService>());
    app = builder.build(quillora::build_app_context());
  }
  struct Answer {
    bool ok = false;
    std::string text;
  };
  std::optional<Answer> call(std::string_view operation, const Json& args) {
    std::optional<Answer> answer;
    app->service("clipboard")->call(*app, operation, Args(args), Reply([&](bool ok, std::string text) {
      answer = Answer{ok, std::move(text)};
    }));
    pump_until([&] { return answer.has_value(); });
    return answer;
  }

  std::unique_ptr<App> app;
};

TEST_F(ClipboardServiceTest, WrittenTextReachesOtherApplications) {
  const std::string text = "Hello {{name}}\nnaïve ☕ line two";
  auto answer = call("write_text", {{"text", text}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(xclip_read(), text);
}

TEST_F(ClipboardServiceTest, ReadsTextThatAnotherApplicationOwns) {
  XclipOwner other("copied elsewhere ✓", "UTF8_STRING");
  auto answer = call("read_text", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(Json::parse(answer->text), "copied elsewhere ✓");
}

TEST_F(ClipboardServiceTest, ReadsOwnTextWithoutBlockingTheLoop) {
  call("write_text", {{"text", "mine"}});
  auto answer = call("read_text", Json::object());
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(Json::parse(answer->text), "mine");
}

TEST_F(ClipboardServiceTest, AnswersNullWhenTheClipboardHoldsNoText) {
  XclipOwner other("\x89PNG not really", "image/png");
  auto answer = call("read_text", Json::object());
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->text, "null");
}

TEST_F(ClipboardServiceTest, RefusesBadCalls) {
  EXPECT_THROW(call("write_text", Json::object()), ArgumentError);
  EXPECT_THROW(call("write_text", {{"text", 5}}), ArgumentError);
  auto answer = call("paste", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text, "Command clipboard.paste is not available");
}

}  // namespace
