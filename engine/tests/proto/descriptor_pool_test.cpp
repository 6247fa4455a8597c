/*
 * Compiles .proto files and loads compiled descriptor sets into pools, then checks what can be
 * read from them: services, methods, HTTP bindings, JSON messages and error texts. Each test
 * writes its own sources into a temporary folder, and many rewrite a file between two calls to
 * tell a fresh read from a cached one. describe_proto and compile_pool see the file as it is at
 * the call, whereas the gRPC handler keeps pools under the path text it was given. The descriptor
 * set tests run the protoc command, so it must be installed and on the path.
 */
#include "proto/descriptor_pool.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "proto/message_json.hpp"
#include "proto/service_lookup.hpp"
#include "protocol/grpc/grpc_protocol.hpp"
#include "quorvel/engine/proto/describe.hpp"

namespace quorvel::engine::proto {
namespace {

namespace fs = std::filesystem;

// A folder of .proto files made for one test and removed after it.
class ProtoFolder : public ::testing::Test {
  protected:
    // mkdtemp overwrites the six X characters with a unique suffix and creates the folder, so it
    // needs a writable string rather than a literal. `dir` is set only after that succeeded.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvel-proto-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Creates missing parent folders, so a name such as "common/money.proto" works, and replaces a
    // file that already exists, which the tests use to edit sources. The stream is a temporary
    // that closes at the end of its statement, so the text is on disk before the path is returned.
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path dir;
};

// Its methods cover all four pairs of client and server streaming. The two google imports can come
// from the built-in files, but common/money.proto has to be written to the folder before this
// compiles.
constexpr const char* kShop = R"(syntax = "proto3";
package shop.v1;
import "google/api/annotations.proto";
import "google/protobuf/timestamp.proto";
import "common/money.proto";

service Orders {
  rpc Get(GetRequest) returns (Order) { option (google.api.http) = { get: "/v1/orders/{id}" }; }
  rpc Watch(GetRequest) returns (stream Order);
  rpc Upload(stream Order) returns (Order);
  rpc When(google.protobuf.Timestamp) returns (Order);
}
service Audit { rpc Talk(stream GetRequest) returns (stream Order); }
message GetRequest { string order_id = 1; int64 big = 2; }
message Order { string order_id = 1; common.Money price = 2; google.protobuf.Timestamp at = 3; }
)";

// Must be written as "common/money.proto", since imports are looked up by that relative name and
// not by package.
constexpr const char* kMoney = R"(syntax = "proto3";
package common;
message Money { string currency_code = 1; int64 units = 2; }
)";

TEST_F(ProtoFolder, CompilesImportsBuiltInGoogleApiAndWellKnownTypes) {
    write("common/money.proto", kMoney);
    const auto path = write("shop.proto", kShop);
    const auto described = describe_proto(path);
    ASSERT_TRUE(described) << described.error().display();
    ASSERT_EQ(described->size(), 2u);
    const auto& orders = (*described)[0];
    EXPECT_EQ(orders.full_name, "shop.v1.Orders");
    ASSERT_EQ(orders.methods.size(), 4u);
    // Client streaming comes first in the pair, so Watch, which streams only its answer, is
    // (false, true).
    const auto flags = [&](std::size_t i) {
        return std::pair(orders.methods[i].client_streaming, orders.methods[i].server_streaming);
    };
    EXPECT_EQ(orders.methods[0].name, "Get");
    EXPECT_EQ(flags(0), std::pair(false, false));
    EXPECT_EQ(flags(1), std::pair(false, true));
    EXPECT_EQ(flags(2), std::pair(true, false));
    EXPECT_EQ(orders.methods[0].input_type, "shop.v1.GetRequest");
    EXPECT_EQ(orders.methods[0].output_type, "shop.v1.Order");
    EXPECT_EQ(orders.methods[0].request_template, "{}");
    // A well-known type gives its own JSON form.
    EXPECT_EQ(orders.methods[3].request_template, R"("1970-01-01T00:00:00Z")");
    EXPECT_EQ((*described)[1].full_name, "shop.v1.Audit");
    // The built-in annotations file is what fills the bindings.
    ASSERT_EQ(orders.methods[0].http_bindings.size(), 1u);
    EXPECT_EQ(orders.methods[0].http_bindings[0].verb, "GET");
    EXPECT_EQ(orders.methods[0].http_bindings[0].path, "/v1/orders/{id}");
    EXPECT_TRUE(orders.methods[1].http_bindings.empty());

    // The http annotation resolves against the built-in file: the option is
    // an extension of the pool's MethodOptions with the published number.
    const auto pool = compile_pool(path);
    ASSERT_TRUE(pool);
    // Looked up by full name in the pool itself, which shows that the imported annotations were
    // built into it along with the user's file.
    const auto* http = (*pool)->descriptors().FindExtensionByName("google.api.http");
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->number(), 72295728);
    EXPECT_EQ(http->message_type()->full_name(), "google.api.HttpRule");
    EXPECT_NE((*pool)->descriptors().FindMessageTypeByName("google.protobuf.Timestamp"), nullptr);
}

