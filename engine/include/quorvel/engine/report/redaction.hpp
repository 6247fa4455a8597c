#pragma once

// Hiding secret values and bounding the size of texts that go into reports
// (and into every diagnostic the runner prints).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::report {

inline constexpr std::string_view kRedacted = "<redacted>";
inline constexpr std::size_t kMaxTextBytes = 8192;

// Replaces every occurrence of each non-empty secret value with "<redacted>",
// and every occurrence of its JSON-escaped, percent-encoded and XML-escaped
// spellings too (a peer that echoes a request returns the value escaped).
// Texts are applied longest first (ties keep their list order) so that a
// value that contains a shorter one is hidden whole; each later text is
// searched in the text as already changed.
class Redactor {
  public:
    Redactor() = default;
    explicit Redactor(std::span<const std::string> secrets);

    std::string redact(std::string_view text) const;
    bool empty() const { return secrets_.empty(); }

  private:
    std::vector<std::string> secrets_;  // every spelling of every value, longest first
};

std::string redact(std::string_view text, std::span<const std::string> secrets);

// When `text` is longer than `max_bytes`, cuts it at the last UTF-8 character
// boundary not above the limit and appends "…\n[{n} more bytes truncated]"
// (the note comes on top of the limit). Shorter texts are returned unchanged.
std::string truncate_text(std::string text, std::size_t max_bytes);

// Redaction, then truncation.
std::string redact_and_truncate(std::string_view text, std::span<const std::string> secrets,
                                std::size_t max_bytes);

}  // namespace quorvel::engine::report
