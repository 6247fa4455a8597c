#pragma once
// The describer the commands give the chain check: it compiles the `.proto`
// file with the engine's gRPC compiler (no cache, nothing sent).

#include "quorvel/workspace/chain/proto_describer.hpp"

namespace quorvel::workspace::chain {

class CompilingProtoDescriber : public ProtoDescriber {
  public:
    std::optional<std::vector<ProtoService>> describe(
        const std::filesystem::path& proto_path) const override;
};

// One describer for the process; it keeps no state.
const ProtoDescriber& compiling_describer();

}  // namespace quorvel::workspace::chain
