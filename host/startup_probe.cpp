/*
 * Times start-up from markProcessStart until the interface reports itself ready. watchStartup acts
 * only when KAVENO_REPORT_READY is set: it evaluates kInterfaceReadyScript in the window and
 * re-posts itself to the window thread whenever the script fails. Once the script succeeds it
 * prints the elapsed milliseconds.
 */
#include "host/startup_probe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/desktop_window.h"

namespace kaveno::host {

namespace {
// Stays at the default time point until markProcessStart runs, so that must be called before
// watchStartup for the figure to mean anything.
std::chrono::steady_clock::time_point gProcessStart;

void waitForShell(NativeWindow& window) {
  window.evaluate(kInterfaceReadyScript, [&window](bool ok, const std::string&) {
    if (!ok) {
      // The page was still loading (the script ran in the blank page that the
      // navigation replaced): try again.
      postToWindowThread([&window] { waitForShell(window); });
      return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              gProcessStart);
    std::printf("[desktop] interface ready in %lld ms\n", static_cast<long long>(elapsed.count()));
    std::fflush(stdout);
  });
}
}  // namespace

// Throws while the page is not on the kaveno: protocol, which sends the callback down the retry
// path. Otherwise it polls every 5 ms until the root element's kavenoReady data attribute is "1".
const char* const kInterfaceReadyScript =
    "if (location.protocol !== 'kaveno:') throw new Error('not loaded');"
    "return await new Promise((resolve) => {"
    "  const check = () => document.documentElement.dataset.kavenoReady === '1' ? resolve(true)"
    "                                                                        : setTimeout(check, 5);"
    "  check();"
    "});";

void markProcessStart() { gProcessStart = std::chrono::steady_clock::now(); }

void watchStartup(NativeWindow& window) {
  if (std::getenv("KAVENO_REPORT_READY")) waitForShell(window);
}

}  // namespace kaveno::host
