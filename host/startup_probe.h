#pragma once
// Measures start-up for the benchmark: with KAVENO_REPORT_READY set, prints
// "[desktop] interface ready in N ms" (from process start) once the interface
// has drawn its shell. Does nothing otherwise.

#include "host/native_window.h"

namespace kaveno::host {

void markProcessStart();
void watchStartup(NativeWindow& window);

// The script that resolves once the interface shell is on screen.
extern const char* const kInterfaceReadyScript;

}  // namespace kaveno::host
