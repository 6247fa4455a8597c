/*
 * Small helpers around a response and its context: labelling script output, finding a header, and
 * getting at the secrets.
 */
#include "quorvel/engine/base/engine_response.hpp"

#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"

namespace quorvel::engine {

std::vector<ScriptLog> ScriptLog::labelled(std::string_view label,
                                           const std::vector<std::string>& lines) {
    std::vector<ScriptLog> out;
    out.reserve(lines.size());
    for (const std::string& line : lines)
        out.push_back({std::string(label), line});
    return out;
}

// The view points into this response's maps, so it must not outlive them.
std::optional<std::string_view> EngineResponse::header(std::string_view name) const {
    return find_header(headers, trailers, name);
}

// The shared empty set lets a reference be returned even when the context has no secrets.
const SecretValues& secrets_of(const EngineContextRefs& context) {
    static const SecretValues empty;
    return context.secrets ? *context.secrets : empty;
}

}  // namespace quorvel::engine
