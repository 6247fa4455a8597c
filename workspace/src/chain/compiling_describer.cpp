/*
 * Describes a proto file through the engine and copies its services and their methods' streaming
 * flags into the workspace's own types, or gives nullopt when the engine cannot describe it.
 */
#include "quorvel/workspace/chain/compiling_describer.hpp"

#include "quorvel/engine/proto/describe.hpp"

namespace quorvel::workspace::chain {

std::optional<std::vector<ProtoService>> CompilingProtoDescriber::describe(
    const std::filesystem::path& proto_path) const {
    auto described = engine::proto::describe_proto(proto_path.string());
    if (!described) return std::nullopt;
    std::vector<ProtoService> services;
    services.reserve(described->size());
    for (const auto& service : *described) {
        ProtoService out{service.full_name, {}};
        for (const auto& method : service.methods)
            out.methods.push_back({method.name, method.client_streaming, method.server_streaming});
        services.push_back(std::move(out));
    }
    return services;
}

const ProtoDescriber& compiling_describer() {
    // Built on first use and kept until exit, so callers may hold the reference.
    static const CompilingProtoDescriber describer;
    return describer;
}

}  // namespace quorvel::workspace::chain
