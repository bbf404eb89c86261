#pragma once
// The small surface a desktop web view offers the rest of the program. The
// Linux host implements it with GTK and WebKitGTK; a Windows host with WebView2
// implements the same interface and nothing else changes.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace kaveno::host {

struct Size {
  int width = 0;
  int height = 0;
};

struct Position {
  int x = 0;
  int y = 0;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  virtual Size innerSize() const = 0;
  virtual Size outerSize() const = 0;
  virtual Position innerPosition() const = 0;
  virtual Position outerPosition() const = 0;
  virtual double scaleFactor() const = 0;
  virtual std::string title() const = 0;
  virtual bool isMaximized() const = 0;
  virtual bool isMinimized() const = 0;
  virtual bool isFullscreen() const = 0;
  virtual bool isFocused() const = 0;
  virtual bool isVisible() const = 0;
  virtual std::string theme() const = 0;  // "light" or "dark"
  virtual Size webviewSize() const = 0;
  virtual Position webviewPosition() const = 0;
  virtual void toggleMaximize() = 0;

  // Closes the window and starts the program again once the loop has ended.
  virtual void requestRestart() = 0;

  // Runs a script in the page and hands its JSON-encoded result (or an error
  // text) to `done` on the window's thread. Used by the tests and the start-up
  // measurement.
  virtual void evaluate(const std::string& script,
                        std::function<void(bool ok, const std::string& jsonOrError)> done) = 0;

  // Saves what the web view shows as a PNG file.
  virtual void snapshot(const std::string& pngPath, std::function<void(bool ok)> done) = 0;
};

}  // namespace kaveno::host
