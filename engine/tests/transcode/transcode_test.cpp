/*
 * Turns gRPC calls into REST requests by the google.api.http rules of a small proto service and
 * compares the results field by field. The fixture compiles that service once, and its tests share
 * the pool: they look up methods for the binding checks or pass whole requests to
 * transcode_request. Two plain tests at the end cover the URL helpers, which need no proto: one
 * derives the HTTP base from a gRPC target, the other moves the query map into the URL.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "proto/http_rule.hpp"
#include "proto/service_lookup.hpp"
#include "transcode/transcode_request.hpp"

namespace quorvel::engine::transcode {
namespace {

namespace fs = std::filesystem;
using proto::HttpBinding;
using proto::method_bindings;
using proto::normalize_template;

constexpr const char* kLibrary = R"(syntax = "proto3";
package lib.v1;
import "google/api/annotations.proto";

service Library {
  rpc GetUser(Msg) returns (Msg) { option (google.api.http) = { get: "/api/users/{user.id}" }; }
  rpc PutUser(Msg) returns (Msg) { option (google.api.http) = { put: "/api/users/{user.id}" body: "*" }; }
  rpc Shelf(Msg) returns (Msg) { option (google.api.http) = { get: "/api/{name=shelves/*}" }; }
  rpc Note(Msg) returns (Msg) {
    option (google.api.http) = { post: "/api/notes/{id}" body: "note" response_body: "out" };
  }
  rpc Fallback(Msg) returns (Msg) {
    option (google.api.http) = {
      additional_bindings { patch: "/api/second/{id}" body: "*" }
      additional_bindings { delete: "/api/third/{id}" }
    };
  }
  rpc Head(Msg) returns (Msg) { option (google.api.http) = { custom: { kind: "head" path: "/h" } }; }
  rpc CustomPost(Msg) returns (Msg) { option (google.api.http) = { custom: { kind: "post" path: "/c" } }; }
  rpc Open(Msg) returns (Msg) { option (google.api.http) = { get: "/api/{id" }; }
  rpc Plain(Msg) returns (Msg);
  rpc Watch(Msg) returns (stream Msg) { option (google.api.http) = { get: "/watch" }; }
}
message Msg { string id = 1; }
)";

// Compiling the proto is done once for the suite, so the directory and pool are static pointers,
// created in SetUpTestSuite and deleted in TearDownTestSuite. Tests must treat the pool as
// read-only, since they share it.
class Transcoding : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // mkdtemp overwrites the XXXXXX in place, so it needs a writable string; afterwards
        // pattern holds the name of the real directory.
        std::string pattern = (fs::temp_directory_path() / "quorvel-transcode-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = new fs::path(pattern);
        std::ofstream(*dir_ / "library.proto") << kLibrary;
        auto compiled = proto::compile_pool((*dir_ / "library.proto").string());
        ASSERT_TRUE(compiled) << compiled.error().display();
        pool_ = new proto::SharedPool(std::move(*compiled));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        delete pool_;
    }

    // Builds a gRPC request with marks to follow through transcoding: the header x-kept and the
    // query entry existing must survive, while the text/plain body must be replaced or removed. A
    // nullopt message means that the call carries none.
    static schema::Request call(std::string method, std::optional<std::string> message,
                                std::string service = "lib.v1.Library") {
        schema::Request r;
        r.name = "call";
        r.protocol = schema::Protocol::grpc;
        r.method = schema::HttpMethod::POST;
        r.url = "grpc://backend:50051/";
        r.headers["x-kept"] = "yes";
        r.query["existing"] = "1";
        r.body = schema::Body{"text/plain", "dropped", std::nullopt, {}, std::nullopt};
        r.grpc = schema::GrpcCall{{},
                                  std::string("library.proto"),
                                  {},
                                  std::move(service),
                                  std::move(method),
                                  std::move(message),
                                  {}};
        return r;
    }
    static std::expected<schema::Request, EngineError> transcode(const schema::Request& r) {
        return transcode_request(r, **pool_);
    }
    // Both lookups are dereferenced unchecked, so name must be a method of Library. The descriptor
    // belongs to the pool and is valid only as long as the pool is.
    static const google::protobuf::MethodDescriptor& method(std::string_view name) {
        return *proto::find_method(*(*pool_)->descriptors().FindServiceByName("lib.v1.Library"),
                                   name);
    }

    static fs::path* dir_;
    static proto::SharedPool* pool_;
};
fs::path* Transcoding::dir_ = nullptr;
proto::SharedPool* Transcoding::pool_ = nullptr;

TEST_F(Transcoding, BindingsOfEachMethod) {
    EXPECT_EQ(method_bindings(method("Shelf")),
              (std::vector<HttpBinding>{{"GET", "/api/{name}", std::nullopt, std::nullopt}}));
    EXPECT_EQ(method_bindings(method("Note")),
              (std::vector<HttpBinding>{{"POST", "/api/notes/{id}", "note", "out"}}));
    // The main rule sets no pattern: only the additional bindings count.
    EXPECT_EQ(
        method_bindings(method("Fallback")),
        (std::vector<HttpBinding>{{"PATCH", "/api/second/{id}", "*", std::nullopt},
                                  {"DELETE", "/api/third/{id}", std::nullopt, std::nullopt}}));
    // The binding lists the custom verb, although transcoding refuses it later; the refusal is
    // tested under Failures.
    EXPECT_EQ(method_bindings(method("Head")).at(0).verb, "HEAD");
    // A method without an annotation yields an empty list here; transcode_request turns that into
    // an error.
    EXPECT_TRUE(method_bindings(method("Plain")).empty());
    // An unclosed brace is copied unchanged instead of failing, which leaves the unbalanced
    // template for transcode_request to report.
    EXPECT_EQ(normalize_template("/a/{x=b/*}/c/{y}/{open"), "/a/{x}/c/{y}/{open");
}

TEST_F(Transcoding, RequestsByRule) {
    // Holds one member of each kind that matters for the query: a nested scalar, a boolean, a
    // list, a null and an object two levels down.
    const std::string user =
        R"({"user": {"id": 7, "name": "a"}, "x": true, "list": [1], "none": null,
                                 "deep": {"inner": {"z": 1}, "n": 2.5}})";
    const struct {
        std::string method;
        std::string message;
        schema::HttpMethod verb;
        std::string url;
        // Without a body rule, the members left after path binding go to the query under dotted
        // names. For GetUser, user.id fills the path and user.name, x and deep.n follow existing,
        // while the list, the null and the object deep.inner are left out.
        schema::TextMap query;
        // nullopt means that no body may be sent, which differs from an empty one. With body "*"
        // the rest of the message is sent, so Fallback leaves {} once id is bound; with body
        // "note" only that member is sent, and null if the message lacks it.
        std::optional<std::string> body;
    } cases[] = {
        {"GetUser",
         user,
         schema::HttpMethod::GET,
         "http://backend:50051/api/users/7",
         {{"existing", "1"}, {"user.name", "a"}, {"x", "true"}, {"deep.n", "2.5"}},
         std::nullopt},
        // The bound field leaves the body; the last member takes its place.
        {"PutUser",
         user,
         schema::HttpMethod::PUT,
         "http://backend:50051/api/users/7",
         {{"existing", "1"}},
         R"({"user":{"name":"a"},"x":true,"list":[1],"none":null,"deep":{"inner":{"z":1},"n":2.5}})"},
        {"PutUser",
         R"({"user": {"id": "q", "a": 1, "b": 2}})",
         schema::HttpMethod::PUT,
         "http://backend:50051/api/users/q",
         {{"existing", "1"}},
         R"({"user":{"b":2,"a":1}})"},
        {"Shelf",
         R"({"name": "shelves/1 #?"})",
         schema::HttpMethod::GET,
         "http://backend:50051/api/shelves%2F1%20%23%3F",
         {{"existing", "1"}},
         std::nullopt},
        {"Note",
         R"({"id": "n1", "note": {"t": "hi"}, "tag": "x"})",
         schema::HttpMethod::POST,
         "http://backend:50051/api/notes/n1",
         {{"existing", "1"}, {"tag", "x"}},
         R"({"t":"hi"})"},
        {"Note",
         R"({"id": "n1"})",
         schema::HttpMethod::POST,
         "http://backend:50051/api/notes/n1",
         {{"existing", "1"}},
         "null"},
        {"Fallback",
         R"({"id": "é~="})",
         schema::HttpMethod::PATCH,
         "http://backend:50051/api/second/%C3%A9~=",
         {{"existing", "1"}},
         "{}"},
        {"CustomPost",
         "  ",
         schema::HttpMethod::POST,
         "http://backend:50051/c",
         {{"existing", "1"}},
         std::nullopt},
    };
    // Fallback has two bindings, and the PATCH row shows that the first one is used. The blank
    // CustomPost message counts as a message without fields, not as invalid JSON.
    for (const auto& c : cases) {
        const auto out = transcode(call(c.method, c.message));
        ASSERT_TRUE(out) << c.method << ": " << out.error().display();
        EXPECT_EQ(out->protocol, schema::Protocol::http);
        EXPECT_EQ(out->method, c.verb) << c.method;
        EXPECT_EQ(out->url, c.url) << c.method;
        EXPECT_EQ(out->query, c.query) << c.method;
        EXPECT_FALSE(out->grpc);
        EXPECT_EQ(out->headers.at("x-kept"), "yes");
        if (c.body) {
            ASSERT_TRUE(out->body) << c.method;
            EXPECT_EQ(out->body->content, *c.body) << c.method;
            EXPECT_EQ(out->body->content_type, "application/json");
        } else {
            EXPECT_FALSE(out->body) << c.method;
        }
    }
}

TEST_F(Transcoding, Failures) {
    // Only the call details are removed; the protocol still says grpc, and the request must be
    // refused all the same.
    auto other = call("GetUser", "{}");
    other.grpc.reset();
    const struct {
        schema::Request request;
        std::string text;
    } cases[] = {
        {other, "transcode: not a gRPC request"},
        {call("GetUser", "{}", "Library"), "transcode: service 'Library' not in proto"},
        {call("Nope", "{}"), "transcode: method 'Nope' not in proto"},
        {call("Watch", "{}"),
         "transcode: 'Watch' is a streaming method — only unary methods transcode to REST"},
        {call("Plain", "{}"), "transcode: 'Plain' has no google.api.http annotation"},
        {call("GetUser", std::nullopt),
         "transcode: message is missing path field 'user.id' for template '/api/users/{user.id}'"},
        {call("GetUser", R"({"user": 5})"),
         "transcode: message is missing path field 'user.id' for template '/api/users/{user.id}'"},
        {call("GetUser", R"({"user": {"id": {"a": 1}}})"),
         "transcode: path field 'user.id' is not a scalar"},
        {call("Open", "{}"), "transcode: unbalanced '{' in template '/api/{id'"},
        // Template failures come before the verb check.
        {call("Head", "{}"), "transcode: custom verb 'HEAD' is not supported"},
    };
    // A path field counts as missing when there is no message or when the way to it runs through a
    // non-object, as in {"user": 5}. If it is found but holds an object, the error says that it is
    // not a scalar.
    for (const auto& c : cases) {
        const auto out = transcode(c.request);
        ASSERT_FALSE(out) << c.text;
        EXPECT_EQ(out.error().display(), "route matcher failed: " + c.text);
    }
    // What follows the prefix is the JSON parser's own wording, so only the start is compared.
    const auto bad = transcode(call("GetUser", "{nope"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().display().starts_with(
        "route matcher failed: transcode: invalid message JSON: "));
}

TEST(HttpBaseUrl, SchemesAndSlashes) {
    const struct {
        std::string_view target, base;
    } cases[] = {
        {"host:50051", "http://host:50051"},
        {"grpc://host:50051/", "http://host:50051"},
        {"grpcs://host:50051//", "https://host:50051"},
        {" https://h/p/ ", "https://h/p"},
        {"GRPC://h", "http://GRPC://h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http_base_url(c.target), c.base) << c.target;
}

// Entries come out in key order, which puts n.x before q. The separator depends on the URL: ? if
// it has none, & after an existing query, and nothing after a bare ?. A fragment stays last, since
// a query behind # would not be sent to the server.
TEST(QueryIntoUrl, SpacesAsPercentTwenty) {
    const struct {
        std::string url;
        schema::TextMap query;
        std::string expected;
    } cases[] = {
        {"http://h/a", {{"q", "a b+c"}, {"n.x", "é&="}}, "http://h/a?n.x=%C3%A9%26%3D&q=a%20b%2Bc"},
        {"http://h/a?kept=1", {{"x y", "~-._*"}}, "http://h/a?kept=1&x%20y=~-._%2A"},
        {"http://h/a?", {{"q", "1"}}, "http://h/a?q=1"},
        {"http://h/a#top", {{"q", "1"}}, "http://h/a?q=1#top"},
        {"http://h/a", {}, "http://h/a"},
    };
    for (const auto& c : cases) {
        schema::Request r;
        r.url = c.url;
        r.query = c.query;
        const auto out = query_into_url(r);
        EXPECT_EQ(out.url, c.expected) << c.url;
        // The map must be emptied once its entries are in the URL, or a later step that adds it
        // would send them twice.
        EXPECT_TRUE(out.query.empty()) << c.url;
    }
}

}  // namespace
}  // namespace quorvel::engine::transcode