TEST_F(ProtoFolder, AFileUnderTheIncludeFolderWinsOverTheBuiltInOne) {
    // OnlyInTheLocalCopy is a marker: finding it in the pool proves that this file was read in
    // place of the built-in one. The annotations file is replaced as well, so both come from the
    // folder.
    write("google/api/http.proto", R"(syntax = "proto3";
package google.api;
message HttpRule { string get = 2; }
message OnlyInTheLocalCopy {}
)");
    write("google/api/annotations.proto", R"(syntax = "proto3";
package google.api;
import "google/api/http.proto";
import "google/protobuf/descriptor.proto";
extend google.protobuf.MethodOptions { HttpRule http = 72295728; }
)");
    const auto path = write("svc.proto", R"(syntax = "proto3";
package p;
import "google/api/annotations.proto";
service S { rpc M(R) returns (R); }
message R {}
)");
    const auto pool = compile_pool(path);
    ASSERT_TRUE(pool) << pool.error().display();
    EXPECT_NE((*pool)->descriptors().FindMessageTypeByName("google.api.OnlyInTheLocalCopy"),
              nullptr);
}

TEST_F(ProtoFolder, OnlyTheReflectionServiceDescribesAsNothing) {
    // The file compiles and does hold a service, but server reflection is left out of the
    // description. The result is an empty list and not an error.
    const auto path = write("reflection.proto", R"(syntax = "proto3";
package grpc.reflection.v1;
service ServerReflection { rpc ServerReflectionInfo(stream R) returns (stream R); }
message R {}
)");
    const auto described = describe_proto(path);
    ASSERT_TRUE(described) << described.error().display();
    EXPECT_TRUE(described->empty());
}

TEST_F(ProtoFolder, CompileFailuresNameTheirCause) {
    // The nameless message is on the second line, hence the "broken.proto:2:" expected below.
    const auto broken = write("broken.proto", "syntax = \"proto3\";\nmessage {\n");
    const auto missing_import =
        write("imports.proto", "syntax = \"proto3\";\nimport \"nowhere/x.proto\";\n");
    const auto undefined =
        write("undefined.proto", "syntax = \"proto3\";\nmessage A { B b = 1; }\n");
    // Each pair is a path and a piece of the error that must point to the cause: a position, the
    // missing import, the undefined type or the absent file itself. The common prefix is checked
    // separately, so the compiler's full wording is free to vary.
    for (const auto& [path, fragment] : std::vector<std::pair<std::string, std::string>>{
             {broken, "broken.proto:2:"},
             {missing_import, "nowhere/x.proto"},
             {undefined, "\"B\" is not defined"},
             {(dir / "absent.proto").string(), "absent.proto"}}) {
        const auto pool = compile_pool(path);
        ASSERT_FALSE(pool) << path;
        const std::string text = pool.error().display();
        EXPECT_TRUE(text.starts_with("gRPC failed: failed to compile .proto: ")) << text;
        EXPECT_NE(text.find(fragment), std::string::npos) << text;
    }
}

