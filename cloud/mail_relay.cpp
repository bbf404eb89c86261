/*
 * Sends account mail queued in auth.outbox over SMTP with libcurl. A MailRelay runs one background
 * thread that calls drain every two seconds, or sooner when stop wakes it. drain claims one unsent
 * row at a time inside a transaction and builds the message with composeMail. It sends it with
 * sendMail, then records the attempt, its time and any error on the row before committing. Rows
 * from queueWrittenMail carry their own subject and body; others get a wording chosen by kind, a
 * link from mailLink and the stored code.
 */
#include "cloud/mail_relay.h"

#include "cloud/jwt.h"
#include "cloud/pg.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>

namespace kaveno::cloud {
namespace {

constexpr auto kPollEvery = std::chrono::seconds(2);
constexpr int kMaxAttempts = 20;  // then the mail stays in the outbox, unsent, with its last error

struct Wording {
  const char* subject;
  const char* action;
};

// Subject and link wording per outbox kind; composeMail falls back to a generic wording for any
// other kind.
const std::map<std::string, Wording>& wordings() {
  static const std::map<std::string, Wording> w = {
      {"signup", {"Confirm Your Signup", "confirm your account"}},
      {"recovery", {"Reset Your Password", "reset your password"}},
      {"magiclink", {"Your Magic Link", "sign in"}},
      {"invite", {"You have been invited", "accept the invitation and join the shop"}},
      {"email_change", {"Confirm Email Change", "confirm your new e-mail address"}},
  };
  return w;
}

// "https://shop.example/app" allows itself and anything under it, never
// "https://shop.example/apple" or "https://shop.example.evil/".
// Nothing of the outbox row may start a new header line.
bool headerSafe(const std::string& text) {
  // Rejects every control character, CR and LF included, along with DEL and angle brackets, since
  // the address is placed inside <...>. Empty text is refused too.
  for (unsigned char ch : text)
    if (ch < 0x20 || ch == 0x7f || ch == '<' || ch == '>') return false;
  return !text.empty();
}

bool plainAscii(const std::string& text) {
  for (unsigned char ch : text)
    if (ch >= 0x80) return false;
  return true;
}

// A header value outside ASCII (Arabic subjects) as RFC 2047 encoded words,
// each short enough for one header line and cut between UTF-8 characters.
std::string encodedHeader(const std::string& text) {
  if (plainAscii(text)) return text;
  constexpr size_t kChunk = 39;  // 52 base64 characters: a word fits a line after "Subject: "
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(start + kChunk, text.size());
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    std::string piece = text.substr(start, end - start);
    // Leaves room for the NUL that EVP_EncodeBlock writes. Its return value excludes the NUL,
    // hence the resize.
    std::string encoded(4 * ((piece.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                            reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
    encoded.resize(static_cast<size_t>(n));
    // Each word after the first starts a folded continuation line: CRLF, then a space.
    out += (out.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + encoded + "?=";
    start = end;
  }
  return out;
}

// Lines of a written mail end in CRLF on the wire.
std::string crlfLines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a bare LF gains a CR, so "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string rfc2822Now() {
  std::time_t t = std::time(nullptr);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&t));
  return buf;
}

struct Upload {
  const std::string& text;
  size_t sent = 0;
};

size_t readPayload(char* buffer, size_t size, size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  // libcurl asks for up to size*count bytes, and returning 0 once everything is copied ends the
  // upload.
  size_t n = std::min(size * count, u->text.size() - u->sent);
  std::memcpy(buffer, u->text.data() + u->sent, n);
  u->sent += n;
  return n;
}

}  // namespace

std::string mailLink(const OutboxMail& mail, const Config& config) {
  std::string page = config.allowedRedirect(mail.redirectTo);
  if (page.empty()) return {};
  auto fragment = page.find('#');
  std::string tail = fragment == std::string::npos ? "" : page.substr(fragment);
  page = page.substr(0, fragment);
  return page + (page.find('?') == std::string::npos ? "?" : "&") + "token_hash=" + mail.tokenHash +
         "&type=" + mail.kind + tail;
}

void queueWrittenMail(PgConnection& c, const std::string& recipient, const std::string& kind,
                      const std::string& subject, const std::string& body) {
  // token and token_hash are left empty. The given subject and body make composeMail use this text
  // rather than a wording.
  c.exec("insert into auth.outbox (recipient, kind, token, token_hash, subject, body) values ($1, $2, '', '', $3, $4)",
         {recipient, kind, subject, body});
}

std::string composeMail(const OutboxMail& mail, const Config& config) {
  auto w = wordings().find(mail.kind);
  Wording wording = w == wordings().end() ? Wording{"Your account", "continue"} : w->second;
  std::string subject = mail.subject.empty() ? std::string(wording.subject) : mail.subject;
  std::string body;
  if (!mail.body.empty()) {
    body = crlfLines(mail.body);
    // Normalised to CRLF and always ending in a line break, so the message ends on a complete
    // line.
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
  } else {
    std::string link = mailLink(mail, config);
    body = "Hello,\r\n\r\n";
    if (!link.empty()) body += "Follow this link to " + std::string(wording.action) + ":\r\n\r\n" + link + "\r\n\r\n";
    body += "Your code: " + mail.token + "\r\n\r\nIf you did not ask for this, ignore this mail.\r\n";
  }
  // The Message-ID domain is the sender address after '@'. Without an '@', npos+1 wraps to 0 and
  // the whole address is used.
  std::string domain = config.smtpFrom.substr(config.smtpFrom.find('@') + 1);
  return "Date: " + rfc2822Now() + "\r\n" + "From: <" + config.smtpFrom + ">\r\n" + "To: <" + mail.recipient +
         ">\r\n" + "Subject: " + encodedHeader(subject) + "\r\n" + "Message-ID: <" + randomToken(12) + "@" + domain +
         ">\r\n" + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" + body;
}

std::optional<std::string> sendMail(const Config& config, const std::string& recipient, const std::string& message) {
  // The returned text becomes the row's last_error, and nothing is sent.
  if (!headerSafe(recipient) || !headerSafe(config.smtpFrom)) return "unusable address";
  CURL* curl = curl_easy_init();
  if (!curl) return "libcurl could not start";
  Upload upload{message};
  std::string from = "<" + config.smtpFrom + ">";
  std::string to = "<" + recipient + ">";
  curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, config.smtpUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  if (!config.smtpUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, config.smtpUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, config.smtpPassword.c_str());
  }
  // smtp:// upgrades to TLS when the relay offers it; smtps:// is TLS throughout.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK) return std::nullopt;
  // Success gives nullopt. A failure gives libcurl's message, plus the error buffer's detail when
  // it has one.
  return std::string(curl_easy_strerror(rc)) + (error[0] ? std::string(": ") + error : "");
}

