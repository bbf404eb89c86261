// One cloud instance under many connections, each figure beside its target:
//   subscribers: 10,000 realtime WebSocket subscribers (100 shops of 100
//                devices) joined at once; the server's memory with all of
//                them open, and the delay from a REST write to its arrival
//                at every subscriber of that shop (p50, p99)
//   idle       : 1,000 connections that never send a request, closed by the
//                server once their deadline passes; its threads stay few
// The server runs as its own process (build/kaveno-cloud), so its memory is
// its own; the clients share this process and one I/O thread.
// Targets: memory under 1 GiB, delivery p99 under 250 ms; idle connections
// closed within a few seconds of the head deadline.

#include "cloud/jwt.h"
#include "cloud/pg.h"
#include "cloud/testing/http_client.h"
#include "cloud/testing/throwaway_cluster.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

#ifndef KAVENO_CLOUD_PROGRAM
#error "KAVENO_CLOUD_PROGRAM must name the kaveno-cloud binary"
#endif

namespace {

using namespace kaveno::cloud;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Measures one server process under many connections. CloudProcess forks and execs the server
// binary with a temporary JSON config and waits until its port accepts. openShop signs each shop
// up over HTTP, reading the verification token straight from the database. Subscriber objects then
// open WebSocket channels on one client io_context thread. runBench fixes the order: shops first,
// subscribers joined in waves, timed REST writes whose send times sit in Writes and are matched by
// sequence number on arrival, then raw idle sockets. Memory and thread counts come from the
// child's /proc status file.
constexpr int kShops = 100;
constexpr int kDevicesPerShop = 100;
constexpr int kWritesPerShop = 3;
constexpr int kIdleConnections = 1000;
// Used only in printed text; the wait for idle connections to close does not depend on it.
constexpr int kHeadDeadlineSeconds = 15;  // the server's default

// Fractional milliseconds, so sub-millisecond delays keep their precision in the percentiles:
// 1,500 µs gives 1.5.
double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Enough file descriptors for both ends of every connection.
void raiseFileLimit(rlim_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max < wanted) limit.rlim_max = wanted;  // root may raise the hard limit
  // The soft limit may not exceed the hard one; after the line above, asking for 40,000 sets both
  // to at least 40,000.
  limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
  // Raising the hard limit needs privilege; when refused, the soft limit is raised to the existing
  // hard limit instead. The return codes of these calls are not checked.
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Reads one field of /proc/<pid>/status. A line such as "VmRSS:   524288 kB" gives 524288, since
// stol skips the spaces and stops at " kB". The value is in kB, which callers divide by 1024 for
// MiB. Returns -1 when no line starts with the field name.
long statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The server as a child process, configured through a file.
class CloudProcess {
 public:
  // Forks, and the child execs the server with --config and the file path. The parent then tries a
  // TCP connect every 100 ms, up to 600 times (about 60 s), and throws if none succeeds.
  CloudProcess(const std::filesystem::path& configFile, unsigned short port) : port_(port) {
    std::string program = KAVENO_CLOUD_PROGRAM;
    std::string flag = "--config";
    std::string file = configFile.string();
    char* argv[] = {program.data(), flag.data(), file.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      execv(argv[0], argv);
      // _exit skips the parent's atexit handlers and stdio flushing, which the forked copy would
      // otherwise repeat; 127 is the usual status for a program that could not be run.
      _exit(127);
    }
    for (int i = 0; i < 600; ++i) {
      if (accepts()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("kaveno-cloud did not start");
  }
  // SIGTERM, then waitpid reaps the child, so the bench does not return before the server has
  // exited.
  ~CloudProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  // A bare TCP connect on a fresh io_context; success only means something listens on the port,
  // and no HTTP exchange is tried.
  bool accepts() const {
    net::io_context io;
    tcp::socket socket(io);
    beast::error_code ec;
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), ec);
    return !ec;
  }
  unsigned short port_;
  pid_t pid_ = -1;
};

// Binding port 0 lets the kernel choose an unused port; the acceptor closes on return, leaving the
// number free for the server's config.
unsigned short freePort() {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// A signed-up shop: its owner's bearer token and the id of the tenant created for it. Subscribers
// keep references to these, so the shops vector must not grow once subscribers exist.
struct Shop {
  std::string token;
  std::string tenant;
};

// Signs up, reads the newest outbox token_hash for this recipient through the superuser
// connection, verifies it to get a session, then creates a tenant owned by that user. The bearer
// is cleared first so signup does not carry the previous shop's token. The client is left holding
// this shop's token.
Shop openShop(testing::HttpClient& c, PgConnection& super, const std::string& email) {
  c.setBearer("");
  c.send("POST", "/auth/v1/signup", json{{"email", email}, {"password", "bench-password"}}.dump());
  auto hash = super.exec("select token_hash from auth.outbox where recipient = $1 order by id desc limit 1", {email}).text(0, 0);
  auto session = c.send("POST", "/auth/v1/verify", json{{"type", "signup"}, {"token_hash", hash}}.dump()).json();
  Shop shop{session["access_token"], ""};
  c.setBearer(shop.token);
  auto t = c.send("POST", "/rest/v1/tenants", json{{"name", email}, {"owner_id", session["user"]["id"]}}.dump(),
                  {{"Prefer", "return=representation"}});
  // return=representation makes the insert answer with the created rows as an array, so element 0
  // holds the new tenant.
  shop.tenant = t.json()[0]["id"];
  return shop;
}

// When each write was sent, by its sequence number; read by the client thread.
struct Writes {
  // One slot per write, indexed by seq from 0 to kShops * kWritesPerShop - 1 (0 to 299). Each
  // holds steady_clock ticks. The slots are atomics because the main thread stores them while the
  // client thread loads them.
  explicit Writes(int count) : sentAt(static_cast<std::size_t>(count)) {}
  std::vector<std::atomic<Clock::rep>> sentAt;
};

// One subscriber: connects, joins its shop's channel, then records the delay
// of every change that reaches it. Runs on the clients' single I/O thread.
class Subscriber : public std::enable_shared_from_this<Subscriber> {
 public:
  // Each socket gets its own strand on the shared io_context. The referenced shop, writes, delays
  // and counters must outlive every handler; runBench keeps them alive by joining the client
  // thread before they leave scope.
  Subscriber(net::io_context& io, unsigned short port, std::string key, const Shop& shop, Writes& writes,
             std::vector<double>& delays, std::atomic<int>& joined, std::atomic<int>& failed)
      : ws_(net::make_strand(io)), port_(port), key_(std::move(key)), shop_(shop), writes_(writes), delays_(delays),
        joined_(joined), failed_(failed) {}

  // Call only once a shared_ptr owns the object, since each handler captures shared_from_this to
  // keep it alive. The chain runs connect, handshake, join write, then reads until an error.
  void start() {
    beast::get_lowest_layer(ws_).async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_),
                                               [self = shared_from_this()](beast::error_code ec) { self->connected(ec); });
  }

