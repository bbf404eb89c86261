// The server's connections under abuse: a request's head is judged before its
// body is read, bodies are bounded per route, idle and slow connections are
// closed at their deadline, one address holds only so many connections, and
// open connections cost no thread each.

#include "cloud/server.h"
#include "cloud/testing/cloud_environment.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <thread>

namespace kaveno::cloud {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using testing::CloudEnvironment;
using namespace std::chrono_literals;

// A server of its own over the suite's database, with short deadlines.
class LimitedServer {
 public:
  // Port 0 lets the server pick a free port, which start() returns; the head and idle deadlines
  // both take deadlineSeconds, so by default a silent connection is closed after one second.
  explicit LimitedServer(int perAddress = 512, int deadlineSeconds = 1) {
    Config config;
    config.databaseUrl = CloudEnvironment::serverUrl();
    config.jwtSecret = CloudEnvironment::jwtSecret();
    config.anonKey = CloudEnvironment::apiKey();
    config.port = 0;
    config.headTimeoutSeconds = deadlineSeconds;
    config.idleTimeoutSeconds = deadlineSeconds;
    config.maxConnectionsPerAddress = perAddress;
    server_ = std::make_unique<Server>(config);
    port_ = server_->start();
  }
  unsigned short port() const { return port_; }

 private:
  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
};

class RawConnection {
 public:
  // Each RawConnection has its own io_context and connects synchronously, so the test thread alone
  // drives it.
  explicit RawConnection(unsigned short port) : socket_(io_) {
    socket_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }
  void send(const std::string& text) { net::write(socket_, net::buffer(text)); }
  // What the server sends until it closes the connection (or `patience` passes).
  std::string readUntilClosed(std::chrono::milliseconds patience = 10s) {
    std::string received;
    // Non-blocking reads let the loop poll every 10 ms and give up at the patience deadline, even
    // when the server neither sends nor closes.
    socket_.non_blocking(true);
    const auto until = std::chrono::steady_clock::now() + patience;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
      boost::system::error_code ec;
      const std::size_t n = socket_.read_some(net::buffer(buffer), ec);
      if (ec == net::error::would_block) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      // Any error other than would_block, end of stream included, counts as the server having
      // closed the connection.
      if (ec) {
        closed_ = true;
        break;
      }
      received.append(buffer, n);
    }
    return received;
  }
  bool closed() const { return closed_; }

 private:
  net::io_context io_;
  tcp::socket socket_;
  bool closed_ = false;
};

// Builds a complete head that declares contentLength body bytes and ends with the blank line, so
// the server judges the head and then waits for a body the tests never send.
std::string head(const std::string& requestLine, const std::string& headers, std::uint64_t contentLength) {
  return requestLine + "\r\nHost: 127.0.0.1\r\n" + headers + "Content-Length: " + std::to_string(contentLength) +
         "\r\n\r\n";
}

