#pragma once
// Synthetic keyboard input to whichever window has the focus (XTest), on an X connection of its own
// so it may be used from any thread.

#include <chrono>

namespace quillora::platform {

// Sends the copy chord: Control down, the key that types "c" on the current layout, Control up.
// Modifiers that the user still holds (the shortcut's own, typically) would turn the chord into
// Ctrl+Alt+C and the like, so it first waits up to `modifier_wait` for them to come up. A step that
// fails is skipped; a key still held at the end is released.
// Then waits until a program has taken the CLIPBOARD selection (the focused one has copied), at most
// `copy_wait`: a program with nothing selected copies nothing, and a busy one may take a while.
// Nothing is sent when the focus is in one of this process's own windows: the chord would copy from
// ourselves, or be recorded as a shortcut.
void send_copy_chord(std::chrono::milliseconds modifier_wait, std::chrono::milliseconds copy_wait);

}  // namespace quillora::platform
