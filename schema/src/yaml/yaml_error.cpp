#include "quorvel/schema/yaml/yaml_error.hpp"

#include <fmt/format.h>

namespace quorvel::schema {
namespace {

bool at_origin(const TextMark& m) {
    return m.line == 0 && m.column == 0;
}

std::string line_column(const TextMark& m) {
    return fmt::format("line {} column {}", m.line + 1, m.column + 1);
}

}  // namespace

YamlError YamlError::syntax(std::string problem, TextMark problem_mark, std::size_t problem_offset,
                            std::optional<std::string> context, TextMark context_mark) {
    YamlError e;
    e.kind_ = Kind::syntax;
    e.text_ = std::move(problem);
    e.mark_ = problem_mark;
    e.problem_offset_ = problem_offset;
    e.context_ = std::move(context);
    e.context_mark_ = context_mark;
    return e;
}

// Leaves kind_ at its default. locate and display handle plain messages under Kind::message, so
// that default has to stay the same kind.
YamlError YamlError::message(std::string text) {
    YamlError e;
    e.text_ = std::move(text);
    return e;
}

YamlError YamlError::located(std::string text, std::string path, TextMark mark) {
    YamlError e = message(std::move(text));
    e.location_ = ErrorLocation{std::move(path), mark};
    return e;
}

YamlError YamlError::end_of_input() {
    YamlError e;
    e.kind_ = Kind::end_of_input;
    e.text_ = "EOF while parsing a value";
    return e;
}

YamlError YamlError::multiple_documents() {
    YamlError e;
    e.kind_ = Kind::multiple_documents;
    e.text_ = "deserializing from YAML containing more than one document is not supported";
    return e;
}

YamlError YamlError::recursion_limit(TextMark mark) {
    YamlError e;
    e.kind_ = Kind::recursion_limit;
    e.text_ = "recursion limit exceeded";
    e.mark_ = mark;
    return e;
}

YamlError YamlError::repetition_limit() {
    YamlError e;
    e.kind_ = Kind::repetition_limit;
    e.text_ = "repetition limit exceeded";
    return e;
}

YamlError YamlError::unknown_anchor(TextMark mark) {
    YamlError e;
    e.kind_ = Kind::unknown_anchor;
    e.text_ = "unknown anchor";
    e.mark_ = mark;
    return e;
}

// The first location wins: a later call changes nothing, nor does a call on an error made by
// located.
void YamlError::locate(std::string_view path, TextMark mark) {
    if (kind_ == Kind::message && !location_) location_ = ErrorLocation{std::string(path), mark};
}

// Works on a copy and clears only the path and its mark, so a syntax error keeps its own position
// and a message can be located afresh.
YamlError YamlError::without_location() const {
    YamlError e = *this;
    e.location_.reset();
    return e;
}

std::string YamlError::display() const {
    switch (kind_) {
        case Kind::syntax: {
            std::string out = text_;
            // The byte offset is used only when the mark gives no position, and is itself left out
            // when zero.
            if (!at_origin(mark_)) {
                out += " at " + line_column(mark_);
            } else if (problem_offset_ != 0) {
                out += fmt::format(" at position {}", problem_offset_);
            }
            if (context_) {
                out += ", " + *context_;
                // The context's position is added only where it differs from the problem's, so the
                // same place is not printed twice.
                if (!at_origin(context_mark_) &&
                    (context_mark_.line != mark_.line || context_mark_.column != mark_.column)) {
                    out += " at " + line_column(context_mark_);
                }
            }
            return out;
        }
        case Kind::message: {
            std::string out;
            if (location_ && location_->path != ".") out = location_->path + ": ";
            out += text_;
            if (location_ && !at_origin(location_->mark))
                out += " at " + line_column(location_->mark);
            return out;
        }
        case Kind::recursion_limit:
        case Kind::unknown_anchor:
            return at_origin(mark_) ? text_ : text_ + " at " + line_column(mark_);
        // The factories for these kinds set no mark, so there is no position to add.
        case Kind::end_of_input:
        case Kind::multiple_documents:
        case Kind::repetition_limit:
            return text_;
    }
    return text_;
}

}  // namespace quorvel::schema
