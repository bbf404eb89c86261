#pragma once
// The one error type an operation throws when it cannot proceed. It carries a
// code the interface decides by, the Arabic text the user sees, and — when one
// input caused it — the name of that field, so the page can show the message
// beside it. A message with blanks keeps its template ("«{label}» ليس رقماً")
// and the values apart, so the interface can translate the template by its
// Arabic key and fill the blanks in the chosen language.
// Expected outcomes (not found, nothing to do) are return values, not this.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kaveno {

// The template with each "{name}" replaced by its value; unknown blanks stay.
inline std::string fillTemplate(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '{') {
      for (const auto& [name, value] : values) {
        if (text.compare(i + 1, name.size(), name) == 0 && i + 1 + name.size() < text.size() &&
            text[i + 1 + name.size()] == '}') {
          out += value;
          i += name.size() + 2;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

class UserError : public std::runtime_error {
 public:
  using Values = std::vector<std::pair<std::string, std::string>>;

  // A refusal with a fixed text ("refused" unless a code is given).
  explicit UserError(const std::string& arabicMessage, std::string code = "refused", std::string field = {})
      : std::runtime_error(arabicMessage), code_(std::move(code)), field_(std::move(field)) {}

  // A refusal whose text has blanks: the template, its values, a code and
  // the field it is about (empty for none).
  UserError(std::string templateText, Values values, std::string code, std::string field)
      : std::runtime_error(fillTemplate(templateText, values)),
        code_(std::move(code)),
        field_(std::move(field)),
        template_(std::move(templateText)),
        values_(std::move(values)) {}

  const std::string& code() const { return code_; }
  const std::string& field() const { return field_; }
  const std::string& templateText() const { return template_; }  // empty: the message has no blanks
  const Values& values() const { return values_; }

 private:
  std::string code_;
  std::string field_;
  std::string template_;
  Values values_;
};

}  // namespace kaveno
