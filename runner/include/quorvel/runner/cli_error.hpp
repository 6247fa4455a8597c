#pragma once

#include <cstdint>
#include <string>

namespace quorvel::runner {

// The error of every command: printed as "error: " + message on standard
// error (the message may span several lines), and `code` becomes the exit
// status.
struct CliError {
    std::string message;
    std::uint8_t code = 4;
    bool operator==(const CliError&) const = default;
};

}  // namespace quorvel::runner
