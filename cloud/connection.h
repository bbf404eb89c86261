#pragma once
// One connection of the server (connections.h): the part every kind shares,
// and the two kinds. Internal to the server.

#include "cloud/connections.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>

namespace kaveno::cloud {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Connections& owner, boost::asio::ip::address address) : owner_(owner), address_(std::move(address)) {}
  virtual ~Connection() { owner_.leave(*this); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  virtual void start() = 0;
  // Ends the connection; from any thread.
  virtual void close() = 0;

  const boost::asio::ip::address& address() const { return address_; }
  long long id = 0;  // set by Connections::enter

 protected:
  Connections& owner_;
  ConnectionHost& host() { return owner_.host(); }

 private:
  boost::asio::ip::address address_;
};

std::shared_ptr<Connection> makeHttpConnection(Connections& owner, boost::asio::ip::tcp::socket socket,
                                               boost::asio::ip::address address);
// Takes over an HTTP connection whose request asked for the upgrade.
std::shared_ptr<Connection> makeRealtimeConnection(Connections& owner, boost::asio::ip::tcp::socket socket,
                                                   boost::asio::ip::address address,
                                                   boost::beast::http::request<boost::beast::http::string_body> upgrade,
                                                   std::optional<Caller> caller);

}  // namespace kaveno::cloud
