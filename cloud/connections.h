#pragma once
// The server's open connections: HTTP/1.1 and, after an upgrade, realtime
// over WebSocket. They all run on a few I/O threads (asynchronous Beast);
// whatever blocks — PostgreSQL, password hashing, a service's answer — goes
// to the work pool, so ten thousand idle subscribers cost memory, not
// threads.
//
// A request's head is read first, under a deadline, and judged before any
// body byte is read: the API key, the route and the caller's token decide
// whether a body is read at all and how large it may be. Idle and slow
// connections are closed when their deadline passes, and one address may
// hold only so many connections at once.

#include "cloud/http_message.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kaveno::cloud {

class RealtimeHub;
class WorkPool;

// What the server decides from a request's head alone.
struct Admission {
  enum class Kind { kReadBody, kAnswer, kRealtime };
  Kind kind = Kind::kAnswer;
  std::uint64_t bodyLimit = 0;    // kReadBody: the most the route takes
  HttpResponse answer;            // kAnswer: sent without reading a body
  std::optional<Caller> caller;   // kRealtime: from the access_token parameter, if any
};

struct ConnectionLimits {
  std::chrono::seconds head{15};   // from a new connection to a whole request head
  std::chrono::seconds idle{60};   // a kept-alive connection waiting for its next request
  std::chrono::seconds write{60};  // one answer going out
  // A body's deadline: twice the head's, plus its length at this rate.
  std::uint64_t slowestBodyBytesPerSecond = 16 * 1024;
  std::size_t headBytes = 32 * 1024;
  std::size_t frameBytes = 1 << 20;   // one realtime message
  std::size_t outboxBytes = 8 << 20;  // unsent realtime messages before a reader that fell behind is dropped
  std::chrono::seconds realtimeIdle{90};
  int perAddress = 512;
};

// The server side of every connection.
class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;
  // On an I/O thread: must not block.
  virtual Admission admit(const HttpRequest& head) = 0;
  // On a work pool thread: may block; never throws.
  virtual HttpResponse answer(HttpRequest request) = 0;
  virtual RealtimeHub& hub() = 0;
  virtual WorkPool& work() = 0;
  virtual const ConnectionLimits& limits() const = 0;
};

class Connection;

// Every open connection, by id, and how many each address holds.
class Connections {
 public:
  explicit Connections(ConnectionHost& host) : host_(host) {}

  // Starts serving a newly accepted socket, or closes it at once when its
  // address already holds as many connections as it may.
  void accept(boost::asio::ip::tcp::socket socket);
  // Closes every connection and waits until they are gone, at most `patience`.
  void closeAll(std::chrono::milliseconds patience);
  std::size_t open() const;

  ConnectionHost& host() { return host_; }

  // For the connections themselves: a connection enters once made (an
  // upgraded one takes over its HTTP connection's place, unchecked) and
  // leaves when it is destroyed.
  bool enter(const std::shared_ptr<Connection>& connection, bool checkAddress);
  void leave(const Connection& connection);

 private:
  ConnectionHost& host_;
  mutable std::mutex mutex_;
  std::condition_variable gone_;
  std::map<long long, std::weak_ptr<Connection>> open_;  // guarded by mutex_
  std::map<boost::asio::ip::address, int> perAddress_;     // guarded by mutex_
  long long nextId_ = 1;                                   // guarded by mutex_
};

}  // namespace kaveno::cloud
