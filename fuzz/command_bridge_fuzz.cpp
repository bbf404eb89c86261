// The command bridge as serve mode drives it: a call's arguments parsed within
// the command limits, then run by the registry of a host context holding every
// command of the program over a throwaway database, as the device's owner.
// The input's first line names the command; a name that is not one of them
// picks one by the line's first byte, so every input runs a command. The rest
// of the input is the arguments' text. The database lives for the whole run,
// so one input works on what earlier ones wrote.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_registry.h"
#include "host/host_context.h"
#include "store/user_error.h"

namespace {

using namespace kaveno::host;

// The sync commands start the engine's threads and reach for the cloud; these
// hash a password on purpose slowly (tens of milliseconds, more under the
// sanitizers), which would starve the fuzzer.
bool skipped(std::string_view name) {
  return name.starts_with("sync.") || name == "auth.setAdministratorPassword" || name == "auth.signIn" ||
         name == "auth.changePassword" || name == "auth.setInvitePassword" || name == "auth.resetPassword";
}

struct Bridge {
  std::filesystem::path folder;
  std::unique_ptr<HostContext> host;
  std::vector<std::string> commands;
};

Bridge* bridge = nullptr;  // lives until the process ends

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("KAVENO_CLOUD_URL", "", 1);  // offline: cloud commands answer at once
  char folder[] = "/tmp/kaveno-fuzz-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  bridge = new Bridge{folder, nullptr, {}};
  bridge->host = buildHostContext(bridge->folder / "shop.db");
  for (const Command* command : bridge->host->commands.list()) {
    if (!skipped(command->name)) bridge->commands.push_back(command->name);
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(bridge->folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view name = input.substr(0, newline);
  const std::string_view text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  std::string command(name);
  if (!bridge->host->commands.find(command) || skipped(command)) {
    const auto pick = name.empty() ? 0u : static_cast<unsigned char>(name.front());
    command = bridge->commands[pick % bridge->commands.size()];
  }
  nlohmann::json args = nlohmann::json::object();
  if (!text.empty()) {
    try {
      args = parseCommandJson(text);
    } catch (const kaveno::UserError&) {
      return 0;  // answered 400 by the bridge
    }
  }
  CommandContext context{*bridge->host, bridge->host->owner, nullptr};
  bridge->host->commands.call(command, args, context);
  return 0;
}
