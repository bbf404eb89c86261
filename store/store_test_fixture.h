#pragma once
// Small fixtures for the store's tests: a scratch folder per test, a pinned
// random source, and raw SQLite access for checks the store API does not
// offer on purpose (integrity, query plans, the file's table list).

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/clock.h"
#include "store/random_source.h"

namespace kaveno::store::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kaveno-store-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Returns the given numbers in turn, then repeats the last.
class PinnedRandom final : public RandomSource {
 public:
  explicit PinnedRandom(std::vector<std::uint32_t> values) : values_(std::move(values)) {}
  std::uint32_t nextU32() override {
    const std::uint32_t value = values_[next_ < values_.size() ? next_ : values_.size() - 1];
    ++next_;
    return value;
  }

 private:
  std::vector<std::uint32_t> values_;
  std::size_t next_ = 0;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point time) : time_(time) {}
  std::chrono::system_clock::time_point now() const override { return time_; }

 private:
  std::chrono::system_clock::time_point time_;
};

// A plain read-only look at the database file.
class RawDatabase {
 public:
  explicit RawDatabase(const std::filesystem::path& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
  }
  ~RawDatabase() { sqlite3_close_v2(db_); }

  // One column (the first by default) of every row, as text.
  std::vector<std::string> column(const std::string& sql, int index = 0) const {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      values.push_back(std::string("error: ") + sqlite3_errmsg(db_));
      return values;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
      values.emplace_back(text == nullptr ? "" : text);
    }
    sqlite3_finalize(statement);
    return values;
  }

  std::string scalar(const std::string& sql) const {
    const std::vector<std::string> values = column(sql);
    return values.empty() ? std::string() : values.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

// A one-way channel of text lines between processes.
class LinePipe {
 public:
  LinePipe() { ::pipe(ends_); }
  ~LinePipe() {
    closeReading();
    closeWriting();
  }
  void closeReading() { closeEnd(0); }
  void closeWriting() { closeEnd(1); }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(ends_[1], text.data(), text.size());
  }

  // The next line, or nullopt at end of input or when none comes within
  // `patience` (a guard against a hung child, not a measured time).
  std::optional<std::string> receive(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    while (true) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{ends_[0], POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(patience.count())) <= 0) return std::nullopt;
      char chunk[256];
      const ssize_t n = ::read(ends_[0], chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  void closeEnd(int end) {
    if (ends_[end] >= 0) ::close(ends_[end]);
    ends_[end] = -1;
  }
  int ends_[2] = {-1, -1};
  std::string buffer_;
};

// Runs `body` in a forked process that exits with its result (99 when it
// throws). Fork only while this process has no store open: a child inherits
// the parent's memory but not its threads.
inline pid_t runInChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 99;
  try {
    code = body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "child failed: %s\n", error.what());
  }
  std::fflush(nullptr);
  ::_exit(code);
}

// The child's exit code, or -signal when a signal ended it.
inline int waitForChild(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace kaveno::store::testing
