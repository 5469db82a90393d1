#include "global_shortcut/global_shortcut_service.hpp"

#include <iostream>
#include <stdexcept>
#include <vector>

#include "core/app.hpp"
#include "webview/window.hpp"

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillora::platform {
namespace {

KeySym key_sym(Key key) {
  const int index = static_cast<int>(key);
  if (key <= Key::KeyZ) return XK_a + index;
  if (key <= Key::Digit9) return XK_0 + (index - static_cast<int>(Key::Digit0));
  if (key <= Key::F12) return XK_F1 + (index - static_cast<int>(Key::F1));
  switch (key) {
    case Key::ArrowUp: return XK_Up;
    case Key::ArrowDown: return XK_Down;
    case Key::ArrowLeft: return XK_Left;
    case Key::ArrowRight: return XK_Right;
    case Key::Home: return XK_Home;
    case Key::End: return XK_End;
    case Key::PageUp: return XK_Prior;
    case Key::PageDown: return XK_Next;
    case Key::Insert: return XK_Insert;
    case Key::Delete: return XK_Delete;
    case Key::Escape: return XK_Escape;
    case Key::Tab: return XK_Tab;
    case Key::Space: return XK_space;
    case Key::Enter: return XK_Return;
    case Key::Backspace: return XK_BackSpace;
    default: return NoSymbol;
  }
}

// The modifier bit the server gives the key `symbol` (Num Lock, Super), or 0 when none has it.
unsigned mask_of(Display* display, KeySym symbol) {
  unsigned mask = 0;
  const KeyCode key = XKeysymToKeycode(display, symbol);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (key && map->modifiermap[modifier * map->max_keypermod + i] == key) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

// Super is whichever modifier the server maps the Super keys to (Mod4 on common layouts).
unsigned super_mask(Display* display) {
  if (const unsigned left = mask_of(display, XK_Super_L)) return left;
  if (const unsigned right = mask_of(display, XK_Super_R)) return right;
  return Mod4Mask;
}

unsigned modifier_mask(Display* display, unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & kControl) mask |= ControlMask;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kSuper) mask |= super_mask(display);
  return mask;
}

}  // namespace

struct GlobalShortcutService::Impl {
  struct Registration {
    KeyCombination combination;
    KeyCode keycode;
    unsigned mask;
    std::shared_ptr<const ShortcutHandler> handler;
    bool down = false;
  };

  App* app = nullptr;
  GdkDisplay* gdk_display = nullptr;
  Display* display = nullptr;
  ::Window root = 0;
  // Main thread only: registrations, key events and unregistering all happen there, so the table
  // needs no lock, and handlers are called with a copy, never while the table is being walked.
  std::vector<Registration> table;

  // While the page records a shortcut, the grabs are released (the table stays), so the keys reach
  // the page as they are; `watched` is the window whose focus, hiding or reload ends it.
  bool suspended = false;
  struct Watch {
    gpointer instance;
    gulong handler;
  };
  std::vector<Watch> watched;

  std::vector<unsigned> variants() const {
    const unsigned num = mask_of(display, XK_Num_Lock);
    return {0u, LockMask, num, num | LockMask};
  }

  void ungrab(const Registration& registration) {
    for (unsigned variant : variants()) XUngrabKey(display, registration.keycode, registration.mask | variant, root);
  }

  // Grabs every variant; nothing on success, else the error (the variants that did succeed released).
  std::optional<std::string> grab(const Registration& registration) {
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned variant : variants())
      XGrabKey(display, registration.keycode, registration.mask | variant, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    const int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (!error) return std::nullopt;
    // Another client's grabs are not touched by this.
    release(registration);
    if (error == BadAccess) return "HotKey already registered: " + describe(registration.combination);
    char text[256] = {};
    XGetErrorText(display, error, text, sizeof text);
    return std::string(text);
  }

  void release(const Registration& registration) {
    gdk_x11_display_error_trap_push(gdk_display);
    ungrab(registration);
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
  }

  std::optional<std::string> add(const KeyCombination& combination, ShortcutHandler handler) {
    for (const auto& registration : table)
      if (registration.combination == combination) return "HotKey already registered: " + describe(combination);
    const KeyCode keycode = XKeysymToKeycode(display, key_sym(combination.key));
    if (keycode == 0) return "The keyboard has no key for " + describe(combination);
    Registration registration{combination, keycode, modifier_mask(display, combination.modifiers),
                              std::make_shared<const ShortcutHandler>(std::move(handler))};
    if (auto error = grab(registration)) return error;
    // Suspended: the grab only tells whether another program holds the keys; it comes back on resume.
    if (suspended) release(registration);
    table.push_back(std::move(registration));
    return std::nullopt;
  }

  void clear() {
    gdk_x11_display_error_trap_push(gdk_display);
    for (const auto& registration : table) ungrab(registration);
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    table.clear();
  }