  // Posted to the subscriber's strand so the close cannot interleave with a handler there. Closing
  // makes the pending async_read end with an error, which stops the loop and drops the handlers'
  // last reference.
  void close() {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().close(ec);
    });
  }

 private:
  // runBench waits on joined plus failed, so a subscriber that stops before its join reply without
  // landing here keeps that wait going until its five-minute cap.
  void fail() { ++failed_; }

  void connected(beast::error_code ec) {
    if (ec) return fail();
    // The anon key goes in the query string of the upgrade request.
    ws_.async_handshake("127.0.0.1", "/realtime/v1/websocket?apikey=" + key_ + "&vsn=1.0.0",
                        [self = shared_from_this()](beast::error_code e) { self->handshaken(e); });
  }

  void handshaken(beast::error_code ec) {
    if (ec) return fail();
    ws_.text(true);
    // Kept in a member so the buffer outlives async_write. The join asks for every kind of change
    // (event "*") to public.parties, filtered to this shop's tenant, and authenticates with the
    // shop's token. ref "1" is how read() recognises the reply.
    join_ = json{{"topic", "realtime:tenant:" + shop_.tenant + ":all"},
                 {"event", "phx_join"},
                 {"ref", "1"},
                 {"join_ref", "1"},
                 {"payload",
                  {{"access_token", shop_.token},
                   {"config", {{"postgres_changes", json::array({{{"event", "*"}, {"schema", "public"}, {"table", "parties"},
                                                                   {"filter", "tenant_id=eq." + shop_.tenant}}})}}}}}}
                .dump();
    // Reading starts only after the join is written; the join reply and every change then arrive
    // through the same read loop.
    ws_.async_write(net::buffer(join_), [self = shared_from_this()](beast::error_code e, std::size_t) {
      if (e) return self->fail();
      self->read();
    });
  }

  void read() {
    // Any read error, including the one close() causes, ends the loop without counting a failure.
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      // The arrival time is taken before parsing, so JSON work is not counted as delivery delay.
      const auto arrived = Clock::now();
      auto message = json::parse(beast::buffers_to_string(self->buffer_.data()), nullptr, false);
      // async_read appends to the flat_buffer, so it must be emptied here or the next message
      // would be read onto the end of this one.
      self->buffer_.consume(self->buffer_.size());
      const std::string event = message.value("event", "");
      // Status "ok" in the reply to ref "1" counts as joined; any other status counts as a
      // failure.
      if (event == "phx_reply" && message.value("ref", "") == "1") {
        if (message["payload"].value("status", "") == "ok") {
          ++self->joined_;
        } else {
          self->fail();
        }
      } else if (event == "postgres_changes") {
        // seq rides inside the written party's data; -1 when absent. The range check keeps stray
        // values from indexing outside sentAt.
        const auto seq = message["payload"]["data"]["record"]["data"].value("seq", -1);
        if (seq >= 0 && seq < static_cast<int>(self->writes_.sentAt.size())) {
          // The send slot is stored before its POST goes out, so a delivered change always finds
          // it set. A write stamped at tick T that arrives 3 ms later adds 3.0.
          const Clock::time_point sent{Clock::duration{self->writes_.sentAt[static_cast<std::size_t>(seq)].load()}};
          self->delays_.push_back(milliseconds(arrived - sent));
        }
      }
      // Re-arms the read; the lambda's captured shared_ptr keeps the subscriber alive between
      // reads.
      self->read();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  unsigned short port_;
  std::string key_;
  const Shop& shop_;
  Writes& writes_;
  std::vector<double>& delays_;  // only touched on the single client thread
  std::atomic<int>& joined_;
  std::atomic<int>& failed_;
  std::string join_;
  beast::flat_buffer buffer_;
};

