// kaveno-cloud: the cloud backend the desktop program syncs with.
//   kaveno-cloud [--config FILE]
// Settings may also come from KAVENO_CLOUD_* environment variables.

#include "cloud/server.h"

#include <csignal>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  std::string configFile;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) configFile = argv[++i];
    else {
      std::cerr << "usage: kaveno-cloud [--config FILE]\n";
      return 2;
    }
  }
  // A peer that hangs up mid-answer must end that connection, not the server.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    auto config = kaveno::cloud::loadConfig(configFile);
    kaveno::cloud::Server server(config);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // worker threads inherit the mask
    auto port = server.start();
    std::cerr << "[Cloud] listening on " << config.listenAddress << ":" << port << "\n";
    int received = 0;
    sigwait(&signals, &received);
    std::cerr << "[Cloud] stopping\n";
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "[Cloud] " << e.what() << "\n";
    return 1;
  }
  return 0;
}
