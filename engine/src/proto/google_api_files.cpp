/*
 * Holds the source text of two google/api files as string literals and hands them out by import
 * name. The returned views stay valid for the whole run.
 */
#include "proto/google_api_files.hpp"

namespace quorvel::engine::proto {
namespace {

// read_rule and its helpers look fields up by the names declared here, such as "custom" and
// "additional_bindings", so the two must agree.
constexpr std::string_view kHttpProto = R"pb(syntax = "proto3"
                                             ;

package google.api;

message Http {
  repeated HttpRule rules = 1;
  bool fully_decode_reserved_expansion = 2;
}

message HttpRule {
  string selector = 1;
  oneof pattern {
    string get = 2;
    string put = 3;
    string post = 4;
    string delete = 5;
    string patch = 6;
    CustomHttpPattern custom = 8;
  }
  string body = 7;
  string response_body = 12;
  repeated HttpRule additional_bindings = 11;
}

message CustomHttpPattern {
  string kind = 1;
  string path = 2;
}
)pb";

// The package and field name together form "google.api.http", the name method_bindings searches
// for. The descriptor.proto import is not served by google_api_file and must be found elsewhere.
constexpr std::string_view kAnnotationsProto = R"pb(syntax = "proto3"
                                                    ;

package google.api;

import "google/api/http.proto";
import "google/protobuf/descriptor.proto";

extend google.protobuf.MethodOptions {
  HttpRule http = 72295728;
}
)pb";

}  // namespace

std::optional<std::string_view> google_api_file(std::string_view name) {
    if (name == "google/api/http.proto") return kHttpProto;
    if (name == "google/api/annotations.proto") return kAnnotationsProto;
    return std::nullopt;
}

}  // namespace quorvel::engine::proto
