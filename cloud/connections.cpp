/*
 * Registry of open connections: accept checks a new socket against its address's cap, enter gives
 * a connection a fresh id and counts it for its address, and leave, called from the connection's
 * destructor, undoes both and wakes closeAll. One mutex guards the weakly held map, the
 * per-address counts and the id counter, so these run from any thread.
 */
#include "cloud/connections.h"

#include "cloud/connection.h"

namespace kaveno::cloud {

void Connections::accept(boost::asio::ip::tcp::socket socket) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  // A peer that vanished before its address could be read is dropped without making a connection.
  if (ec) return;  // gone already
  socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);
  auto connection = makeHttpConnection(*this, std::move(socket), peer.address());
  if (enter(connection, /*checkAddress=*/true)) connection->start();
  // Otherwise the connection is destroyed here, which closes its socket.
}

bool Connections::enter(const std::shared_ptr<Connection>& connection, bool checkAddress) {
  std::lock_guard lock(mutex_);
  int& held = perAddress_[connection->address()];
  if (checkAddress && held >= host_.limits().perAddress) {
    // operator[] inserted a zero count for an unknown address; erasing it here (only reachable
    // with a limit of 0 or less) keeps refused addresses out of the map.
    if (held == 0) perAddress_.erase(connection->address());
    return false;
  }
  ++held;
  connection->id = nextId_++;
  open_[connection->id] = connection;
  return true;
}

void Connections::leave(const Connection& connection) {
  if (connection.id == 0) return;  // never entered
  std::lock_guard lock(mutex_);
  open_.erase(connection.id);
  if (auto held = perAddress_.find(connection.address()); held != perAddress_.end() && --held->second <= 0) {
    perAddress_.erase(held);
  }
  gone_.notify_all();
}

void Connections::closeAll(std::chrono::milliseconds patience) {
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, weak] : open_)
      if (auto connection = weak.lock()) live.push_back(std::move(connection));
  }
  for (const auto& connection : live) connection->close();
  // Dropping these strong references lets the connections be destroyed, and their destructors'
  // leave calls are what empty open_ for the wait below.
  live.clear();
  std::unique_lock lock(mutex_);
  gone_.wait_for(lock, patience, [&] { return open_.empty(); });
}

std::size_t Connections::open() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace kaveno::cloud
