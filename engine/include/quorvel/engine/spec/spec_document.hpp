#pragma once
// An OpenAPI description reduced to what the rest of the system reads: its
// endpoints, each with a request ready to send and its declared responses,
// its servers and its tags. All records own their texts.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::spec {

// One property of an object schema.
struct FieldDoc {
    std::string name;
    std::string type;              // the type summary ("string", "array of …")
    std::vector<FieldDoc> fields;  // nested fields of an object, array items, a referenced schema
    std::optional<std::string> description;
    bool required = false;
    bool nullable = false;
    friend bool operator==(const FieldDoc&, const FieldDoc&) = default;
};

struct ResponseDoc {
    std::string status;  // the key under `responses`: "200", "default"
    std::vector<FieldDoc> fields;
    std::optional<std::string> description;
    std::optional<std::string> content_type;
    std::optional<std::string> example;
    friend bool operator==(const ResponseDoc&, const ResponseDoc&) = default;
};

struct ParamDoc {
    std::string name;
    std::string location;  // the parameter's `in` as written
    std::optional<std::string> type;
    std::optional<std::string> description;
    bool required = false;
    friend bool operator==(const ParamDoc&, const ParamDoc&) = default;
};

struct RequestBodyDoc {
    std::string content_type;
    std::vector<FieldDoc> fields;
    std::optional<std::string> description;
    bool required = false;
    friend bool operator==(const RequestBodyDoc&, const RequestBodyDoc&) = default;
};

// One operation.
struct EndpointDoc {
    schema::Request request;  // path parameters as {{name}} placeholders
    std::string path;         // the template as written, such as /pets/{petId}
    std::vector<ParamDoc> params;
    std::optional<RequestBodyDoc> request_body;
    std::vector<ResponseDoc> responses;
    std::optional<std::string> tag;
    std::optional<std::string> summary;
    std::optional<std::string> description;
    bool deprecated = false;
    bool internal = false;
    friend bool operator==(const EndpointDoc&, const EndpointDoc&) = default;
};

struct ServerDoc {
    std::string url;
    std::optional<std::string> description;
    std::map<std::string, std::string> variables;
    friend bool operator==(const ServerDoc&, const ServerDoc&) = default;
};

struct TagDoc {
    std::string name;
    std::optional<std::string> description;
    friend bool operator==(const TagDoc&, const TagDoc&) = default;
};

struct SpecDocument {
    std::vector<EndpointDoc> endpoints;
    std::vector<ServerDoc> servers;
    std::vector<TagDoc> tags;
    friend bool operator==(const SpecDocument&, const SpecDocument&) = default;
};

}  // namespace quorvel::engine::spec