  void suspend(Window* window) {
    if (suspended) return;
    suspended = true;
    for (auto& registration : table) {
      release(registration);
      registration.down = false;
    }
    if (!window) return;
    // The page cannot always say that its recording ended: it may be reloaded, or its window hidden
    // or left for another; each of these ends the suspension here.
    const auto watch = [this](gpointer instance, const char* signal, GCallback callback) {
      watched.push_back({instance, g_signal_connect_swapped(instance, signal, callback, this)});
    };
    watch(window->gtk_window(), "hide", G_CALLBACK(+[](Impl* self) { self->resume_on_its_own(); }));
    watch(window->gtk_window(), "notify::is-active", G_CALLBACK(+[](Impl* self, GParamSpec*, GtkWindow* window) {
            if (!gtk_window_is_active(window)) self->resume_on_its_own();
          }));
    watch(window->webview(), "load-changed", G_CALLBACK(+[](Impl* self, WebKitLoadEvent event) {
            if (event == WEBKIT_LOAD_STARTED) self->resume_on_its_own();
          }));
  }

  // Grabs the keys again; the errors of the shortcuts another program took meanwhile, or nothing.
  std::optional<std::string> resume() {
    if (!suspended) return std::nullopt;
    suspended = false;
    for (const Watch& watch : watched) g_signal_handler_disconnect(watch.instance, watch.handler);
    watched.clear();
    std::optional<std::string> errors;
    for (const auto& registration : table)
      if (auto error = grab(registration)) errors = errors ? *errors + ". " + *error : *error;
    return errors;
  }

  void resume_on_its_own() {
    if (auto error = resume())
      std::cerr << "quillora: a global shortcut could not be taken back: " << *error << std::endl;
  }

  bool on_key(const XKeyEvent& event, bool press) {
    const unsigned relevant = ControlMask | Mod1Mask | ShiftMask | super_mask(display);
    std::shared_ptr<const ShortcutHandler> handler;
    for (auto& registration : table) {
      if (registration.keycode != event.keycode) continue;
      if (press) {
        if ((event.state & relevant) != registration.mask) continue;
        if (registration.down) return true;  // auto-repeat while held
        registration.down = true;
      } else {
        // Modifiers are often released first: match the release on the key that was pressed.
        if (!registration.down) continue;
        registration.down = false;
      }
      handler = registration.handler;
      break;
    }
    if (!handler) return false;
    if (press) (*handler)(ShortcutEvent::Pressed);
    else  // on a thread the application waits for before it ends: the action uses the application
      app->spawn([handler] { (*handler)(ShortcutEvent::Released); });
    return true;
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (event->xkey.window != self->root) return GDK_FILTER_CONTINUE;
    return self->on_key(event->xkey, event->type == KeyPress) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  }
};

GlobalShortcutService::GlobalShortcutService() : impl_(std::make_unique<Impl>()) {}

GlobalShortcutService::~GlobalShortcutService() {
  if (impl_->display) {
    impl_->clear();
    gdk_window_remove_filter(nullptr, &Impl::filter, impl_.get());
  }
}

void GlobalShortcutService::init(App& app) {
  impl_->app = &app;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) throw std::runtime_error("global shortcuts need an X11 display");
  impl_->gdk_display = display;
  impl_->display = gdk_x11_display_get_xdisplay(display);
  impl_->root = DefaultRootWindow(impl_->display);
  Bool supported = False;
  XkbSetDetectableAutoRepeat(impl_->display, True, &supported);
  gdk_window_add_filter(nullptr, &Impl::filter, impl_.get());
}

void GlobalShortcutService::call(App& app, std::string_view operation, const Args&, Reply reply) {
  if (operation == "suspend") {
    impl_->suspend(app.window("main"));
    return reply.ok();
  }
  if (operation == "resume") {
    if (auto error = impl_->resume()) return reply.fail(*error);
    return reply.ok();
  }
  reply.fail("Command global_shortcut." + std::string(operation) + " is not available");
}

std::optional<std::string> GlobalShortcutService::register_hotkey(const KeyCombination& combination,
                                                                  ShortcutHandler handler) {
  if (!impl_->app) return "The global-shortcut service is not running";
  std::optional<std::string> result;
  if (!impl_->app->run_on_main_and_wait([&] { result = impl_->add(combination, std::move(handler)); }))
    return "The application is ending";
  return result;
}

void GlobalShortcutService::unregister_all() {
  if (!impl_->app) return;
  impl_->app->run_on_main_and_wait([&] { impl_->clear(); });
}

GlobalShortcutService& global_shortcuts(App& app) {
  auto* service = dynamic_cast<GlobalShortcutService*>(app.service("global_shortcut"));
  if (!service) throw std::logic_error("the global-shortcut service is not registered");
  return *service;
}

}  // namespace quillora::platform
