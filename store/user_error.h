#pragma once
// The one error type an operation throws when it cannot proceed. It carries the
// Arabic text the user sees; the command bridge turns it into {"error": text}.
// Expected outcomes (not found, nothing to do) are return values, not this.

#include <stdexcept>
#include <string>

namespace kaveno {

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& arabicMessage) : std::runtime_error(arabicMessage) {}
};

}  // namespace kaveno
