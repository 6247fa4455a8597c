#pragma once
// One reading of a URL text, written back the way browsers and Node write
// it: scheme and host lower-cased, the scheme's default port dropped, dot
// segments removed, and path, query and fragment percent-encoded once
// (an existing "%XX" is kept, never encoded again). The request signer
// signs this form and the HTTP handler sends it, so the two cannot differ.
//
// Special schemes (http, https, ws, wss, ftp, file) follow the WHATWG URL
// rules: "\" separates path segments like "/", hosts are percent-decoded,
// IPv4 numbers in any of their written forms are normalised, IPv6 is
// written compressed, and a non-ASCII host becomes its punycode. Other
// schemes keep an opaque path and have a host only when "//" follows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::engine::protocol::http {

struct WebUrl {
    std::string scheme;                   // lower case, without ":"
    std::string username;                 // percent-encoded; empty when none
    std::string password;                 // percent-encoded; empty when none
    std::optional<std::string> host;      // serialised (IPv6 in brackets); absent: no authority
    std::optional<std::uint16_t> port;    // absent when none or the scheme's default
    std::string path;                     // percent-encoded once
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    // The host, and ":port" when the URL names a port that is not the
    // scheme's default; "" without a host.
    std::string host_and_port() const;
    // The whole URL; `query` and `fragment` choose which of them to write.
    std::string serialize(bool with_query = true, bool with_fragment = true) const;
};

// The text of the reason a URL is refused ("invalid URL", "invalid port"...).
struct UrlError {
    std::string text;
};

[[nodiscard]] std::expected<WebUrl, UrlError> parse_web_url(std::string_view text);

// The default port of a special scheme; none for other schemes and file.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// A query string read as form data: split at "&", empty pieces skipped,
// each piece split at its first "=" (no "=": an empty value), "+" read as a
// space, escapes decoded, and bytes that are no UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> form_pairs_of(std::string_view query);

}  // namespace quorvel::engine::protocol::http
