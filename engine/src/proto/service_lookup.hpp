#pragma once
// Services and methods of a pool, as the call and the chain check look them up.

#include <google/protobuf/descriptor.h>

#include <string_view>

#include "proto/descriptor_pool.hpp"
#include "quorvel/engine/proto/describe.hpp"

namespace quorvel::engine::proto {

ServiceDescription describe_service(const Pool& pool,
                                    const google::protobuf::ServiceDescriptor& service);

// The first method of that exact (case-sensitive) simple name; null when none.
const google::protobuf::MethodDescriptor* find_method(
    const google::protobuf::ServiceDescriptor& service, std::string_view name);

}  // namespace quorvel::engine::proto
