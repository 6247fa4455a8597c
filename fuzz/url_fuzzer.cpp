// The HTTP handler's URL reading and writing: a text that parses is written
// back in a form that parses to the same URL and is written the same way
// again (the request signer and the handler both rely on one written form).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/http/url_serialization.hpp"

namespace {

using quorvel::engine::protocol::http::WebUrl;

bool same(const WebUrl& a, const WebUrl& b) {
    return a.scheme == b.scheme && a.username == b.username && a.password == b.password &&
           a.host == b.host && a.port == b.port && a.path == b.path && a.query == b.query &&
           a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::engine::protocol::http;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = parse_web_url(text);
    if (!first) return 0;
    (void)first->host_and_port();
    const std::string written = first->serialize();
    auto second = parse_web_url(written);
    if (!second || !same(*first, *second) || second->serialize() != written) __builtin_trap();
    // Without query and fragment the rest reads back unchanged too (the
    // request signer's form), for a path that is not opaque: an opaque one
    // ("mailto:a ?q") loses the spaces it ends in once nothing follows them,
    // as the URL standard reads it, and no request is signed with one.
    if (!first->path.starts_with('/')) return 0;
    auto bare = parse_web_url(first->serialize(false, false));
    if (!bare || bare->path != first->path || bare->host != first->host ||
        bare->port != first->port || bare->query || bare->fragment) {
        __builtin_trap();
    }
    return 0;
}
