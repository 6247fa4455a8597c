#include "quorvel/workspace/chain/compiling_describer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "chain/chain_fixtures.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"

namespace quorvel::workspace::chain {
namespace {

namespace fs = std::filesystem;

// The real compiler behind the chain check: a relative protoPath is read
// from the workspace root, and only streaming methods are refused.
TEST(CompilingProtoDescriber, RefusesStreamingMethodsOfAFileBelowTheRoot) {
    std::string pattern = (fs::temp_directory_path() / "quorvel-ws-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "protos");
    std::ofstream(root / "protos" / "svc.proto") << R"(syntax = "proto3";
package pkg;
import "google/protobuf/empty.proto";
service Svc {
  rpc Unary(google.protobuf.Empty) returns (google.protobuf.Empty);
  rpc Watch(google.protobuf.Empty) returns (stream google.protobuf.Empty);
}
)";
    Workspace ws;
    ws.root = root;
    const auto check = [&](std::string method, std::string proto) {
        auto request = fixtures::http_request("Call", "grpc://127.0.0.1:1");
        request.protocol = schema::Protocol::grpc;
        request.grpc = schema::GrpcCall{};
        request.grpc->proto_path = std::move(proto);
        request.grpc->service = "pkg.Svc";
        request.grpc->method = std::move(method);
        return check_chainable(ws, fixtures::node("n", schema::ChainNodeKind::request), request,
                               &compiling_describer());
    };
    EXPECT_TRUE(check("Unary", "protos/svc.proto"));
    const auto refused = check("Watch", "protos/svc.proto");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "chain node 'n' (Call): streaming gRPC method pkg.Svc/Watch cannot be a chain step");
    // A file that does not compile is accepted: the call reports it when sent.
    EXPECT_TRUE(check("Watch", "protos/missing.proto"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace quorvel::workspace::chain
