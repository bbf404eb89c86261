#pragma once
// Sends the mail that waits in auth.outbox (account confirmations, password
// resets, magic links, invitations, address changes) through an SMTP relay
// with libcurl. A sent mail gets sent_at; a failed one keeps its error and is
// tried again later with a growing pause. Several server instances may drain
// one outbox: each mail is taken under a row lock that the others skip.

#include "cloud/config.h"

#include "cloud/pg.h"

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kaveno::cloud {

struct OutboxMail {
  std::string recipient;
  std::string kind;  // signup, recovery, magiclink, invite, email_change
  std::string token;
  std::string tokenHash;
  std::string redirectTo;  // as requested; checked against Config::redirectUrls
  // Mail written by the server (welcome): its own subject and text, no token.
  std::string subject{};
  std::string body{};
};

// Queues a mail with its own subject and text (no token, no link); the relay
// sends it like the others.
void queueWrittenMail(PgConnection& c, const std::string& recipient, const std::string& kind,
                      const std::string& subject, const std::string& body);

// The whole message as it goes over SMTP: headers, blank line, text body.
std::string composeMail(const OutboxMail& mail, const Config& config);

// The link the mail carries, or empty when no allowed page is configured.
std::string mailLink(const OutboxMail& mail, const Config& config);

// One SMTP delivery; the error text on failure.
std::optional<std::string> sendMail(const Config& config, const std::string& recipient, const std::string& message);

class MailRelay {
 public:
  explicit MailRelay(Config config);
  ~MailRelay();

  void start();  // a thread that drains the outbox every few seconds
  void stop();
  // Sends every mail that is due now; returns how many went out. Called by
  // the thread, or by a caller that did not start it.
  int drain();

 private:
  void loop();

  Config config_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::unique_ptr<PgConnection> db_;  // only used by drain()
};

}  // namespace kaveno::cloud
