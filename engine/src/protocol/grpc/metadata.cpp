/*
 * Translates between the header maps of requests and responses and the metadata list of a gRPC
 * call, and decodes percent escapes in text. Both directions lower-case the names and silently
 * drop entries that cannot be carried as text, so a dropped header causes no error. The functions
 * share no state and can be called in any order.
 */
#include "protocol/grpc/metadata.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "quorvel/engine/text/unicode_case.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

// Headers the call writes itself; a request header cannot replace them.
constexpr std::array<std::string_view, 11> kReserved{
    "content-type",   "te",         "grpc-encoding",   "grpc-accept-encoding",
    "content-length", "host",       "connection",      "transfer-encoding",
    "upgrade",        "keep-alive", "proxy-connection"};

// Accepts the characters of an HTTP token. A colon is not among them, so names like ":path" cannot
// pass as metadata.
bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
    });
}

// Refuses control characters other than tab, line breaks included, but lets bytes from 0x80 up
// through. visible_ascii, used for what the server sends, refuses those as well.
bool is_metadata_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(),
                        [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

bool visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Metadata request_metadata(const std::map<std::string, std::string>& headers, bool has_deadline) {
    Metadata out;
    for (const auto& [name, value] : headers) {
        // Lowered before the tests, so "Trace-BIN" meets the "-bin" suffix and "TE" the reserved
        // list.
        std::string lower = text::to_lower_ascii(name);
        if (!is_header_name(lower) || lower.ends_with("-bin") || !is_metadata_value(value))
            continue;
        if (std::find(kReserved.begin(), kReserved.end(), lower) != kReserved.end()) continue;
        // Without a deadline, a grpc-timeout set by the request goes out as written.
        if (has_deadline && lower == "grpc-timeout") continue;
        const auto same = std::find_if(out.begin(), out.end(),
                                       [&](const auto& entry) { return entry.first == lower; });
        if (same != out.end()) {
            // Names that differ only in case meet here. The map yields "X-Id" before "x-id", so
            // the value of "x-id" wins and keeps the first one's place.
            same->second = value;
        } else {
            out.emplace_back(std::move(lower), value);
        }
    }
    return out;
}

std::map<std::string, std::string> metadata_to_map(const Metadata& metadata) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : metadata) {
        std::string lower = text::to_lower_ascii(name);
        if (lower.ends_with("-bin") || !visible_ascii(value)) continue;
        // When the server repeats a name, the last value stays.
        out.insert_or_assign(std::move(lower), value);
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the "%", so "%4" at the end stays as it is, as does "%zz".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, a slash. The output is not decoded again: "%2541"
                // becomes "%41".
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace quorvel::engine::protocol::grpc
