/*
 * Tests the mail relay end to end against a small SMTP listener run in the test process. A signup
 * through a running server must reach the listener with the expected subject, recipient, link and
 * AUTH PLAIN credentials, and its outbox row must then be marked sent. A delivery that fails must
 * keep its error and be sent on a later drain once its pause has passed. The links built by
 * mailLink may only lead to configured pages.
 */
#include "cloud/mail_relay.h"

#include "cloud/jwt.h"
#include "cloud/pg.h"
#include "cloud/server.h"
#include "cloud/testing/cloud_environment.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace kaveno::cloud {
namespace {

using nlohmann::json;
using testing::CloudEnvironment;
using namespace std::chrono_literals;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Speaks just enough SMTP on 127.0.0.1 for libcurl to hand over mail, and
// keeps what arrived: envelope recipients, the message and the AUTH PLAIN
// credentials.
class SmtpListener {
 public:
  // One entry per finished DATA block; the credentials are the ones the session held when MAIL
  // started it.
  struct Delivery {
    std::vector<std::string> recipients;
    std::string message;
    std::string credentials;  // "\0user\0password" as sent
  };

  // Port 0 lets the system pick a free port. The acceptor is listening before the thread starts,
  // so port() is usable at once. This relies on io_ and acceptor_ being declared before thread_.
  SmtpListener() : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~SmtpListener() {
    // The flag is set before the wake-up connection, so when accept() returns in serve() the loop
    // sees it and ends, and join() can return.
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);  // unblocks accept()
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

  // Rechecks every delivery on each notify until one lists the address or the wait runs out. If
  // several match, the last one in the list wins. Returns empty on timeout.
  std::optional<Delivery> waitForRecipient(const std::string& address, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    std::optional<Delivery> found;
    arrived_.wait_for(lock, wait, [&] {
      for (const auto& d : deliveries_)
        for (const auto& r : d.recipients)
          if (r == address) found = d;
      return found.has_value();
    });
    return found;
  }

 private:
  void serve() {
    // Serves one client at a time. A failed accept is skipped, and so is the wake-up connection
    // from the destructor.
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) continue;
      try {
        session(socket);
      } catch (const std::exception&) {
        // the client hung up; wait for the next one
      }
    }
  }

  // The streambuf lives for the whole session because read_until may pull in more than one line.
  // What is left over stays in it for the next readLine call.
  void session(tcp::socket& socket) {
    net::streambuf in;
    auto say = [&](const std::string& line) { net::write(socket, net::buffer(line + "\r\n")); };
    auto readLine = [&] {
      net::read_until(socket, in, "\r\n");
      std::istream s(&in);
      std::string line;
      std::getline(s, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    };
    say("220 test relay ready");
    Delivery current;
    std::string credentials;
    while (true) {
      std::string line = readLine();
      // The verb is the text before the first space, upper-cased so that "ehlo" and "EHLO" match
      // alike.
      std::string verb = line.substr(0, line.find(' '));
      for (auto& ch : verb) ch = static_cast<char>(toupper(ch));
      if (verb == "EHLO") {
        // Lines with "250-" continue the reply and the "250 " line ends it. Advertising AUTH PLAIN
        // is what lets the client send its user and password.
        say("250-test relay");
        say("250 AUTH PLAIN");
      } else if (verb == "AUTH") {
        // "AUTH PLAIN <response>", or "AUTH PLAIN" and the response on the next line.
        std::string encoded = line.substr(line.find(' ') + 1);
        // With "AUTH PLAIN abc" the remainder "PLAIN abc" still holds a space, so the part after
        // it is taken. With "AUTH PLAIN" the remainder "PLAIN" holds none, so 334 asks for the
        // response on a line of its own.
        if (encoded.find(' ') == std::string::npos) {
          say("334 ");
          encoded = readLine();
        } else {
          encoded = encoded.substr(encoded.find(' ') + 1);
        }
        credentials = base64Decode(encoded);
        say("235 accepted");
      } else if (verb == "MAIL") {
        // Each MAIL starts a fresh delivery, carrying the credentials from this session's AUTH.
        current = Delivery{{}, {}, credentials};
        say("250 ok");
      } else if (verb == "RCPT") {
        auto open = line.find('<');
        current.recipients.push_back(line.substr(open + 1, line.find('>') - open - 1));
        say("250 ok");
      } else if (verb == "DATA") {
        say("354 go on");
        // Reads until a line that is just "." and joins the lines with "\n", so the tests search
        // for "\n" rather than "\r\n".
        for (std::string body = readLine(); body != "."; body = readLine()) current.message += body + "\n";
        {
          std::lock_guard lock(mutex_);
          deliveries_.push_back(current);
        }
        // Notifies after the lock is released so a waiter can take it at once.
        arrived_.notify_all();
        say("250 queued");
      } else if (verb == "QUIT") {
        say("221 bye");
        return;
      } else {
        // Any other command, such as RSET or NOOP, is simply acknowledged.
        say("250 ok");
      }
    }
  }

  // Each character adds 6 bits, and a byte is emitted whenever 8 or more bits have gathered. Four
  // characters give 24 bits, which is 3 bytes. Two characters give 12 bits: one byte, with the 4
  // leftover bits dropped. Decoding stops at the first character outside the alphabet, such as '='
  // padding.
  static std::string base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, value = 0;
    for (char ch : text) {
      auto pos = alphabet.find(ch);
      if (pos == std::string::npos) break;
      value = (value << 6) | static_cast<int>(pos);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<char>((value >> bits) & 0xff));
      }
    }
    return out;
  }

  net::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Delivery> deliveries_;  // guarded by mutex_
};

