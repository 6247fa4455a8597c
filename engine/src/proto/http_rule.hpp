#pragma once
// The HTTP rules of a gRPC method, read from its "google.api.http" option
// in the method's own descriptor pool (so a pool compiled at run time is
// read the same way as one of generated code).

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/proto/http_binding.hpp"

namespace quorvel::engine::proto {

// The main rule's binding, then those of its additional rules (one level).
std::vector<HttpBinding> method_bindings(const google::protobuf::MethodDescriptor& method);

// One rule message; none when it sets no usable pattern.
std::optional<HttpBinding> read_rule(const google::protobuf::Message& rule);

// "{name=shelves/*}" becomes "{name}"; an unclosed "{" is kept as written.
std::string normalize_template(std::string_view path);

}  // namespace quorvel::engine::proto
