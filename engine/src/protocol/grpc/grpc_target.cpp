/*
 * Turns the URL of a request into a channel address, without touching the network. The text is
 * trimmed, its scheme rewritten to http or https, and the result parsed by libcurl, which supplies
 * the host; the address itself stays as rewritten.
 */
#include "protocol/grpc/grpc_target.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string channel_uri(std::string_view text) {
    if (text.starts_with("grpcs://")) return fmt::format("https://{}", text.substr(8));
    if (text.starts_with("grpc://")) return fmt::format("http://{}", text.substr(7));
    if (text.starts_with("http://") || text.starts_with("https://")) return std::string(text);
    return fmt::format("http://{}", text);
}

}  // namespace

std::expected<GrpcTarget, EngineError> grpc_target(std::string_view url) {
    const std::string_view trimmed = text::trim(url);
    if (trimmed.empty()) return std::unexpected(EngineError::grpc("no gRPC target specified"));
    GrpcTarget target;
    target.uri = channel_uri(trimmed);

    // Owns the parser handle, so each early return below frees it.
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, target.uri.c_str(), 0);
    if (rc == CURLUE_NO_HOST)
        return std::unexpected(EngineError::grpc("invalid target: missing host"));
    if (rc != CURLUE_OK) {
        return std::unexpected(
            EngineError::grpc(fmt::format("invalid target: {}", curl_url_strerror(rc))));
    }
    // An authority that ends in ":" names no port.
    const std::string_view rest = std::string_view(target.uri).substr(target.uri.find("://") + 3);
    if (rest.substr(0, rest.find_first_of("/?#")).ends_with(':')) {
        return std::unexpected(EngineError::grpc("invalid target: the port is empty"));
    }
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr ||
        *host == '\0') {
        curl_free(host);
        return std::unexpected(EngineError::grpc("invalid target: missing host"));
    }
    // A view into libcurl's string, so the name must be copied before curl_free. "[::1]" is cut to
    // "::1".
    std::string_view name = host;
    while (name.starts_with('['))
        name.remove_prefix(1);
    while (name.ends_with(']'))
        name.remove_suffix(1);
    target.host = std::string(name);
    curl_free(host);
    target.use_tls = target.uri.starts_with("https://");
    return target;
}

}  // namespace quorvel::engine::protocol::grpc