// Points a config at the test database and at the listener. Port 0 lets the server choose its own
// port, and only one page is allowed as a link target.
Config relayConfig(unsigned short smtpPort) {
  Config c;
  c.databaseUrl = CloudEnvironment::serverUrl();
  c.jwtSecret = CloudEnvironment::jwtSecret();
  c.anonKey = CloudEnvironment::apiKey();
  c.port = 0;
  c.smtpUrl = "smtp://127.0.0.1:" + std::to_string(smtpPort);
  c.smtpUser = "relay-user";
  c.smtpPassword = "relay-pass";
  c.smtpFrom = "shop@kaveno.test";
  c.redirectUrls = {"http://127.0.0.1:5173/"};
  return c;
}

struct OutboxRow {
  bool sent;
  int attempts;
  std::string error;
};

// Reads the newest outbox row for the recipient. The Postgres boolean arrives as "t" or "f", and
// coalesce turns a missing error into "". Throws when the recipient has no row.
OutboxRow outboxRow(const std::string& recipient) {
  PgConnection db(CloudEnvironment::superuserUrl());
  auto r = db.exec("select sent_at is not null, attempts, coalesce(last_error, '') from auth.outbox "
                   "where recipient = $1 order by id desc limit 1", {recipient});
  if (r.rows() == 0) throw std::runtime_error("no outbox row for " + recipient);
  return {r.text(0, 0) == "t", std::stoi(r.text(0, 1)), r.text(0, 2)};
}

