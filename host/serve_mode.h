#pragma once
// Serve mode: the interface and the command bridge over HTTP on 127.0.0.1 only,
// for a browser on this machine and for end-to-end tests. Commands need the
// per-launch token that only the served page receives; the Host and Origin
// headers must name this server, so a page elsewhere (or a rebound DNS name)
// cannot drive the program.

#include <functional>
#include <stdexcept>
#include <string>

namespace kaveno::host {

struct HostContext;

// The port could not be listened on (another program holds it, or it is not
// allowed). what() is the line for the user: Arabic first, then the system's
// reason.
class PortUnavailable : public std::runtime_error {
 public:
  PortUnavailable(unsigned short port, const std::string& reason);
};

inline constexpr const char* kCommandPath = "/__kaveno/command";
inline constexpr const char* kTokenHeader = "X-Kaveno-Token";

// Listens on 127.0.0.1:port (0 picks a free port), calls `listening` with the
// bound port, then serves until the process ends. Throws PortUnavailable
// when it cannot listen.
void runServeMode(HostContext& context, unsigned short port, const std::function<void(unsigned short)>& listening);

}  // namespace kaveno::host
