#pragma once
// The one response type of every protocol handler, and the records it
// carries: timing, redirect hops, hook log lines and the re-authentication
// note.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/base/variable_map.hpp"
#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine {

__extension__ typedef unsigned __int128 Millis128;

// An HTTP exchange's timing, in whole milliseconds.
struct ResponseTiming {
    std::optional<Millis128> dns_ms;
    std::optional<Millis128> connect_ms;
    Millis128 first_byte_ms = 0;
    Millis128 download_ms = 0;
    Millis128 total_ms = 0;
    friend bool operator==(const ResponseTiming&, const ResponseTiming&) = default;
};

// One redirect met during an HTTP exchange.
struct RedirectHop {
    std::string url;
    std::vector<std::string> dropped_headers;  // sensitive headers not carried over
    std::uint16_t status = 0;
    bool cross_origin = false;
    bool followed = false;
    friend bool operator==(const RedirectHop&, const RedirectHop&) = default;
};

// One log line of a hook, labelled with the hook kind ("pre" or "post").
struct ScriptLog {
    std::string label;
    std::string line;
    static std::vector<ScriptLog> labelled(std::string_view label,
                                           const std::vector<std::string>& lines);
    friend bool operator==(const ScriptLog&, const ScriptLog&) = default;
};

// Set on the response of a second send after a stale provider credential.
struct ReauthNote {
    std::string provider;
    std::optional<std::string> sender;
    std::optional<std::uint64_t> expires_in_ms;
    std::uint64_t stored_ms_ago = 0;
    std::uint16_t stale_status = 0;
    bool retry_ok = false;
    friend bool operator==(const ReauthNote&, const ReauthNote&) = default;
};

// One unexpired cookie of the shared cookie jar.
struct JarCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::optional<std::int64_t> expires;  // Unix seconds
    bool secure = false;
    bool http_only = false;
    friend bool operator==(const JarCookie&, const JarCookie&) = default;
};

struct EngineResponse {
    std::uint16_t status = 0;
    std::map<std::string, std::string> headers;  // HTTP: lower-case names, repeats joined ", "
    std::vector<std::pair<std::string, std::string>> header_list;  // every header line
    std::map<std::string, std::string> trailers;                   // gRPC only
    std::string body;                                              // UTF-8, invalid bytes replaced
    std::optional<std::string> raw_body;  // the bytes, when they were not valid UTF-8
    Millis128 duration_ms = 0;
    std::optional<ResponseTiming> timing;
    // As sent. Boxed: a chain holds every node's response, and the request
    // inline would triple a response's size.
    schema::Boxed<schema::Request> request;
    std::vector<RedirectHop> hops;
    std::vector<ScriptLog> logs;
    VariableMap vars;  // set by the post-request hook
    std::optional<ReauthNote> reauth;

    // A header or trailer by name: exact in the headers, then the first
    // header equal ignoring ASCII case, then the same over the trailers.
    std::optional<std::string_view> header(std::string_view name) const;

    friend bool operator==(const EngineResponse&, const EngineResponse&) = default;
};

}  // namespace quorvel::engine
