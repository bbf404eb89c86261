// Opens the real desktop window (run under Xvfb), waits for the interface,
// makes command round-trips through the web view's bridge and saves a
// screenshot of what the window shows.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/desktop_window.h"
#include "host/host_context.h"
#include "host/startup_probe.h"

namespace kaveno::host {
namespace {

using nlohmann::json;

// Runs the window's loop until `steps` calls finish(), or fails after 60 s.
class WindowTest : public ::testing::Test {
 protected:
  // initDisplay must succeed before anything else runs. A temporary folder named with the process
  // id keeps parallel runs apart, and the XDG data and cache variables point into it before
  // buildHostContext and openMainWindow are called.
  void SetUp() override {
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(initDisplay(&argc, &argv)) << "no display: run under xvfb-run";
    const auto data = std::filesystem::temp_directory_path() / ("kaveno-window-test-" + std::to_string(getpid()));
    setenv("XDG_DATA_HOME", (data / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
    std::filesystem::create_directories(data);
    context = buildHostContext(data / "kaveno.db");
    window = openMainWindow(*context);
  }

  // Runs the script in the page and spins the main loop until its callback fires. A failed
  // evaluation records a failure and returns null, and text that is not JSON returns a discarded
  // value because parse is told not to throw.
  json evaluateJson(const std::string& script) {
    json result;
    bool done = false;
    window->evaluate(script, [&](bool ok, const std::string& text) {
      EXPECT_TRUE(ok) << text;
      result = ok ? json::parse(text, nullptr, false) : json();
      done = true;
    });
    spinUntil(done);
    return result;
  }

  // Blocks on the default GLib context one event at a time until done turns true or 60 s of
  // monotonic time pass. done is taken by reference so callbacks run during the iteration can set
  // it.
  static void spinUntil(const bool& done) {
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(done) << "timed out waiting for the window";
  }

  // Evaluates kInterfaceReadyScript and retries it 50 ms after each failure, until it succeeds or
  // spinUntil's deadline fails the test.
  void waitForInterface() {
    bool ready = false;
    std::function<void()> attempt = [&] {
      window->evaluate(kInterfaceReadyScript, [&](bool ok, const std::string&) {
        if (ok) {
          ready = true;
        } else {
          // G_SOURCE_REMOVE makes each timeout fire once; the next retry is added only by the next
          // failure.
          g_timeout_add(50, [](gpointer f) -> gboolean { (*static_cast<std::function<void()>*>(f))(); return G_SOURCE_REMOVE; }, &attempt);
        }
      });
    };
    attempt();
    spinUntil(ready);
  }

  std::unique_ptr<HostContext> context;
  std::unique_ptr<NativeWindow> window;
};

// Checks the window's title and 1200×800 inner size, the page's direction, language and origin,
// and then the command bridge.
TEST_F(WindowTest, ShowsTheInterfaceAndAnswersCommandsThroughTheBridge) {
  waitForInterface();
  EXPECT_EQ(window->title(), "كافينو");
  EXPECT_EQ(window->innerSize().width, 1200);
  EXPECT_EQ(window->innerSize().height, 800);

  const json page = evaluateJson("return {dir: document.documentElement.dir, lang: document.documentElement.lang,"
                                 " origin: location.origin}");
  EXPECT_EQ(page, (json{{"dir", "rtl"}, {"lang", "ar"}, {"origin", "kaveno://app"}}));

  // The token is read from the page's meta tag, or is empty when that tag is absent. ask posts a
  // call to the kaveno message handler and parses the JSON text it answers with.
  const std::string bridge =
      "const token = document.querySelector('meta[name=kaveno-token]')?.content ?? '';"
      "const ask = async (call) => JSON.parse(await window.webkit.messageHandlers.kaveno.postMessage(call));";
  EXPECT_EQ(evaluateJson(bridge + "return await ask({command: 'plugin:app|version', args: {}, token});"),
            (json{{"result", "0.1.25"}}));
  EXPECT_EQ(evaluateJson(bridge + "return await ask({command: 'plugin:window|inner_size', args: {}, token});"),
            (json{{"result", {{"width", 1200}, {"height", 800}}}}));
  // A wrong token gets an error with code forbidden instead of a result.
  EXPECT_EQ(evaluateJson(bridge + "return await ask({command: 'plugin:app|version', args: {}, token: 'guess'});"),
            (json{{"error", "غير مصرح"}, {"code", "forbidden"}}));
  // An unknown command gets code unknown_command, and its error names the command.
  const json unknown = evaluateJson(bridge + "return await ask({command: 'plugin:fs|read', args: {}, token});");
  EXPECT_EQ(unknown["error"], "أمر غير معروف: plugin:fs|read");
  EXPECT_EQ(unknown["code"], "unknown_command");

  const char* shots = std::getenv("KAVENO_SCREENSHOTS");
  // KAVENO_SCREENSHOTS chooses the folder; otherwise the system temporary folder is used.
  const std::filesystem::path folder = shots ? shots : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(folder);
  const auto path = folder / "desktop-window.png";
  bool saved = false, done = false;
  window->snapshot(path.string(), [&](bool ok) {
    saved = ok;
    done = true;
  });
  spinUntil(done);
  EXPECT_TRUE(saved);
  // A file of 10,000 bytes or less is taken as a blank capture.
  EXPECT_GT(std::filesystem::file_size(path), 10'000u) << "the screenshot looks empty";
}

}  // namespace
}  // namespace kaveno::host