MailRelay::MailRelay(Config config) : config_(std::move(config)) {
  static std::once_flag curlReady;
  // curl_global_init must run once per process before any easy handle, even when there are several
  // relays.
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

MailRelay::~MailRelay() { stop(); }

void MailRelay::start() {
  running_ = true;
  thread_ = std::thread([this] { loop(); });
}

void MailRelay::stop() {
  {
    // Setting the flag under the mutex keeps it from landing between loop's check and its wait, so
    // the notify cannot be lost.
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  // A later call, such as from the destructor after stop, finds the thread already joined.
  if (thread_.joinable()) thread_.join();
}

void MailRelay::loop() {
  std::unique_lock lock(mutex_);
  while (running_) {
    // The mutex is released while mail is sent, so stop can clear the flag during a slow drain.
    lock.unlock();
    try {
      drain();
    } catch (const std::exception& e) {
      std::cerr << "[Mail] outbox could not be read: " << e.what() << "\n";
    }
    lock.lock();
    wake_.wait_for(lock, kPollEvery, [this] { return !running_; });
  }
}

int MailRelay::drain() {
  if (!db_ || !db_->healthy()) db_ = std::make_unique<PgConnection>(config_.databaseUrl);
  PgConnection& c = *db_;
  int sent = 0;
  while (true) {
    // One transaction per mail, so a row stays locked only while its own send is in flight.
    c.exec("begin");
    try {
      // A failed mail waits a minute per earlier attempt (at most an hour).
      auto r = c.exec(
          "select id, recipient, kind, token, token_hash, redirect_to, coalesce(subject, ''), coalesce(body, '') "
          "from auth.outbox "
          "where sent_at is null and attempts < $1::int and (last_attempt_at is null or "
          "last_attempt_at < now() - least(attempts, 60) * interval '1 minute') "
          "order by id limit 1 for update skip locked",
          {std::to_string(kMaxAttempts)});
      if (r.rows() == 0) {
        c.exec("commit");
        return sent;
      }
      // Columns 1 to 7 in select order: recipient, kind, token, token_hash, redirect_to, subject,
      // body.
      OutboxMail mail{r.text(0, 1), r.text(0, 2), r.text(0, 3), r.text(0, 4), r.text(0, 5), r.text(0, 6), r.text(0, 7)};
      auto error = sendMail(config_, mail.recipient, composeMail(mail, config_));
      if (error) std::cerr << "[Mail] sending outbox mail " << r.text(0, 0) << " failed: " << *error << "\n";
      // A null error sets sent_at and clears last_error. An error leaves sent_at null, so the row
      // comes back after the back-off.
      c.exec("update auth.outbox set attempts = attempts + 1, last_attempt_at = now(), "
             "sent_at = case when $2::text is null then now() end, last_error = $2 where id = $1::bigint",
             {r.text(0, 0), error});
      c.exec("commit");
      if (!error) ++sent;
    } catch (...) {
      // Rolls back on the raw connection without raising again, then hands the failure to loop.
      if (c.healthy()) PQclear(PQexec(c.raw(), "rollback"));
      throw;
    }
  }
}

}  // namespace kaveno::cloud
