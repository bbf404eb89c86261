#pragma once
// The desktop window: the platform's web view showing the interface from the
// asset table, with the command bridge. Implemented per platform (Linux:
// webview_gtk.cpp); the rest of the program only sees this header and
// NativeWindow.

#include <functional>
#include <memory>

#include "host/native_window.h"

namespace kaveno::host {

struct HostContext;

// Connects to the display. False when there is none (no DISPLAY / Wayland).
bool initDisplay(int* argc, char*** argv);

// Creates the main window and loads the start page.
std::unique_ptr<NativeWindow> openMainWindow(HostContext& context);

// Runs the event loop until the window closes. Returns true when the
// interface asked for a restart.
bool runEventLoop(NativeWindow& window);

// Runs `task` on the window's thread once the loop is idle.
void postToWindowThread(std::function<void()> task);

}  // namespace kaveno::host
