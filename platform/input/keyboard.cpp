/*
 * Sends a synthetic Ctrl+C to the focused window through XTest and waits for it to take effect.
 * send_copy_chord creates a KeyboardSimulator, which opens its own X connection and keeps it only
 * when XTest is present. It then waits for held modifiers to come up, stops if the focus is in one
 * of this process's windows, and starts watching CLIPBOARD through XFixes. After that it sends and
 * flushes the chord, then waits for a new clipboard owner or the time limit. Keys pressed but not
 * released stay in held_ so that the destructor releases them.
 */
#include "input/keyboard.hpp"

#include <poll.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace quillora::platform {
namespace {

class KeyboardSimulator {
 public:
  // Without XTest the connection is closed and display_ left null, so ready() is false; the other
  // methods use display_ unchecked and must only be called when ready() is true.
  KeyboardSimulator() : display_(XOpenDisplay(nullptr)) {
    int event_base, error_base, major, minor;
    if (display_ && !XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  // XSync makes the releases reach the server before the connection closes.
  ~KeyboardSimulator() {
    if (!display_) return;
    for (KeyCode key : held_) XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XSync(display_, False);
    XCloseDisplay(display_);
  }
  KeyboardSimulator(const KeyboardSimulator&) = delete;
  KeyboardSimulator& operator=(const KeyboardSimulator&) = delete;

  bool ready() const { return display_ != nullptr; }

  // Whether the keyboard focus is in a window of this process (its top-level carries our pid), where
  // the chord would copy from ourselves, or reach a shortcut being recorded.
  bool focus_is_ours() {
    const ::Window root = DefaultRootWindow(display_);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == PointerRoot) {  // the focus follows the pointer: the window under it
      ::Window root_return = 0, child = 0;
      int x, y, wx, wy;
      unsigned mask;
      XQueryPointer(display_, root, &root_return, &child, &x, &y, &wx, &wy, &mask);
      focus = child;
    }
    // With only_if_exists set to True the atom is None when no client ever created it, and then
    // the loop does not run and the answer is false.
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
    // Climbs from the focused window toward the root, testing each window's _NET_WM_PID, because
    // the pid sits on the top-level window, not on a focused child.
    for (::Window window = focus; window != None && window != root && pid_atom != None;) {
      if (window_pid(window, pid_atom) == static_cast<long>(getpid())) return true;
      ::Window root_return = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, window, &root_return, &parent, &children, &count)) break;
      if (children) XFree(children);
      window = parent;
    }
    return false;
  }

  // From now on, notes when a program takes the CLIPBOARD selection; false without XFixes.
  bool watch_clipboard() {
    int error_base;
    // The base is kept because the XFixesSelectionNotify event type is offset by it, and
    // wait_for_clipboard_owner matches on that sum.
    if (!XFixesQueryExtension(display_, &fixes_event_base_, &error_base)) return false;
    XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), XInternAtom(display_, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask);
    // The round trip makes the server register the watch before the chord is sent.
    XSync(display_, False);
    return true;
  }

  // Waits until a program has taken the CLIPBOARD selection since `watch_clipboard`, or `limit` has passed.
  void wait_for_clipboard_owner(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Every queued event is drained first, and any that is not the selection notice is
      // discarded.
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == fixes_event_base_ + XFixesSelectionNotify) return;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      // duration_cast truncates, so one extra millisecond keeps poll from waking just before the
      // deadline: with 2.6 ms left, left is 2 and poll waits 3. The loop rechecks whether or not
      // poll saw input.
      poll(&connection, 1, static_cast<int>(left.count()) + 1);
    }
  }

  void press(KeySym symbol) {
    const KeyCode key = XKeysymToKeycode(display_, symbol);
    // A keysym with no keycode on this layout, or a rejected fake event, is not recorded, so the
    // destructor never releases a key this object did not press.
    if (!key || !XTestFakeKeyEvent(display_, key, True, CurrentTime)) return;
    held_.push_back(key);
  }
  void release(KeySym symbol) {
    const KeyCode key = XKeysymToKeycode(display_, symbol);
    if (!key) return;
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    std::erase(held_, key);
  }
  void click(KeySym symbol) {
    press(symbol);
    release(symbol);
  }
  void flush() { XSync(display_, False); }

  // Waits until no modifier key is down, or `limit` has passed.
  void wait_for_modifiers_up(std::chrono::milliseconds limit) {
    std::vector<KeyCode> modifiers;
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (!map) return;
    const KeyCode num_lock = XKeysymToKeycode(display_, XK_Num_Lock);
    // The map holds 8 rows of max_keypermod keycodes, one row per modifier, and i / max_keypermod
    // is the row. With 4 keys per row, i = 5 falls in row 1, the Lock row, which is skipped.
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
      const KeyCode key = map->modifiermap[i];
      // Caps Lock and Num Lock are toggles, not held keys.
      if (key && key != num_lock && i / map->max_keypermod != LockMapIndex) modifiers.push_back(key);
    }
    XFreeModifiermap(map);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      char keys[32] = {};
      XQueryKeymap(display_, keys);
      bool held = false;
      // XQueryKeymap sets one bit per keycode; keycode 37 is byte 4, bit 5.
      for (KeyCode key : modifiers) held = held || (keys[key / 8] & (1 << (key % 8)));
      if (!held) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  long window_pid(::Window window, Atom pid_atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    // Format-32 property data comes back from Xlib as an array of long, hence the long read.
    if (XGetWindowProperty(display_, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1)
      pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
  }

  Display* display_;
  std::vector<KeyCode> held_;
  int fixes_event_base_ = 0;
};

}  // namespace

void send_copy_chord(std::chrono::milliseconds modifier_wait, std::chrono::milliseconds copy_wait) {
  KeyboardSimulator keyboard;
  // Without a connection nothing is sent, but the caller still waits copy_wait as it would after a
  // real copy.
  if (!keyboard.ready()) {
    std::this_thread::sleep_for(copy_wait);
    return;
  }
  keyboard.wait_for_modifiers_up(modifier_wait);
  // Returning here also skips the clipboard wait.
  if (keyboard.focus_is_ours()) return;
  // Watched before the chord goes out, so a quick copy is not missed.
  const bool watched = keyboard.watch_clipboard();
  keyboard.press(XK_Control_L);
  keyboard.click(XK_c);
  keyboard.release(XK_Control_L);
  keyboard.flush();
  if (watched) keyboard.wait_for_clipboard_owner(copy_wait);
  else std::this_thread::sleep_for(copy_wait);
}

}  // namespace quillora::platform
