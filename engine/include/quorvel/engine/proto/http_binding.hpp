#pragma once
// One HTTP rule of a gRPC method, from its "google.api.http" option: read by
// transcoding and shown in a method's description.

#include <optional>
#include <string>

namespace quorvel::engine::proto {

struct HttpBinding {
    std::string verb;  // "GET", "PUT", "POST", "DELETE", "PATCH" or the custom kind upper-cased
    std::string path;  // placeholders hold field paths only, patterns dropped
    std::optional<std::string> body;           // "*" or a field path
    std::optional<std::string> response_body;  // carried for descriptions
    friend bool operator==(const HttpBinding&, const HttpBinding&) = default;
};

}  // namespace quorvel::engine::proto