int statusOf(const std::string& answer) {
  // Takes the three digits after "HTTP/1.1 "; a shorter answer or one not starting that way gives
  // 0, for example a connection closed without any reply.
  return answer.size() > 12 && answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

int threadsOfThisProcess() {
  int count = 0;
  // Counts the entries of /proc/self/task, one per thread on Linux, skipping "." and ".."; if the
  // directory cannot be opened the count is 0.
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

// Every head below declares a body that is never sent, so any status proves the server answered
// from the head alone; the 60 MiB cases stay below the 64 MiB largest body, so their 401 comes
// from the key or token check.
TEST(ConnectionLimits, AHeadIsJudgedBeforeItsBodyIsRead) {
  const auto owner = CloudEnvironment::confirmedAccount("limits.owner@example.com");
  const std::string key = "apikey: " + CloudEnvironment::apiKey() + "\r\n";
  const std::string bearer = "Authorization: Bearer " + owner.accessToken + "\r\n";
  struct Case {
    std::string name;
    std::string head;
    int status;
  } cases[] = {
      {"60 MiB without the API key", head("POST /rest/v1/parties HTTP/1.1", "", 60ull << 20), 401},
      {"60 MiB with a forged token", head("POST /rest/v1/parties HTTP/1.1", key + "Authorization: Bearer x.y.z\r\n", 60ull << 20), 401},
      {"2 MiB to a table with the public key only", head("POST /rest/v1/parties HTTP/1.1", key, 2ull << 20), 413},
      {"17 MiB to a table, signed in", head("POST /rest/v1/parties HTTP/1.1", key + bearer, 17ull << 20), 413},
      {"11 MiB of pictures, signed in", head("POST /storage/v1/object/product-images/x.png HTTP/1.1", key + bearer, 11ull << 20), 413},
      {"a route the server does not have", head("POST /nowhere HTTP/1.1", key, 1ull << 20), 404},
  };
  for (const Case& c : cases) {
    RawConnection connection(CloudEnvironment::port());
    connection.send(c.head);  // and never the body
    const std::string answer = connection.readUntilClosed();
    EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.substr(0, 200);
    // The server must close after answering, since a kept-alive connection would read the unsent
    // body as the next request.
    EXPECT_TRUE(connection.closed()) << c.name << ": the unread body must not be taken for a request";
  }
}

TEST(ConnectionLimits, IdleAndSlowConnectionsAreClosedAtTheirDeadline) {
  LimitedServer server;
  RawConnection silent(server.port());
  RawConnection slow(server.port());
  // No blank line follows these headers, so the head never completes and only the head deadline
  // can end the connection.
  slow.send("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // the head never ends
  RawConnection slowBody(server.port());
  // 1000 bytes are declared and four sent; with one-second deadlines the body deadline is 2 × 1 s
  // + 1000 / 16384 s, which truncates to 0, so about two seconds.
  slowBody.send(head("POST /auth/v1/signup HTTP/1.1", "apikey: " + CloudEnvironment::apiKey() + "\r\n", 1000) + "{\"em");
  for (RawConnection* connection : {&silent, &slow}) {
    // Twenty seconds of patience far exceeds the one-second deadlines, so closed() shows the
    // server's close rather than the reader giving up.
    connection->readUntilClosed(20s);
    EXPECT_TRUE(connection->closed());
  }
  // A body's deadline is twice the head's plus its length at the slowest
  // rate allowed.
  slowBody.readUntilClosed(20s);
  EXPECT_TRUE(slowBody.closed());
}

TEST(ConnectionLimits, OneAddressHoldsOnlySoManyConnections) {
  // A 30-second deadline keeps the three held connections open for the whole test, so only the
  // limit of 3 can refuse the fourth.
  LimitedServer server(3, /*deadlineSeconds=*/30);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
  std::this_thread::sleep_for(200ms);  // the server has taken all three
  RawConnection refused(server.port());
  // The refused connection is closed right at accept, so half a second of patience is enough to
  // see it.
  refused.readUntilClosed(500ms);
  EXPECT_TRUE(refused.closed());
  // Destroying a RawConnection closes its socket; the server's connection for it ends and leaves,
  // which frees one place for the address.
  held.pop_back();  // one place frees up
  std::this_thread::sleep_for(200ms);
  RawConnection taken(server.port());
  // "Connection: close" makes the server close after answering, so readUntilClosed returns with
  // the answer instead of waiting out its patience.
  taken.send("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\napikey: " +
             CloudEnvironment::apiKey() + "\r\n\r\n");
  EXPECT_EQ(statusOf(taken.readUntilClosed(3s)), 200);
}

// Two hundred idle connections may add fewer than 20 threads, which holds only if waiting
// connections share the I/O threads instead of each holding one.
TEST(ConnectionLimits, OpenConnectionsCostNoThreadEach) {
  LimitedServer server;
  const int before = threadsOfThisProcess();
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 200; ++i) open.push_back(std::make_unique<RawConnection>(server.port()));
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(threadsOfThisProcess() - before, 20);
}

}  // namespace
}  // namespace kaveno::cloud
