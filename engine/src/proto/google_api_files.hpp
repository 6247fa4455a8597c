#pragma once
// The two google/api files that `.proto` sources import for HTTP
// annotations, built into the program so that a workspace needs no copy of
// them on disk. Field names and numbers are those of the published
// definitions, so files written against them compile unchanged.

#include <optional>
#include <string_view>

namespace quorvel::engine::proto {

// The source text of "google/api/http.proto" or "google/api/annotations.proto"
// (exact, case-sensitive name); none for every other name.
std::optional<std::string_view> google_api_file(std::string_view name);

}  // namespace quorvel::engine::proto