// A port nothing listens on: taken from the system, then given back.
unsigned short closedPort() {
  net::io_context io;
  tcp::acceptor a(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  // The acceptor is closed when the function returns, so a connection to this port is refused.
  return a.local_endpoint().port();
}

TEST(MailRelay, SignupMailGoesOutThroughTheRelayAndIsMarkedSent) {
  SmtpListener smtp;
  Server server(relayConfig(smtp.port()));
  testing::HttpClient client(server.start(), CloudEnvironment::apiKey());
  std::string email = "mail.relay@example.com";
  // The requested page lies under the one allowed page, so the link keeps its path.
  auto signup = client.send("POST", "/auth/v1/signup?redirect_to=" + testing::urlEncode("http://127.0.0.1:5173/accept-invite"),
                            json{{"email", email}, {"password", "s3cret-pass"}}.dump());
  ASSERT_EQ(signup.status, 200) << signup.body;

  auto mail = smtp.waitForRecipient(email, 20s);
  ASSERT_TRUE(mail) << "no mail reached the relay";
  EXPECT_NE(mail->message.find("Subject: Confirm Your Signup\n"), std::string::npos) << mail->message;
  EXPECT_NE(mail->message.find("To: <" + email + ">"), std::string::npos) << mail->message;
  EXPECT_NE(mail->message.find("http://127.0.0.1:5173/accept-invite?token_hash=" +
                               CloudEnvironment::mailedTokenHash(email, "signup") + "&type=signup"),
            std::string::npos) << mail->message;
  // 22 bytes: two zero separators plus the 10-character user and the 10-character password. The
  // length argument keeps the embedded zeros.
  EXPECT_EQ(mail->credentials, std::string("\0relay-user\0relay-pass", 22));

  // Marked once the relay accepted it; a moment after the listener saw it.
  OutboxRow row{};
  // Polls up to 100 times at 50 ms each, 5 s in all. The assignment inside the condition reloads
  // the row on every pass.
  for (int i = 0; i < 100 && !(row = outboxRow(email)).sent; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(row.sent);
  EXPECT_EQ(row.attempts, 1);
  EXPECT_EQ(row.error, "");
}

TEST(MailRelay, AFailedMailStaysWithItsErrorAndIsRetriedLater) {
  std::string email = "mail.retry@example.com";
  auto c = CloudEnvironment::client();
  ASSERT_EQ(c.send("POST", "/auth/v1/signup", json{{"email", email}, {"password", "s3cret-pass"}}.dump()).status, 200);
  // This signup goes through the shared test server, so its mail only waits in the outbox here.
  EXPECT_FALSE(outboxRow(email).sent) << "without a relay, mail waits in the outbox";

  MailRelay unreachable(relayConfig(closedPort()));
  // The connection to the closed port fails, so this first try records one attempt and an error.
  unreachable.drain();
  auto failed = outboxRow(email);
  EXPECT_FALSE(failed.sent);
  EXPECT_EQ(failed.attempts, 1);
  EXPECT_NE(failed.error, "");

  // Not due again at once; due once its pause has passed.
  SmtpListener smtp;
  MailRelay working(relayConfig(smtp.port()));
  // Run straight after the failure, the mail is not yet due, so nothing is sent.
  working.drain();
  EXPECT_FALSE(outboxRow(email).sent);
  // Backdating the last attempt by two minutes is enough here to make the mail due for the next
  // drain.
  PgConnection(CloudEnvironment::superuserUrl())
      .exec("update auth.outbox set last_attempt_at = now() - interval '2 minutes' where recipient = $1", {email});
  working.drain();
  auto retried = outboxRow(email);
  EXPECT_TRUE(retried.sent);
  EXPECT_EQ(retried.attempts, 2);
  EXPECT_EQ(retried.error, "");
  // drain() delivers before it returns, so the mail is expected to be at the listener already.
  EXPECT_TRUE(smtp.waitForRecipient(email, 5s));
}

TEST(MailRelay, LinksLeadOnlyToConfiguredPages) {
  Config config;
  config.redirectUrls = {"https://shop.example/app", "http://127.0.0.1:5173/"};
  struct Case {
    std::string requested;
    std::string link;
  } cases[] = {
      {"https://shop.example/app/reset-password", "https://shop.example/app/reset-password?token_hash=H&type=recovery"},
      {"http://127.0.0.1:5173/reset-password?lang=ar", "http://127.0.0.1:5173/reset-password?lang=ar&token_hash=H&type=recovery"},
      {"https://shop.example/apple", "https://shop.example/app?token_hash=H&type=recovery"},
      {"https://shop.example.evil/app", "https://shop.example/app?token_hash=H&type=recovery"},
      {"", "https://shop.example/app?token_hash=H&type=recovery"},
  };
  // A page under a configured one keeps its path and query, with token_hash and type appended
  // after "?" or "&". "apple" is not under "app", and neither is another host or an empty request;
  // each of these falls back to the first configured page.
  for (const auto& c : cases)
    EXPECT_EQ(mailLink({"a@b.c", "recovery", "T", "H", c.requested}, config), c.link) << c.requested;
  // With no configured pages there is no link at all.
  EXPECT_EQ(mailLink({"a@b.c", "recovery", "T", "H", "https://shop.example/app"}, Config{}), "");
}

}  // namespace
}  // namespace kaveno::cloud