TEST_F(ProtoFolder, DescriptorSets) {
    write("common/money.proto", kMoney);
    write("shop.proto", kShop);
    // Debian's protoc, with its own copy of the google/api files beside it.
    write("google/api/http.proto",
          "syntax = \"proto3\";\npackage google.api;\nmessage HttpRule { string get = 2; }\n");
    write("google/api/annotations.proto", R"(syntax = "proto3";
package google.api;
import "google/api/http.proto";
import "google/protobuf/descriptor.proto";
extend google.protobuf.MethodOptions { HttpRule http = 72295728; }
)");
    const std::string set = (dir / "shop.protoset").string();
    // `-I` makes the folder the import root, so shop.proto and its imports are found by relative
    // name. `--include_imports` puts the imported files into the set as well, which lets it be
    // loaded without any source.
    const std::string command = "protoc -I " + dir.string() +
                                " --include_imports --descriptor_set_out=" + set + " shop.proto";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto pool = pool_from_descriptor_set_file(set);
    ASSERT_TRUE(pool) << pool.error().display();
    const auto* service = (*pool)->descriptors().FindServiceByName("shop.v1.Orders");
    ASSERT_NE(service, nullptr);
    EXPECT_NE(find_method(*service, "Get"), nullptr);
    // Method names are matched with their case, as gRPC paths are.
    EXPECT_EQ(find_method(*service, "get"), nullptr);

    // Source text passed where a compiled set belongs: the error names the file and also says how
    // to make a proper set.
    const auto source = write("source.protoset", kShop);
    EXPECT_TRUE(pool_from_descriptor_set_file(source).error().display().starts_with(
        "gRPC failed: " + source + " is not a valid FileDescriptorSet: "))
        << pool_from_descriptor_set_file(source).error().display();
    EXPECT_NE(pool_from_descriptor_set_file(source).error().display().find(
                  " — it must be a compiled protoset (protoc --descriptor_set_out / buf build -o), "
                  "not a .proto source file"),
              std::string::npos);

    // A set without the files its files import is not complete.
    const std::string partial = (dir / "partial.protoset").string();
    // The same command without `--include_imports`. The set parses, but shop.proto still lists its
    // imports as dependencies and they are not in it, so building the pool must fail.
    const std::string without_imports =
        "protoc -I " + dir.string() + " --descriptor_set_out=" + partial + " shop.proto";
    ASSERT_EQ(std::system(without_imports.c_str()), 0);
    EXPECT_NE(pool_from_descriptor_set_file(partial).error().display().find(
                  "is not a valid FileDescriptorSet"),
              std::string::npos);

    const std::string absent = (dir / "absent.protoset").string();
    // The reason at the end is the system's own text for a missing file, so unreadable files are
    // told apart from invalid ones.
    EXPECT_EQ(pool_from_descriptor_set_file(absent).error().display(),
              "gRPC failed: cannot read descriptor set " + absent + ": No such file or directory");
}

TEST_F(ProtoFolder, MessagesFromAndToJson) {
    write("common/money.proto", kMoney);
    const auto pool = compile_pool(write("shop.proto", kShop));
    ASSERT_TRUE(pool);
    const auto* order = (*pool)->descriptors().FindMessageTypeByName("shop.v1.Order");
    // JSON names and .proto names both read; 64-bit integers come back as strings.
    const auto message = message_from_json(
        **pool, order, R"({"orderId":"7","price":{"currency_code":"EUR","units":12345678901}})");
    ASSERT_TRUE(message) << message.error();
    // Input may mix both spellings, but output uses the JSON names only: `currency_code` comes
    // back as `currencyCode`. The `at` field was never set and is left out.
    EXPECT_EQ(*message_to_json(**message),
              "{\n  \"orderId\": \"7\",\n  \"price\": {\n    \"currencyCode\": \"EUR\",\n    "
              "\"units\": \"12345678901\"\n  }\n}");
    // A field the message does not have is an error and is not silently dropped.
    EXPECT_FALSE(message_from_json(**pool, order, R"({"nope":1})"));
    // The text must hold exactly one JSON value. A second object or stray letters after it are
    // refused, while the spaces and line ends around the value in the last check are fine.
    EXPECT_FALSE(message_from_json(**pool, order, R"({"orderId":"7"} {"orderId":"8"})"));
    EXPECT_FALSE(message_from_json(**pool, order, R"({"orderId":"7"} x)"));
    EXPECT_TRUE(message_from_json(**pool, order, " {\"orderId\":\"7\"} \r\n\t"));
}

TEST_F(ProtoFolder, ABareFileNameCompilesFromTheCurrentFolder) {
    write("common/money.proto", kMoney);
    write("shop.proto", kShop);
    // The current folder belongs to the whole process. It is restored before the first assertion,
    // because a failing ASSERT returns at once and would leave later tests in a folder that
    // TearDown removes.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const auto pool = compile_pool("shop.proto");
    const auto described = describe_proto("shop.proto");
    fs::current_path(before);
    ASSERT_TRUE(pool) << pool.error().display();
    EXPECT_NE((*pool)->descriptors().FindMessageTypeByName("common.Money"), nullptr);
    ASSERT_TRUE(described) << described.error().display();
    // Described afresh on every call: the chain check sees the file as it is now.
    write("shop.proto", "syntax = \"proto3\";\npackage shop.v1;\nservice Only {}\n");
    const auto again = describe_proto((dir / "shop.proto").string());
    ASSERT_TRUE(again) << again.error().display();
    // The old file described two services, so a single one named Only can come only from the new
    // text.
    ASSERT_EQ(again->size(), 1u);
    EXPECT_EQ((*again)[0].full_name, "shop.v1.Only");
}

