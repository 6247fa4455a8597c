#pragma once
// A small reader of delimited text (CSV, TSV) with a header row.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::runner::run {

// Records end at "\n", "\r\n" or "\r"; empty lines are skipped. A field that
// begins with a double quote runs to the closing quote, with "" standing for
// one quote and delimiters and line ends kept; text after the closing quote
// is kept as written. Every header and field is checked to be UTF-8 and
// trimmed of Unicode white space; every record must have as many fields as
// the header. A byte-order mark at the start is skipped.
//
// After an error the reader has moved past the refused record.
class DelimitedReader {
  public:
    using Record = std::vector<std::string>;

    DelimitedReader(std::string_view text, char delimiter);

    // The header record; none for a text without records.
    [[nodiscard]] std::expected<std::optional<Record>, std::string> header();
    // The next record after the header; none at the end. Call header() first.
    [[nodiscard]] std::expected<std::optional<Record>, std::string> record();

  private:
    // The next record's raw fields; none at the end.
    [[nodiscard]] std::expected<std::optional<Record>, std::string> next_raw();
    [[nodiscard]] static std::expected<Record, std::string> check_and_trim(Record fields);

    std::string_view text_;
    std::size_t pos_ = 0;
    char delimiter_;
    std::size_t header_fields_ = 0;
};

}  // namespace quorvel::runner::run
