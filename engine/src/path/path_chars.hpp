#pragma once
// A path text split into characters, with helpers both path readers use to
// slice it by character index and to trim by Unicode white space.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::path {

class PathChars {
  public:
    explicit PathChars(std::string_view text) : text_(text), chars_(text::decode(text)) {}

    std::size_t size() const { return chars_.size(); }
    char32_t at(std::size_t i) const { return chars_[i].value; }
    bool is(std::size_t i, char32_t c) const { return i < chars_.size() && chars_[i].value == c; }

    // The UTF-8 text of characters [begin, end).
    std::string_view slice(std::size_t begin, std::size_t end) const {
        const std::size_t from = begin < chars_.size() ? chars_[begin].offset : text_.size();
        const std::size_t to = end < chars_.size() ? chars_[end].offset : text_.size();
        return text_.substr(from, to - from);
    }

    // The first index in [from, to) holding c, or `to` (clamped to size()).
    std::size_t find(char32_t c, std::size_t from, std::size_t to = SIZE_MAX) const {
        const std::size_t end = to < chars_.size() ? to : chars_.size();
        for (std::size_t i = from; i < end; ++i) {
            if (chars_[i].value == c) return i;
        }
        return end;
    }

  private:
    std::string_view text_;
    std::vector<text::DecodedChar> chars_;
};

inline bool all_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// At least two characters, beginning and ending with the same quote.
inline bool is_quoted(std::string_view text) {
    return text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
           text.back() == text.front();
}

}  // namespace quorvel::engine::path
