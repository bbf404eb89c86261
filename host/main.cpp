// The kaveno program. With no arguments it opens the desktop window (or, with
// no display, says so and serves the interface on 127.0.0.1). The same binary
// runs one command headless, lists the commands, or serves for a browser.
//
//   kaveno                                 desktop window
//   kaveno --version                       prints the version
//   kaveno commands                        every command with its arguments, as JSON
//   kaveno call --db FILE COMMAND [JSON]   runs one command, prints its JSON result
//   kaveno serve --db FILE --port N        interface and commands on 127.0.0.1:N

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/app_identity.h"
#include "host/desktop_window.h"
#include "host/host_context.h"
#include "host/serve_mode.h"
#include "host/startup_probe.h"
#include "host/sync_commands.h"
#include "store/user_error.h"

namespace {

using namespace kaveno::host;
using nlohmann::json;

constexpr unsigned short kFallbackPort = 8787;

int usage() {
  std::cerr << "usage: kaveno [--version | commands | call --db FILE COMMAND [JSON] | serve --db FILE --port N]\n";
  return 2;
}

std::filesystem::path defaultDatabasePath() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base =
      dataHome && *dataHome ? std::filesystem::path(dataHome) : std::filesystem::path(home ? home : ".") / ".local/share";
  // A folder that cannot be made is reported by the database's open, as for
  // --db.
  std::error_code ignored;
  std::filesystem::create_directories(base / "kaveno", ignored);
  return base / "kaveno" / "kaveno.db";
}

// Options after the verb: --db FILE, --port N; the rest stay positional.
struct Options {
  std::optional<std::string> db;
  std::optional<long> port;
  std::vector<std::string> positional;
};

std::optional<Options> parseOptions(int argc, char** argv, int first) {
  Options options;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--db" || arg == "--port") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--db") {
        options.db = value;
      } else {
        char* end = nullptr;
        const long port = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || port < 0 || port > 65535) return std::nullopt;
        options.port = port;
      }
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      options.positional.push_back(arg);
    }
  }
  return options;
}

// Start-up failures the user can mend (here a database that does not open;
// a taken port in serveOn) end the program with one line on standard error
// and exit code 1; a context that cannot be built for any other reason, with
// 101.
std::unique_ptr<HostContext> buildOrDie(const std::filesystem::path& databasePath) {
  try {
    return buildHostContext(databasePath);
  } catch (const DatabaseUnavailable& error) {
    std::cerr << error.what() << "\n";
    std::exit(1);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    std::exit(101);
  }
}

int listCommands() {
  auto context = buildOrDie({});
  std::cout << commandSchema(context->commands).dump(2) << "\n";
  return 0;
}

int callCommand(const Options& options) {
  if (!options.db || options.positional.empty() || options.positional.size() > 2) return usage();
  json args = json::object();
  if (options.positional.size() == 2) {
    try {
      args = parseCommandJson(options.positional[1]);
    } catch (const kaveno::UserError& error) {
      std::cout << refusalJson(error.what(), error.code()).dump() << "\n";
      return 1;
    }
    if (!args.is_object()) {
      std::cout << refusalJson("بيانات الطلب غير صالحة", "invalid_request").dump() << "\n";
      return 1;
    }
  }
  auto context = buildOrDie(*options.db);
  CommandContext commandContext{*context, context->owner, nullptr};
  const CommandOutcome outcome = context->commands.call(options.positional[0], args, commandContext);
  if (outcome.kind != CommandOutcome::Kind::Ok) {
    std::cout << outcome.toJson().dump() << "\n";
    return 1;
  }
  std::cout << outcome.result.dump() << "\n";
  return 0;
}

void announce(unsigned short port) {
  std::cout << "Kaveno serving on http://127.0.0.1:" << port << "/" << std::endl;
}

// Serves until the process ends, or returns 1 having said why the port
// cannot be listened on.
int serveOn(HostContext& context, unsigned short port) {
  try {
    runServeMode(context, port, announce);
  } catch (const PortUnavailable& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}

int serve(const Options& options) {
  if (!options.db || !options.port || !options.positional.empty()) return usage();
  auto context = buildOrDie(*options.db);
  startSyncEngine(*context);
  return serveOn(*context, static_cast<unsigned short>(*options.port));
}

int serveWithoutDisplay(HostContext& context) {
  std::cout << "لا توجد شاشة متاحة لفتح نافذة البرنامج؛ يعمل كافينو في وضع الخدمة على هذا الجهاز.\n"
               "No display available: serving the interface on 127.0.0.1 instead."
            << std::endl;
  try {
    runServeMode(context, kFallbackPort, announce);
  } catch (const PortUnavailable&) {
    return serveOn(context, 0);  // the usual port is taken
  }
  return 0;
}

int runDesktop(int argc, char** argv) {
  auto context = buildOrDie(defaultDatabasePath());
  startSyncEngine(*context);
  if (!initDisplay(&argc, &argv)) return serveWithoutDisplay(*context);
  bool restart = false;
  {
    auto window = openMainWindow(*context);
    watchStartup(*window);
    restart = runEventLoop(*window);
  }
  if (restart) {
    execv("/proc/self/exe", argv);
    std::cerr << "[desktop] restart failed\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  markProcessStart();
  if (argc == 1) return runDesktop(argc, argv);
  const std::string verb = argv[1];
  if (verb == "--version" && argc == 2) {
    std::cout << kVersion << "\n";
    return 0;
  }
  if (verb == "commands" && argc == 2) return listCommands();
  auto options = parseOptions(argc, argv, 2);
  if (!options) return usage();
  if (verb == "call") return callCommand(*options);
  if (verb == "serve") return serve(*options);
  return usage();
}
