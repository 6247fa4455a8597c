#pragma once
// What a `.proto` file declares, for checks that run without the network:
// its services and, for each method, the message types, the streaming flags,
// its HTTP rules and a JSON template of an empty request.

#include <expected>
#include <string>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/proto/http_binding.hpp"

namespace quorvel::engine::proto {

struct MethodDescription {
    std::string name;  // the simple name
    std::string input_type;
    std::string output_type;
    std::string request_template;  // canonical JSON of an empty request, pretty-printed
    bool client_streaming = false;
    bool server_streaming = false;
    std::vector<HttpBinding> http_bindings;  // its google.api.http rules, if any
    friend bool operator==(const MethodDescription&, const MethodDescription&) = default;
};

struct ServiceDescription {
    std::string full_name;
    std::vector<MethodDescription> methods;  // in declaration order
    friend bool operator==(const ServiceDescription&, const ServiceDescription&) = default;
};

// Compiles the file anew (no cache) and lists its services in pool order,
// leaving out the reflection services that servers register beside their
// own. Fails with the compiler's EngineError::Grpc.
[[nodiscard]] std::expected<std::vector<ServiceDescription>, EngineError> describe_proto(
    const std::string& path);

}  // namespace quorvel::engine::proto
