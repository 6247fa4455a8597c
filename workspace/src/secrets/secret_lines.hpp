#pragma once
// The NAME=value line format shared by secrets files and the answer of a
// secrets command.

#include <cstddef>
#include <expected>
#include <string_view>

#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/workspace/secrets/map_secret_store.hpp"

namespace quorvel::workspace::secrets {

// The most NAME=value text read from a secrets file or a secrets command:
// far beyond any real set of secrets, and well short of exhausting memory.
inline constexpr std::size_t kMaxSecretsBytes = 16 * engine::text::kMebibyte;

enum class LineWithoutEquals { fail, skip };

// Parses valid UTF-8 text into name → value. Lines split at "\n" (a "\r"
// before it dropped); each line trimmed of Unicode white space; empty lines
// and lines starting with "#" skipped; name and value split at the first "="
// and trimmed; one pair of matching surrounding quotes removed from the value;
// a later line wins over an earlier one. With `fail`, the error is the number
// (from 1) of the first line that has no "=".
[[nodiscard]] std::expected<MapSecretStore::Values, std::size_t> parse_secret_lines(
    std::string_view text, LineWithoutEquals rule);

}  // namespace quorvel::workspace::secrets
