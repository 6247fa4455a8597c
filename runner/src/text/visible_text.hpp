#pragma once

// Names and messages come from workspace files and responses; written raw to
// a terminal or a log, an escape sequence among them could recolour, move or
// retitle the terminal, and a line feed could forge a line. Every text the
// runner prints that it did not write itself goes through here.

#include <string>
#include <string_view>

namespace quorvel::runner::text {

enum class Layout {
    kept,     // tab and line feed keep their meaning (a message of the program's
              // own lines)
    escaped,  // tab, line feed and carriage return are written "\t", "\n", "\r"
              // (one record a line, columns split at tabs)
};

// Every other C0 control and DEL is written "\xNN", a C1 control
// (U+0080 to U+009F) "\u{NN}"; everything else as it is.
std::string visible_text(std::string_view text, Layout layout);

// A text from outside the program (a workspace file, an API description, a
// peer's reply, an error that quotes one) as it goes into a message, a
// listing row or a warning: visible_text with every control escaped, tab,
// line feed and carriage return included, so that it can never start a line
// of its own. Standard error's line structure is the program's alone.
// Applying it twice changes nothing more.
std::string outside_text(std::string_view text);

}  // namespace quorvel::runner::text
