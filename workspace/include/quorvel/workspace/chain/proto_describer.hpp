#pragma once
// How the chain check learns whether a gRPC method streams: it asks a
// describer of `.proto` files. The gRPC layer supplies the real one; a check
// given none cannot tell and says so.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::workspace::chain {

struct ProtoMethod {
    std::string name;  // the simple name
    bool client_streaming = false;
    bool server_streaming = false;
};

struct ProtoService {
    std::string full_name;
    std::vector<ProtoMethod> methods;
};

class ProtoDescriber {
  public:
    virtual ~ProtoDescriber() = default;
    // The services of the file, or nothing when it cannot be read or compiled.
    virtual std::optional<std::vector<ProtoService>> describe(
        const std::filesystem::path& proto_path) const = 0;
};

}  // namespace quorvel::workspace::chain
