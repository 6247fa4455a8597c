// Descriptor pools from the peers' reflection service: both versions, the
// fallback, the cache, and every way the service can misbehave.

#include <set>
#include <utility>

#include "protocol/grpc/grpc_peer_support.hpp"
#include "quorvel/testing/build_slowdown.hpp"

namespace quorvel::engine::protocol::grpc::testing {
namespace {

class GrpcReflection : public GrpcPeerTest {
  protected:
    schema::Request reflected(std::string mode = "", std::string service = "quorvel.peer.v1.Echo",
                              std::string method = "Say") const {
        auto request =
            call(target("grpc"), std::move(method), R"({"text":"mirror","mood":"GRUMPY"})");
        request.grpc->descriptor_set_path.reset();
        request.grpc->descriptor_source = schema::GrpcDescriptorSource::reflection;
        request.grpc->service = std::move(service);
        if (!mode.empty()) request.headers["x-peer-reflection"] = std::move(mode);
        return request;
    }
    // The reflection streams the peer saw, with the requests each carried.
    std::vector<std::size_t> stream_requests() const {
        const auto log = peer->log("grpc");
        EXPECT_TRUE(log) << log.error().message;
        std::vector<std::size_t> streams;
        for (const auto& entry : *log) {
            if (entry.value("path", "").find("ServerReflection") != std::string::npos)
                streams.push_back(entry["messages"].size());
        }
        return streams;
    }
    // The connections the peer saw the reflection streams on, and the calls
    // of other methods on.
    std::pair<std::set<int>, std::set<int>> connections() const {
        const auto log = peer->log("grpc");
        EXPECT_TRUE(log) << log.error().message;
        std::set<int> reflection, calls;
        for (const auto& entry : *log) {
            const bool reflecting =
                entry.value("path", "").find("ServerReflection") != std::string::npos;
            (reflecting ? reflection : calls).insert(entry["connection"].get<int>());
        }
        return {reflection, calls};
    }
    std::size_t reflection_streams() const {
        const auto log = peer->log("grpc");
        EXPECT_TRUE(log) << log.error().message;
        std::size_t n = 0;
        for (const auto& entry : *log) {
            if (entry.value("path", "").find("ServerReflection") != std::string::npos) ++n;
        }
        return n;
    }
};

TEST_F(GrpcReflection, CallsThroughReflectedDescriptorsAndCachesThemPerTarget) {
    GrpcProtocol handler;
    ASSERT_TRUE(peer->reset_log());
    for (const std::string mode : {"", "all-in-one"}) {
        SCOPED_TRACE(mode);
        GrpcProtocol fresh;
        const auto response = fresh.send(reflected(mode));
        ASSERT_TRUE(response) << response.error().display();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(body_of(*response)["text"], "mirror");
        EXPECT_EQ(body_of(*response)["mood"], "GRUMPY");
    }
    // The second service of the same server, and a second call: one reflection.
    ASSERT_TRUE(peer->reset_log());
    ASSERT_TRUE(handler.send(reflected()));
    const std::size_t reflected_once = reflection_streams();
    // The listing, the two services' files and the imports (mood.proto and
    // the timestamp file), each request on a stream of its own, all on one
    // connection; the call makes its own.
    EXPECT_EQ(stream_requests(), std::vector<std::size_t>(5, 1));
    const auto [reflecting, calling] = connections();
    EXPECT_EQ(reflecting.size(), 1u);
    ASSERT_EQ(calling.size(), 1u);
    EXPECT_FALSE(reflecting.contains(*calling.begin()));
    auto status_check = reflected("", "quorvel.peer.v1.Status", "Check");
    status_check.grpc->message = R"({"mood":"GRUMPY"})";
    const auto check = handler.send(status_check);
    ASSERT_TRUE(check) << check.error().display();
    EXPECT_EQ(body_of(*check)["status"], "SERVING");
    EXPECT_EQ(reflection_streams(), reflected_once);
}

TEST_F(GrpcReflection, FallsBackToV1alpha) {
    for (const std::string mode : {"v1alpha-only", "v1-list-error", "symbol-error"}) {
        SCOPED_TRACE(mode);
        GrpcProtocol handler;
        ASSERT_TRUE(peer->reset_log());
        const auto response = handler.send(reflected(mode));
        ASSERT_TRUE(response) << response.error().display();
        EXPECT_EQ(response->status, 200);
        const auto log = peer->log("grpc");
        ASSERT_TRUE(log);
        bool alpha = false;
        for (const auto& entry : *log)
            alpha = alpha || entry.value("path", "").find("v1alpha") != std::string::npos;
        EXPECT_TRUE(alpha);
        // One channel serves both versions.
        EXPECT_EQ(connections().first.size(), 1u);
    }
}

// Every file declares 100 imports no file has declared before: 2,049 files
// name about 205,000 imports. Each name is looked up in constant time, so
// the file limit ends the work in well under the call's own time-out (a
// few seconds here; looking each name up in the list took most of a minute).
TEST_F(GrpcReflection, TheFileLimitBoundsAWideImportTree) {
    GrpcProtocol handler;
    ASSERT_TRUE(peer->reset_log());
    auto request = reflected("wide-imports");
    request.settings = schema::SendSettings{
        .timeout_ms = static_cast<std::uint64_t>(20000 * quorvel::testing::kBuildSlowdown)};
    const auto response = handler.send(request);
    ASSERT_FALSE(response) << response->body;
    EXPECT_EQ(response.error().display(),
              "gRPC failed: the server's reflection response exceeded 2048 files");
    // The listing, the two services' file and 2,048 imports, 500 streams a
    // connection.
    EXPECT_EQ(reflection_streams(), 2051u);
    EXPECT_EQ(connections().first.size(), 5u);
}

TEST_F(GrpcReflection, FailureTexts) {
    const std::string uri = "http://127.0.0.1:" + std::to_string(peer->port("grpc"));
    struct Case {
        std::string mode;
        std::string text;  // the whole text, or its start when `prefix`
        bool prefix = false;
    };
    const std::vector<Case> cases{
        {"none", "gRPC failed: the server at " + uri +
                     " does not serve gRPC reflection (Unimplemented: unknown service "
                     "grpc.reflection.v1.ServerReflection). Start it with the reflection service "
                     "registered, or point the request at a .proto / descriptor set instead."},
        {"unavailable",
         "gRPC failed: the server at " + uri +
             " does not serve gRPC reflection (Unavailable: reflection is "
             "unavailable).",
         true},
        {"only-reflection",
         "gRPC failed: the server's reflection service lists no services other than reflection "
         "itself"},
        {"list-files", "gRPC failed: the server answered a service listing with something else"},
        {"refuse-import",
         "gRPC failed: the server declares an import of google/protobuf/timestamp.proto but will "
         "not serve it"},
        {"flood-imports", "gRPC failed: the server's reflection response exceeded 2048 files"},
        // One new import a file: the 32 passes end before 2048 files, and
        // the set is short of its last import.
        {"endless-imports",
         "gRPC failed: the server's reflection response did not assemble into a descriptor pool: ",
         true},
        {"wrong-name",
         "gRPC failed: the server's reflection response did not assemble into a descriptor pool: ",
         true},
        // A status other than Unimplemented or Unavailable is not a missing
        // service: v1alpha is not asked.
        {"stream-error", "gRPC failed: reflection failed: Internal: reflection exploded"},
        {"list-error-code", "gRPC failed: reflection error 3: listing refused"},
        {"silent-end", "gRPC failed: the reflection stream ended before answering"},
        {"bad-file", "gRPC failed: the server returned an undecodable file descriptor: ", true},
        {"file-as-list", "gRPC failed: the server answered a file request with something else"},
        {"bad-wire", "gRPC failed: reflection failed: Internal: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GrpcProtocol handler;
        const auto response = handler.send(reflected(c.mode));
        ASSERT_FALSE(response) << response->body;
        const std::string text = response.error().display();
        if (c.prefix) {
            EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        } else {
            EXPECT_EQ(text, c.text);
        }
        // Nothing is cached after a failure: the same handler reflects again.
        EXPECT_TRUE(handler.send(reflected()));
    }
}

TEST_F(GrpcReflection, HeadersThatCannotTravelAreLeftOut) {
    GrpcProtocol handler;
    ASSERT_TRUE(peer->reset_log());
    auto request = reflected();
    request.headers["x-blob-bin"] = "AAAA";
    request.headers["x-line"] = "a\nb";
    request.headers["x-ok"] = "yes";
    ASSERT_TRUE(handler.send(request));
    const auto log = peer->log("grpc");
    ASSERT_TRUE(log);
    bool seen = false;
    for (const auto& entry : *log) {
        if (entry.value("path", "").find("ServerReflection") == std::string::npos) continue;
        seen = true;
        EXPECT_EQ(entry["metadata"].value("x-ok", ""), "yes");
        EXPECT_FALSE(entry["metadata"].contains("x-blob-bin"));
        EXPECT_FALSE(entry["metadata"].contains("x-line"));
    }
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace quorvel::engine::protocol::grpc::testing
