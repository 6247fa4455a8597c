#pragma once

// Names and messages come from workspace files and responses; written raw to
// a terminal or a log, an escape sequence among them could recolour, move or
// retitle the terminal, and a line feed could forge a line. Every text the
// runner prints that it did not write itself goes through here.

#include <string>
#include <string_view>

namespace quorvel::runner::output {

enum class Layout {
    kept,     // tab and line feed keep their meaning (console lines, messages)
    escaped,  // tab, line feed and carriage return are written "\t", "\n", "\r"
              // (one record a line, columns split at tabs)
};

// Every other C0 control and DEL is written "\xNN", a C1 control
// (U+0080 to U+009F) "\u{NN}"; everything else as it is.
std::string visible_text(std::string_view text, Layout layout);

}  // namespace quorvel::runner::output
