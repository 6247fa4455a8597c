#pragma once
// Dynamic messages and the canonical protobuf JSON mapping: a message read
// from JSON (JSON or `.proto` field names, unknown members refused), and a
// message written as JSON, indented two spaces a level.

#include <google/protobuf/message.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "proto/descriptor_pool.hpp"

namespace quorvel::engine::proto {

// A new message of the type read from the text; the error is the reader's.
[[nodiscard]] std::expected<std::unique_ptr<google::protobuf::Message>, std::string>
message_from_json(const Pool& pool, const google::protobuf::Descriptor* type,
                  std::string_view json);

// The message as canonical JSON (default options: lower camel case names,
// enums by name, 64-bit integers as strings, default values left out),
// pretty-printed; the error is the writer's.
[[nodiscard]] std::expected<std::string, std::string> message_to_json(
    const google::protobuf::Message& message);

// Compact JSON text re-indented two spaces a level, every token kept as
// written; empty objects and arrays stay "{}" and "[]".
std::string indent_json(std::string_view compact);

}  // namespace quorvel::engine::proto
