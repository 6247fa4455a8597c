/*
 * Turns the services of a protobuf descriptor pool into plain descriptions. describe_proto
 * compiles the file at a path, walks the resulting pool's files and hands their services to
 * describe_service, which fills in types, streaming flags, HTTP bindings and a request template
 * per method. A compile error is passed on as it came.
 */
#include "quorvel/engine/proto/describe.hpp"

#include "proto/descriptor_pool.hpp"
#include "proto/http_rule.hpp"
#include "proto/message_json.hpp"
#include "proto/service_lookup.hpp"

namespace quorvel::engine::proto {

ServiceDescription describe_service(const Pool& pool,
                                    const google::protobuf::ServiceDescriptor& service) {
    ServiceDescription out;
    out.full_name = service.full_name();
    for (int i = 0; i < service.method_count(); ++i) {
        const auto* method = service.method(i);
        MethodDescription m;
        m.name = method->name();
        m.input_type = method->input_type()->full_name();
        m.output_type = method->output_type()->full_name();
        m.client_streaming = method->client_streaming();
        m.server_streaming = method->server_streaming();
        m.http_bindings = method_bindings(*method);
        // The prototype is the type's default instance. If it cannot be printed, the template
        // falls back to "{}" and the rest of the description is kept.
        auto json = message_to_json(*pool.prototype(method->input_type()));
        m.request_template = json ? std::move(*json) : "{}";
        out.methods.push_back(std::move(m));
    }
    return out;
}

const google::protobuf::MethodDescriptor* find_method(
    const google::protobuf::ServiceDescriptor& service, std::string_view name) {
    for (int i = 0; i < service.method_count(); ++i) {
        // Compares the short name, case included. The returned descriptor belongs to its pool,
        // which must outlive it.
        if (service.method(i)->name() == name) return service.method(i);
    }
    return nullptr;
}

std::expected<std::vector<ServiceDescription>, EngineError> describe_proto(
    const std::string& path) {
    auto pool = compile_pool(path);
    if (!pool) return std::unexpected(std::move(pool.error()));
    std::vector<ServiceDescription> out;
    for (const auto* file : (*pool)->files()) {
        for (int i = 0; i < file->service_count(); ++i) {
            const auto& service = *file->service(i);
            // The pool also holds imported files, so their services are listed too, except those
            // in packages below grpc.reflection.
            if (service.full_name().starts_with("grpc.reflection.")) continue;
            out.push_back(describe_service(**pool, service));
        }
    }
    return out;
}

}  // namespace quorvel::engine::proto
