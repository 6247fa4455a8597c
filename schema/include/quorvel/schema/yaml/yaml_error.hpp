#pragma once
// The one error type of every YAML reading step: parsing a text into events,
// building the value tree, and reading records from either.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::schema {

// A position in a text; all three counted from 0. Columns count characters,
// not bytes. Shown to users counted from 1. 32 bits each: every event and
// tree node carries one, and texts of 4 GiB or more are refused before
// parsing (see parse_document), so no position can exceed them.
struct TextMark {
    std::uint32_t index = 0;  // byte offset
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const TextMark&, const TextMark&) = default;
};

// Where a reading error happened: the node's path text (see NodePath) and
// the mark where that node begins.
struct ErrorLocation {
    std::string path;
    TextMark mark;
    friend bool operator==(const ErrorLocation&, const ErrorLocation&) = default;
};

class YamlError {
  public:
    enum class Kind {
        syntax,        // the YAML parser stopped: problem text, mark, optional context
        message,       // a reading error, optionally located
        end_of_input,  // "EOF while parsing a value"
        multiple_documents,
        recursion_limit,  // carries a mark
        repetition_limit,
        unknown_anchor,  // carries the alias's mark
    };

    static YamlError syntax(std::string problem, TextMark problem_mark, std::size_t problem_offset,
                            std::optional<std::string> context, TextMark context_mark);
    static YamlError message(std::string text);
    static YamlError located(std::string text, std::string path, TextMark mark);
    static YamlError end_of_input();
    static YamlError multiple_documents();
    static YamlError recursion_limit(TextMark mark);
    static YamlError repetition_limit();
    static YamlError unknown_anchor(TextMark mark);

    Kind kind() const { return kind_; }
    // The message without path or position.
    const std::string& text() const { return text_; }
    const std::optional<ErrorLocation>& location() const { return location_; }
    const TextMark& mark() const { return mark_; }
    bool is_located() const { return location_.has_value(); }

    // Gives a message error its location unless it already has one; the
    // innermost reader that failed decides where an error is shown.
    void locate(std::string_view path, TextMark mark);
    // Drops the location: the value-tree reading reports its errors bare.
    YamlError without_location() const;

    // The one text form shown to users ("{path}: {message} at line L column C").
    std::string display() const;

    friend bool operator==(const YamlError&, const YamlError&) = default;

  private:
    Kind kind_ = Kind::message;
    std::string text_;
    TextMark mark_;  // syntax problem, recursion limit, unknown anchor
    std::size_t problem_offset_ = 0;
    std::optional<std::string> context_;
    TextMark context_mark_;
    std::optional<ErrorLocation> location_;
};

}  // namespace quorvel::schema
