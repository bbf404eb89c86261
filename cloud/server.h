#pragma once
// The HTTP and WebSocket front: checks the API key and the bearer token, then
// hands each request to the auth, REST, storage or realtime service.
// Connections run on a few I/O threads and the services' work on a fixed
// pool (connections.h); all state lives in PostgreSQL, so several instances
// can serve one database.

#include "cloud/config.h"

#include <memory>

namespace kaveno::cloud {

class Server {
 public:
  explicit Server(Config config);
  ~Server();

  // Applies migrations, loads the table catalogue and starts listening.
  // Returns the bound port (useful with port 0).
  unsigned short start();
  void stop();  // closes the listener and every open connection, then returns

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kaveno::cloud
