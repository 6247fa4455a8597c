/*
 * Splits delimited text into records in one forward pass over a borrowed view, with pos_ as the
 * only cursor. next_raw cuts the next record into fields, and check_and_trim then validates and
 * trims them, so quoting is resolved before white space is removed. header() must run first: it
 * stores the field count that record() holds every later record to. The text has to outlive the
 * reader.
 */
#include "run/delimited_reader.hpp"

#include <fmt/format.h>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::runner::run {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

DelimitedReader::DelimitedReader(std::string_view text, char delimiter)
    : text_(text), delimiter_(delimiter) {
    if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

std::expected<std::optional<DelimitedReader::Record>, std::string> DelimitedReader::next_raw() {
    // Skip empty lines.
    while (pos_ < text_.size() && is_line_end(text_[pos_]))
        ++pos_;
    // Checked after the skipping, so line ends at the close of the text do not produce an extra
    // record.
    if (pos_ >= text_.size()) return std::nullopt;

    Record fields;
    std::string field;
    for (;;) {
        // A quote has meaning only as the first character of a field; in `a"b` or after a leading
        // space it is ordinary text.
        if (pos_ < text_.size() && text_[pos_] == '"') {
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size()) {
                    return std::unexpected(
                        std::string("a quoted field is not closed before the end of the file"));
                }
                const char c = text_[pos_++];
                if (c != '"') {
                    // Delimiters and line ends are added like any other character here, which is
                    // how a quoted field can span lines.
                    field += c;
                } else if (pos_ < text_.size() && text_[pos_] == '"') {
                    field += '"';
                    ++pos_;
                } else {
                    break;
                }
            }
        }
        // Reads an unquoted field, or whatever follows a closing quote: `"a"b` becomes ab.
        while (pos_ < text_.size() && text_[pos_] != delimiter_ && !is_line_end(text_[pos_])) {
            field += text_[pos_++];
        }
        fields.push_back(std::move(field));
        // A moved-from string has no specified content, so it is cleared before the next field is
        // built.
        field.clear();
        if (pos_ < text_.size() && text_[pos_] == delimiter_) {
            ++pos_;
            // Going round again even at the end of the text gives a trailing delimiter its empty
            // field: `a,` has two fields.
            continue;
        }
        // End of the record: one line end ("\r\n" counts as one).
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        return fields;
    }
}

std::expected<DelimitedReader::Record, std::string> DelimitedReader::check_and_trim(Record fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!engine::text::is_valid_utf8(fields[i])) {
            return std::unexpected(fmt::format("field {} is not valid UTF-8", i + 1));
        }
        // Trimming comes after unquoting, so white space just inside the quotes is lost as well.
        fields[i] = std::string(engine::text::trim(fields[i]));
    }
    return fields;
}

std::expected<std::optional<DelimitedReader::Record>, std::string> DelimitedReader::header() {
    auto raw = next_raw();
    if (!raw) return std::unexpected(std::move(raw.error()));
    if (!*raw) return std::nullopt;
    auto checked = check_and_trim(std::move(**raw));
    if (!checked) return std::unexpected(std::move(checked.error()));
    header_fields_ = checked->size();
    return std::move(*checked);
}

std::expected<std::optional<DelimitedReader::Record>, std::string> DelimitedReader::record() {
    auto raw = next_raw();
    if (!raw) return std::unexpected(std::move(raw.error()));
    if (!*raw) return std::nullopt;
    // Compared before the fields are checked, so a wrong count is reported ahead of bad UTF-8.
    if ((*raw)->size() != header_fields_) {
        return std::unexpected(fmt::format("the record has {} field{}, but the header has {}",
                                           (*raw)->size(), (*raw)->size() == 1 ? "" : "s",
                                           header_fields_));
    }
    auto checked = check_and_trim(std::move(**raw));
    if (!checked) return std::unexpected(std::move(checked.error()));
    return std::move(*checked);
}

}  // namespace quorvel::runner::run
