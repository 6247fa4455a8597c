// The handlers a `request` provider sends its token request through give up
// on a server that takes the connection but never finishes the handshake,
// over gRPC as over HTTP, even when the request sets no time-out.

#include <gtest/gtest.h>

#include "auth/request/request_auth_resolver.hpp"
#include "quorvel/testing/silent_listener.hpp"
#include "quorvel/testing/temp_folder.hpp"

namespace quorvel::engine::auth::request {
namespace {

using namespace std::chrono_literals;

TEST(RequestProviderConnectLimit, ATokenRequestToASilentServerEndsAtTheLimit) {
    const quorvel::testing::SilentListener silent;
    quorvel::testing::TempFolder workspace;
    workspace.write("login.proto", R"(syntax = "proto3";
package login.v1;
service Login { rpc Token(TokenRequest) returns (TokenReply); }
message TokenRequest {}
message TokenReply { string token = 1; }
)");
    const schema::Environment environment{"dev", {}};
    const SecretValues secrets;
    const std::optional<std::string> sender;
    const AuthContext context{environment, secrets, workspace.path(), sender};

    struct Case {
        const char* name;
        schema::Request request;
        const char* error_start;
    };
    const Case cases[] = {
        {"grpc",
         schema::Request{.name = "login",
                         .protocol = schema::Protocol::grpc,
                         .url = fmt::format("grpcs://127.0.0.1:{}", silent.port()),
                         .grpc = schema::GrpcCall{.proto_path = "login.proto",
                                                  .service = "login.v1.Login",
                                                  .method = "Token"}},
         "gRPC failed: connect failed: "},
        {"http",
         schema::Request{.name = "login",
                         .url = fmt::format("https://127.0.0.1:{}/token", silent.port())},
         "HTTP request failed: "},
    };
    RequestAuthResolver resolver(300ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        schema::AuthProvider provider{.name = "login", .kind = schema::AuthProviderKind::request};
        provider.request = c.request;
        // Far longer than the limit, so only the limit can end the wait this soon.
        provider.request->settings = schema::SendSettings{.timeout_ms = 10000};
        provider.extract = schema::Extraction{.var = "token", .from = schema::ExtractSource::body};
        const auto start = Clock::now();
        const auto outcome = resolver.resolve(provider, context);
        const auto took = Clock::now() - start;
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().display().starts_with(c.error_start))
            << outcome.error().display();
        EXPECT_GE(took, 250ms);
        EXPECT_LT(took, 3s);
    }
}

}  // namespace
}  // namespace quorvel::engine::auth::request
