#pragma once
// The messages of the gRPC server reflection protocol as this client writes
// and reads them (versions v1 and v1alpha share them): requests of one
// member each, and the members of a reply that matter here.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::protocol::grpc {

std::string list_services_request();
std::string file_containing_symbol_request(std::string_view symbol);
std::string file_by_filename_request(std::string_view name);

struct ReflectionReply {
    enum class Kind : std::uint8_t { None, Files, Services, Error };
    Kind kind = Kind::None;
    std::vector<std::string> files;     // encoded FileDescriptorProtos
    std::vector<std::string> services;  // fully qualified names
    std::int32_t error_code = 0;
    std::string error_message;
};

// The decoder's error for bytes that are not a valid reply. When several
// members of the reply's oneof arrive the last one wins; a repeated member
// of the same kind is merged into it.
[[nodiscard]] std::expected<ReflectionReply, std::string> decode_reflection_reply(
    std::string_view bytes);

}  // namespace quorvel::engine::protocol::grpc