TEST_F(ProtoFolder, HandlerCachesDescriptorSetsByPathAsWrittenOpenedUnderTheRoot) {
    const std::string text =
        "syntax = \"proto3\";\npackage p;\nservice S { rpc M(R) returns (R); }\nmessage R {}\n";
    write("svc.proto", text);
    const std::string command = "protoc -I " + dir.string() +
                                " --descriptor_set_out=" + (dir / "svc.protoset").string() +
                                " svc.proto";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    protocol::grpc::GrpcProtocol handler;
    schema::Request request;
    request.name = "call";
    request.protocol = schema::Protocol::grpc;
    request.url = "grpc://127.0.0.1:1";
    // Both the source kind and the path are set, as the kind decides which path is read. The path
    // is relative on purpose: it can be opened only by joining it to `dir`, which the context
    // passes as the root.
    request.grpc =
        schema::GrpcCall{.descriptor_source = schema::GrpcDescriptorSource::descriptorSet,
                         .descriptor_set_path = "svc.protoset"};
    const EffectiveSettings settings = handler.unlayered(request);
    const SecretValues secrets;
    const SendContext context{settings, secrets, &dir};
    // The relative path is opened under the workspace root, whatever the
    // current folder, and kept as written in the key.
    const auto first = handler.resolve_pool(request, context, std::nullopt);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_NE((*first)->descriptors().FindServiceByName("p.S"), nullptr);
    // The file is now useless as a set, so a second read would fail. The next call can succeed
    // only from the cache.
    write("svc.protoset", "no longer a set");
    const auto cached = handler.resolve_pool(request, context, std::nullopt);
    ASSERT_TRUE(cached) << cached.error().display();
    // Compares the pointers, so it must be the very same pool and not an equal one.
    EXPECT_EQ(*cached, *first);
    // The same text as a .proto path is another key: it is compiled, and
    // the file there is no .proto source now.
    request.grpc->descriptor_source = schema::GrpcDescriptorSource::proto;
    // Now both path fields hold the same text and only the source kind differs. If the kind were
    // not part of the key, this call would return the cached set instead of failing.
    request.grpc->proto_path = "svc.protoset";
    const auto as_proto = handler.resolve_pool(request, context, std::nullopt);
    ASSERT_FALSE(as_proto);
    EXPECT_TRUE(as_proto.error().display().starts_with("gRPC failed: failed to compile .proto: "))
        << as_proto.error().display();
}

TEST_F(ProtoFolder, HandlerCachesPoolsByPathAsWritten) {
    const std::string text =
        "syntax = \"proto3\";\npackage p;\nservice S { rpc M(R) returns (R); }\nmessage R {}\n";
    const auto path = write("svc.proto", text);
    protocol::grpc::GrpcProtocol handler;
    const auto first = handler.pool_for(path);
    ASSERT_TRUE(first) << first.error().display();
    // Edited after the first compile: the cached pool stays.
    write("svc.proto", "syntax = \"proto3\";\npackage other;\n");
    // The edited file no longer has service S, but the same path text still gives the first pool,
    // so an edit is not picked up under a key already in use.
    EXPECT_EQ(*handler.pool_for(path), *first);
    // Another spelling of the same file is another key, compiled anew.
    const auto respelled = handler.pool_for((dir / "." / "svc.proto").string());
    ASSERT_TRUE(respelled);
    // Joining with "." keeps the dot in the path, so the key text differs although the file is the
    // same. The new pool lacks p.S, which shows that it was compiled from the edited file.
    EXPECT_NE(*respelled, *first);
    EXPECT_EQ((*respelled)->descriptors().FindServiceByName("p.S"), nullptr);
    // A relative path opened under a root keeps the path as written as its
    // key: route transcoding and the send road share the pool.
    const auto relative = handler.pool_for("svc.proto", &dir);
    ASSERT_TRUE(relative) << relative.error().display();
    // Compiled from the file as it is now: the edit left it without a service.
    EXPECT_EQ((*relative)->descriptors().FindServiceByName("p.S"), nullptr);
    schema::Request request;
    request.name = "call";
    request.protocol = schema::Protocol::grpc;
    // The same relative text as in the pool_for call above, this time through a request. Both
    // calls must open it under `dir` and arrive at the same key.
    request.grpc = schema::GrpcCall{.proto_path = "svc.proto"};
    const EffectiveSettings settings = handler.unlayered(request);
    const SecretValues secrets;
    const auto sent =
        handler.resolve_pool(request, SendContext{settings, secrets, &dir}, std::nullopt);
    ASSERT_TRUE(sent) << sent.error().display();
    // One shared pool, not two compiled from the same file.
    EXPECT_EQ(*sent, *relative);
    // A failure leaves nothing cached: the next call tries again.
    const auto late = (dir / "late.proto").string();
    // The path text is the same in both calls, so a remembered failure would make the second one
    // fail even though the file exists by then.
    EXPECT_FALSE(handler.pool_for(late));
    write("late.proto", text);
    EXPECT_TRUE(handler.pool_for(late));
}

}  // namespace
}  // namespace quorvel::engine::proto