// Runs both phases in order against one server and prints the figures; it returns 0 whatever they
// show, and only an exception makes main report failure.
int runBench() {
  // Room for 10,000 subscriber sockets and 1,000 idle ones, plus headroom; the forked server
  // inherits the raised limit across fork and exec.
  raiseFileLimit(40'000);
  testing::ThrowawayCluster cluster;
  const auto url = cluster.createServerDatabase("kaveno_bench_connections");
  // A fresh random secret signs the anon key each run; the server learns it only from the config
  // file.
  const std::string secret = randomToken(40);
  const std::string key = signJwt({{"role", "anon"}}, secret);
  const unsigned short port = freePort();
  // The process id in the name keeps two runs from sharing a config file.
  const auto configFile = std::filesystem::temp_directory_path() / ("kaveno-bench-cloud-" + std::to_string(getpid()) + ".json");
  {
    // One address (this bench) opens every connection.
    std::ofstream(configFile) << json{{"database_url", url},
                                      {"jwt_secret", secret},
                                      {"anon_key", key},
                                      {"listen", "127.0.0.1:" + std::to_string(port)},
                                      {"pool_size", 8},
                                      {"max_connections_per_address", 20'000}}
                                     .dump();
  }
  // The config file is removed only after the server accepts connections.
  CloudProcess server(configFile, port);
  std::filesystem::remove(configFile);
  // The superuser connection is used only to read signup tokens from auth.outbox.
  PgConnection super(cluster.superuserUrl("kaveno_bench_connections"));
  testing::HttpClient http(port, key);

  std::printf("== %d realtime subscribers (%d shops of %d devices)\n", kShops * kDevicesPerShop, kShops, kDevicesPerShop);
  std::vector<Shop> shops;
  // Every shop is built before any subscriber, so the vector never reallocates under the
  // subscribers' references.
  for (int i = 0; i < kShops; ++i) shops.push_back(openShop(http, super, "shop" + std::to_string(i) + "@bench.test"));
  // Resident memory in kB before any subscriber connects.
  const long idleRss = statusField(server.pid(), "VmRSS");

  net::io_context clients;
  // Keeps run() from returning while nothing is pending, such as before the first start() and
  // between waves.
  auto guard = net::make_work_guard(clients);
  std::thread clientThread([&] { clients.run(); });
  Writes writes(kShops * kWritesPerShop);
  std::vector<double> delays;
  std::atomic<int> joined{0}, failed{0};
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  const auto joinStart = Clock::now();
  // Devices come online one per shop per round, 100 per round, so every shop fills evenly rather
  // than one after another.
  for (int d = 0; d < kDevicesPerShop; ++d) {
    for (const Shop& shop : shops) {
      auto subscriber = std::make_shared<Subscriber>(clients, port, key, shop, writes, delays, joined, failed);
      subscriber->start();
      subscribers.push_back(std::move(subscriber));
    }
    // At most a few hundred handshakes under way at once, as devices come online.
    while (joined + failed < static_cast<int>(subscribers.size()) - 400) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Final wait for the last subscribers, capped at five minutes from the first start.
  while (joined + failed < static_cast<int>(subscribers.size()) && Clock::now() - joinStart < std::chrono::minutes(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double joinSeconds = milliseconds(Clock::now() - joinStart) / 1000;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // VmRSS in kB, sampled a second after the last join.
  const long openRss = statusField(server.pid(), "VmRSS");
  const long threads = statusField(server.pid(), "Threads");
  std::printf("joined %d of %zu in %.1f s (%d failed); server threads %ld\n", joined.load(), subscribers.size(), joinSeconds,
              failed.load(), threads);
  std::printf("server memory: %.0f MiB with %d subscribers (%.0f MiB before them)   target: under 1024 MiB\n",
              openRss / 1024.0, joined.load(), idleRss / 1024.0);

  // Writes to every shop, spread over time; each reaches that shop's devices.
  int seq = 0;
  // Three rounds over all shops give 300 writes about 10 ms apart; seq = round * 100 + shop index,
  // so shop 5's second write has seq 105.
  for (int round = 0; round < kWritesPerShop; ++round) {
    for (const Shop& shop : shops) {
      http.setBearer(shop.token);
      // Stamped before the POST, so each delay covers the REST call as well as delivery.
      writes.sentAt[static_cast<std::size_t>(seq)] = Clock::now().time_since_epoch().count();
      // The upsert key is tenant_id and local_id, with local_id = seq; merge-duplicates makes a
      // repeated key an update rather than a conflict error.
      http.send("POST", "/rest/v1/parties?on_conflict=tenant_id,local_id",
                json{{"tenant_id", shop.tenant}, {"local_id", seq}, {"data", {{"seq", seq}, {"name", "زبون"}}}}.dump(),
                {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
      ++seq;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Each joined subscriber should see its own shop's three writes: 10,000 joined gives 30,000
  // deliveries.
  const std::size_t expected = static_cast<std::size_t>(joined.load()) * kWritesPerShop;
  const auto waitStart = Clock::now();
  std::size_t received = 0;
  // Polls for up to 30 s; delays is read on the client thread through a posted lambda and a
  // promise, because only that thread touches it.
  while (Clock::now() - waitStart < std::chrono::seconds(30)) {
    std::promise<std::size_t> count;
    net::post(clients, [&] { count.set_value(delays.size()); });
    received = count.get_future().get();
    if (received >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The final copy is also taken on the client thread; sorting then happens on this thread.
  std::promise<std::vector<double>> copy;
  net::post(clients, [&] { copy.set_value(delays); });
  std::vector<double> sorted = copy.get_future().get();
  std::sort(sorted.begin(), sorted.end());
  // VmHWM is the process's peak resident size, in kB.
  const long peakRss = statusField(server.pid(), "VmHWM");
  if (sorted.empty()) {
    std::printf("no change arrived\n");
  } else {
    // Percentiles are read from sorted indices size/2 and size*99/100: for 30,000 samples, entries
    // 15,000 and 29,700.
    std::printf("delivery write-to-subscriber: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu of %zu deliveries)   target: p99 under 250 ms\n",
                sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back(), sorted.size(), expected);
  }
  std::printf("server peak memory: %.0f MiB\n", peakRss / 1024.0);
  // Closes are posted to each strand; clearing the vector drops this thread's references, and
  // resetting the guard lets run() return once those closes and the failing reads have run.
  for (auto& subscriber : subscribers) subscriber->close();
  subscribers.clear();
  guard.reset();
  clientThread.join();

  // Connections that never send a request.
  std::printf("\n== %d idle connections (head deadline %d s)\n", kIdleConnections, kHeadDeadlineSeconds);
  // Two seconds for the server to drop the closed subscriber connections before its threads are
  // counted.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long threadsBefore = statusField(server.pid(), "Threads");
  net::io_context idleIo;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  // Plain synchronous connects; nothing is ever written on these sockets.
  for (int i = 0; i < kIdleConnections; ++i) {
    auto socket = std::make_unique<tcp::socket>(idleIo);
    socket->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    idle.push_back(std::move(socket));
  }
  // Times are measured from after the last connect, so earlier sockets have been open slightly
  // longer than their figure shows.
  const auto opened = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long threadsOpen = statusField(server.pid(), "Threads");
  // A closed connection reads end-of-file at once.
  std::vector<double> closedAfter;
  // Blocking reads in connection order, each returning once the server closes that socket; a read
  // that ends in error counts as closed, with its time in seconds.
  for (auto& socket : idle) {
    char byte;
    beast::error_code ec;
    socket->read_some(net::buffer(&byte, 1), ec);
    if (ec) closedAfter.push_back(milliseconds(Clock::now() - opened) / 1000);
  }
  std::sort(closedAfter.begin(), closedAfter.end());
  // Compares the server's thread count before and with the idle connections open.
  std::printf("server threads: %ld before, %ld with the idle connections open\n", threadsBefore, threadsOpen);
  if (!closedAfter.empty()) {
    std::printf("closed by the server: %zu of %d, the last after %.1f s   target: all, soon after %d s\n",
                closedAfter.size(), kIdleConnections, closedAfter.back(), kHeadDeadlineSeconds);
  }
  return 0;
}

}  // namespace

int main() {
  // Ignoring SIGPIPE makes a write to a socket the peer closed return an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);
  // Line-buffered stdout shows each figure as soon as it is printed, even when piped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    return runBench();
  } catch (const std::exception& e) {
    std::cerr << "connections bench failed: " << e.what() << "\n";
    return 1;
  }
}
