#pragma once
// The application's window: a frameless GTK window holding the WebKitGTK webview that shows the
// embedded page from our local origin. Main thread only.

#include <optional>
#include <string>

#include "app_config.hpp"
#include "webview/answer_parts.hpp"
#include "webview/local_origin.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quillora::platform {

class App;

struct Size {
  int width = 0, height = 0;
};

struct Point {
  int x = 0, y = 0;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

class Window {
 public:
  Window(App& app, const config::WindowDefinition& definition);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  // Also brings back a minimised window.
  void show();
  void hide();
  void focus();
  void minimize();
  // Visible: shown, possibly minimised. Minimised: shown but not on the screen.
  bool is_visible() const;
  bool is_minimized() const;
  // Starts a window move with the pointer, as a press on a title bar does.
  void start_dragging();
  // Outer size in physical pixels; nullopt when it cannot be read.
  std::optional<Size> outer_size_physical() const;
  void move_physical(int x, int y);
  // The full area (not the work area) of the monitor the window is on now, in physical pixels.
  std::optional<Rect> monitor_physical() const;
  // The mouse pointer on the screen, in physical pixels.
  std::optional<Point> pointer_physical() const;

  // Runs script in the page's main world, ignoring the result.
  void evaluate(const std::string& script);

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return webview_; }

  // Large answers on their way to the page, which takes them in parts (see answer_parts.hpp). Every
  // change goes through here: answers the page stops taking are dropped after a minute, all of them
  // when the page loads anew, and once none is left, the memory the allocator kept from them goes
  // back to the system.
  template <class Change>
  decltype(auto) change_answers(Change&& change) {
    struct After {
      Window& window;
      ~After() { window.answers_changed(); }
    } after{*this};
    return change(answers_);
  }

 private:
  void answers_changed();

  App& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  AnswerParts answers_;
  unsigned sweep_source_ = 0;  // drops answers the page stopped taking
  unsigned trim_source_ = 0;   // gives freed memory back
};

}  // namespace quillora::platform
