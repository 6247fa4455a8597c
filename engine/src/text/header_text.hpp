#pragma once
// Text of received header lines, shared by the HTTP and gRPC readers.

#include <string_view>

namespace quorvel::engine::text {

// A received header line or value without its optional white space (space,
// tab) around it and without the line end (CR, LF) after it.
std::string_view trim_header_space(std::string_view text);

}  // namespace quorvel::engine::text
