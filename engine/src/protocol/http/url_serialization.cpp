/*
 * Parses absolute URLs into a WebUrl by WHATWG-style rules and writes them back. Parsing cleans
 * the input, takes the scheme, cuts off fragment and query, then reads the authority and the path;
 * the scheme decides which host, separator and encoding rules apply. Components are stored already
 * encoded, so serialising just joins them. Domains outside ASCII go through ICU, loaded once and
 * shared by later calls. Form pairs are decoded separately from a query string.
 */
#include "protocol/http/url_serialization.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

// ICU's headers serve for declarations only; the functions are found at
// run time (see text/unicode_case.cpp).
#define U_SHOW_CPLUSPLUS_API 0
#include <unicode/uidna.h>
#include <unicode/uvernum.h>

#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

// Two steps are needed so that the argument is macro-expanded before it becomes a string. ICU's
// headers may rename a function with a version suffix, and the lookup needs that final name.
#define QUORVEL_URL_ICU_STRINGIFY_(name) #name
#define QUORVEL_URL_ICU_SYMBOL(name) QUORVEL_URL_ICU_STRINGIFY_(name)

namespace quorvel::engine::protocol::http {
namespace {

std::unexpected<UrlError> fail(std::string text) {
    return std::unexpected(UrlError{std::move(text)});
}

// These schemes also treat a backslash as a slash, use domain rules for the host and encode an
// apostrophe in the query.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// The byte sets of the WHATWG percent-encode sets that this parser needs;
// every byte outside printable ASCII is encoded in all of them.
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

// The percent sign is in none of the sets, so escapes already in the input stay as they are: "%20"
// does not become "%2520".
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    // strchr also matches the terminating zero, but a zero byte has already returned above.
    const auto in = [c](const char* chars) { return std::strchr(chars, c) != nullptr; };
    switch (set) {
        case EncodeSet::c0:
            return false;
        case EncodeSet::fragment:
            return in(" \"<>`");
        case EncodeSet::query:
            return in(" \"#<>");
        case EncodeSet::special_query:
            return in(" \"#<>'");
        case EncodeSet::path:
            return in(" \"#<>?`{}");
        // Covers the delimiters of the authority, so a stored user name or password cannot be
        // misread when the URL is parsed again.
        case EncodeSet::userinfo:
            return in(" \"#<>?`{}/:;=@[\\]^|");
    }
    return true;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (needs_encoding(c, set)) {
            out += fmt::format("%{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Returns -1 for a character that is no hex digit; callers use that as their test.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes once and leaves malformed escapes as text: "%41" gives 4 * 16 + 1 = 65, "A", while "%4"
// and "%zz" stay. "%2541" becomes "%41" and is not decoded again.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The second argument must already be lower case.
bool equals_lower(std::string_view text, std::string_view lower) {
    return text::to_lower_ascii(text) == lower;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || equals_lower(segment, "%2e");
}

// An escaped dot counts as a dot, so "%2E." climbs one level just as ".." does.
bool is_double_dot(std::string_view segment) {
    const std::string s = text::to_lower_ascii(segment);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// WHATWG IPv4 number: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int base = 10;
    // A bare "0x" leaves no digits and reads as 0. A lone "0" is too short for either prefix and
    // stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = hex_value(c);
        // A digit outside the base rejects the part, so "08" fails as octal while "010" is 8.
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Stopping here also keeps the next multiplication, by 16 at most, well inside 64 bits
        // however long the part is.
        if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far past any valid address
    }
    return value;
}

// Returns at least one part, even for empty text, so callers may use back() at once. Empty parts
// are kept, and the parts are views into text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Decides whether a host must be an IPv4 address, by its last label after dropping one trailing
// dot. A label such as "08" counts as a number here, so ipv4_host then rejects the host instead of
// letting it pass as a name.
bool ends_in_number(std::string_view host) {
    auto labels = split(host, '.');
    if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
    const std::string_view last = labels.back();
    if (last.empty()) return false;
    if (std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); }))
        return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        return std::all_of(last.begin() + 2, last.end(),
                           [](unsigned char c) { return std::isxdigit(c); });
    }
    return false;
}

[[nodiscard]] std::expected<std::string, UrlError> ipv4_host(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return fail("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = ipv4_number(part);
        if (!number) return fail("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail("invalid IPv4 address");
    }
    // There are one to four numbers, so this is between 1 and 4. The shift below can reach 32
    // bits, which is why its left operand is 64 bits wide.
    const std::size_t rest_bytes = 5 - numbers.size();
    if (numbers.back() >= (std::uint64_t{1} << (8 * rest_bytes)))
        return fail("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                       (address >> 8) & 0xFF, address & 0xFF);
}

// Compressed at the first longest run of two or more zero pieces.
[[nodiscard]] std::expected<std::string, UrlError> ipv6_host(std::string_view inside) {
    std::array<unsigned char, 16> bytes{};
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string text(inside);
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return fail("invalid IPv6 address");
    std::array<unsigned, 8> pieces{};
    // The address bytes come in network order, so the first of each pair is the high half.
    for (std::size_t i = 0; i < 8; ++i)
        pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
    // A start of 8 means no run was found, and a length of 1 makes a lone zero piece too short to
    // compress.
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0)
            ++j;
        // The strict comparison keeps the first of two equally long runs.
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        // The piece before has already written one colon, so only a run at the very start needs
        // two. For 1:0:0:2:0:0:0:3 the run at piece 4 wins and the output is [1:0:0:2::3]. The
        // loop's own increment takes the last step over the run.
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[i]);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// A non-ASCII domain as its punycode, by UTS 46 the way browsers apply it
// (non-transitional, bidi and joiner checks, no STD3 or length rules).
// ICU is opened on first use, like the case mapping, so an ASCII-only run
// never loads it.
using IdnaOpenFn = decltype(&uidna_openUTS46);
using IdnaToAsciiFn = decltype(&uidna_nameToASCII_UTF8);

// Either both members are set or both are null.
struct Idna {
    const UIDNA* idna = nullptr;
    IdnaToAsciiFn to_ascii = nullptr;
};

const Idna& idna() {
    // Initialised once even under concurrent first calls. A failed load is remembered as well, so
    // it is not retried.
    static const Idna instance = [] {
        Idna out;
        // The handle is not closed, because the function pointers kept below lead into the
        // library.
        void* library = dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return out;
        const auto open =
            reinterpret_cast<IdnaOpenFn>(dlsym(library, QUORVEL_URL_ICU_SYMBOL(uidna_openUTS46)));
        out.to_ascii = reinterpret_cast<IdnaToAsciiFn>(
            dlsym(library, QUORVEL_URL_ICU_SYMBOL(uidna_nameToASCII_UTF8)));
        UErrorCode status = U_ZERO_ERROR;
        if (open && out.to_ascii) {
            out.idna = open(
                UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        }
        // Resetting the whole struct lets callers test idna alone to know that both pointers are
        // usable.
        if (out.idna == nullptr || U_FAILURE(status)) out = Idna{};
        return out;
    }();
    return instance;
}

[[nodiscard]] std::expected<std::string, UrlError> to_ascii_domain(const std::string& domain) {
    const Idna& icu = idna();
    if (icu.idna == nullptr) return fail("international domain names need ICU, which is missing");
    // The errors of the length and hyphen rules, which browsers do not apply.
    constexpr std::uint32_t kIgnored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Room for the longer punycode form: a 10-byte domain gets 104 bytes. A result that still does
    // not fit sets a failing status and is reported as an invalid name.
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        icu.to_ascii(icu.idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                     static_cast<int32_t>(out.size()), &info, &status);
    // Rule violations in the name arrive in info.errors while status may still be a success, so
    // both are tested.
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0)
        return fail("invalid international domain name");
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The zero byte falls under the first test, before strchr could match its terminator.
bool is_forbidden_domain_char(unsigned char c) {
    return c <= 0x20 || c == 0x7F || std::strchr("#%/:<>?@[\\]^|", c) != nullptr;
}

// The order of steps matters. Decoding and IDNA mapping can produce ASCII characters that were not
// in the text, so the forbidden characters and the IPv4 form are tested on the final domain:
// "a%2Fb" decodes to "a/b" and is refused.
[[nodiscard]] std::expected<std::string, UrlError> special_host(std::string_view text) {
    if (text.starts_with('[')) {
        if (!text.ends_with(']')) return fail("invalid IPv6 address");
        return ipv6_host(text.substr(1, text.size() - 2));
    }
    std::string domain = text::decode_utf8_lossy(percent_decode(text));
    const bool ascii =
        std::all_of(domain.begin(), domain.end(), [](unsigned char c) { return c < 0x80; });
    if (!ascii) {
        auto converted = to_ascii_domain(domain);
        if (!converted) return std::unexpected(converted.error());
        domain = std::move(*converted);
    }
    domain = text::to_lower_ascii(domain);
    // Tested after conversion because mapping can remove characters and leave nothing of a text
    // that was not empty.
    if (domain.empty()) return fail("empty host");
    for (const unsigned char c : domain) {
        if (is_forbidden_domain_char(c)) return fail("invalid host");
    }
    if (ends_in_number(domain)) return ipv4_host(domain);
    return domain;
}

// Hosts of other schemes are not decoded, lower-cased or read as IPv4, so "A%41" stays as written.
[[nodiscard]] std::expected<std::string, UrlError> opaque_host(std::string_view text) {
    if (text.starts_with('[')) {
        if (!text.ends_with(']')) return fail("invalid IPv6 address");
        return ipv6_host(text.substr(1, text.size() - 2));
    }
    for (const unsigned char c : text) {
        // The percent sign is let through because existing escapes are kept. Control characters
        // other than tab and zero pass both tests and are encoded below, so byte 1 becomes "%01".
        if (c != '%' && is_forbidden_domain_char(c) && c > 0x20) return fail("invalid host");
        if (c == ' ' || c == '\t' || c == 0) return fail("invalid host");
    }
    return percent_encode(text, EncodeSet::c0);
}

bool is_separator(char c, bool special) {
    return c == '/' || (special && c == '\\');
}

// Resolves dot segments while building the path: "/a/./b/../c" keeps a and c and gives "/a/c".
// Empty text has one empty segment and gives "/".
std::string hierarchical_path(std::string_view text, bool special) {
    // Each kept segment is written with its own slash, so the leading one would otherwise add an
    // empty segment.
    if (!text.empty() && is_separator(text.front(), special)) text.remove_prefix(1);
    std::vector<std::string_view> segments;
    for (;;) {
        std::size_t at = 0;
        while (at < text.size() && !is_separator(text[at], special))
            ++at;
        segments.push_back(text.substr(0, at));
        if (at == text.size()) break;
        text.remove_prefix(at + 1);
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        // Dots are recognised in the raw segment. Climbing above the root is ignored, and a dot
        // segment at the end leaves an empty one so that the path keeps its final slash: "/a/.."
        // becomes "/".
        if (is_double_dot(segments[i])) {
            if (!kept.empty()) kept.pop_back();
            if (last) kept.emplace_back();
        } else if (is_single_dot(segments[i])) {
            if (last) kept.emplace_back();
        } else {
            kept.push_back(percent_encode(segments[i], EncodeSet::path));
        }
    }
    std::string out;
    for (const auto& segment : kept) {
        out += '/';
        out += segment;
    }
    return out;
}

// Spaces and control characters go from both ends, but tabs and line breaks go everywhere, so a
// URL wrapped over two lines still parses. The view points into decoded, which must stay alive
// until the copy is done.
std::string trimmed_input(std::string_view text) {
    std::string decoded = text::decode_utf8_lossy(text);
    std::string_view view = decoded;
    while (!view.empty() && static_cast<unsigned char>(view.front()) <= 0x20)
        view.remove_prefix(1);
    while (!view.empty() && static_cast<unsigned char>(view.back()) <= 0x20)
        view.remove_suffix(1);
    std::string out;
    out.reserve(view.size());
    for (const char c : view) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// A name or value of a form pair: "+" is a space, escapes are decoded,
// and bytes that are no UTF-8 become U+FFFD.
std::string form_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // "+" is tested in the raw text, so an escaped plus stays a plus: "a+b%2Bc" gives "a b+c".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            bytes += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
                   hex(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    // UTF-8 is checked only after all escapes are bytes, since one character may span several of
    // them, as "%C3%A9" does.
    return text::decode_utf8_lossy(bytes);
}

}  // namespace

// "file" has no default although it is a special scheme. Without a default, the parser keeps
// whatever port was given.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// An IPv6 host already carries its brackets, so the port can be appended directly. The parser
// leaves port unset when it is the scheme's default.
std::string WebUrl::host_and_port() const {
    if (!host) return {};
    if (!port) return *host;
    return fmt::format("{}:{}", *host, *port);
}

std::string WebUrl::serialize(bool with_query, bool with_fragment) const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += host_and_port();
    } else if (path.starts_with("//")) {
        // Without a host, a path that begins with "//" would read back as
        // one: "/." keeps it a path (a dot segment that reading drops).
        out += "/.";
    }
    out += path;
    if (with_query && query) out += "?" + *query;
    if (with_fragment && fragment) out += "#" + *fragment;
    return out;
}

// Accepts absolute URLs only, since there is no base to resolve against. Work proceeds by
// shrinking rest from both ends, so each step relies on the earlier ones having removed their
// part.
std::expected<WebUrl, UrlError> parse_web_url(std::string_view input) {
    const std::string text = trimmed_input(input);
    std::string_view rest = text;

    WebUrl url;
    const auto colon = rest.find(':');
    // A colon past position 0 also proves that rest[0] exists.
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(rest[0])))
        return fail("invalid URL: no scheme");
    for (const unsigned char c : rest.substr(0, colon)) {
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return fail("invalid URL: bad scheme");
    }
    url.scheme = text::to_lower_ascii(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
    const bool special = is_special(url.scheme);
    const bool file = url.scheme == "file";

    // Fragment and query end the URL, whatever comes before them.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::fragment);
        // The fragment goes first so that a question mark inside it is not taken for a query:
        // "#b?c" is all fragment.
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = percent_encode(rest.substr(question + 1),
                                   special ? EncodeSet::special_query : EncodeSet::query);
        rest = rest.substr(0, question);
    }

    // Captures rest by reference, so each call sees what is left at that moment.
    const auto slash = [&](std::size_t i) {
        return i < rest.size() && is_separator(rest[i], special);
    };
    bool has_authority = false;
    if (special && !file) {
        while (slash(0))
            rest.remove_prefix(1);
        has_authority = true;
    } else if (slash(0) && slash(1)) {
        rest.remove_prefix(2);
        has_authority = true;
    }

    if (has_authority) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end], special))
            ++end;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // The last "@" ends the user information, and earlier ones are encoded: "a@b@h" has the
        // user name "a%40b". Within it the first colon starts the password, and later colons
        // become "%3A".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            const auto split_at = userinfo.find(':');
            url.username = percent_encode(userinfo.substr(0, split_at), EncodeSet::userinfo);
            if (split_at != std::string_view::npos)
                url.password = percent_encode(userinfo.substr(split_at + 1), EncodeSet::userinfo);
            authority.remove_prefix(at + 1);
        }
        std::string_view host_text = authority;
        std::optional<std::string_view> port_text;
        // Colons inside brackets belong to an IPv6 address, so in "[::1]:8080" only the one after
        // the bracket starts the port.
        bool in_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[') in_brackets = true;
            if (authority[i] == ']') in_brackets = false;
            if (authority[i] == ':' && !in_brackets) {
                host_text = authority.substr(0, i);
                port_text = authority.substr(i + 1);
                break;
            }
        }
        // A colon with nothing after it is accepted and means no port.
        if (port_text && !port_text->empty()) {
            if (file) return fail("invalid port");
            std::uint32_t port = 0;
            for (const unsigned char c : *port_text) {
                if (!std::isdigit(c)) return fail("invalid port");
                port = port * 10 + (c - '0');
                // Checking after each digit keeps the sum from overflowing on long input, while
                // leading zeros do no harm: "0080" is 80.
                if (port > 65535) return fail("invalid port");
            }
            if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
        }
        if (host_text.empty()) {
            if (special && !file) return fail("empty host");
            // An empty host is allowed for "file" and for schemes that are not special, but not
            // together with a user name, password or port.
            if (!url.username.empty() || !url.password.empty() || url.port)
                return fail("empty host");
            url.host = std::string();
        } else {
            auto host = special ? special_host(host_text) : opaque_host(host_text);
            if (!host) return std::unexpected(host.error());
            url.host = (file && *host == "localhost") ? std::string() : std::move(*host);
        }
    } else if (file) {
        url.host = std::string();
    }

    if (special || has_authority || (!rest.empty() && rest.front() == '/')) {
        url.path = (special || !rest.empty()) ? hierarchical_path(rest, special) : std::string();
    } else {
        url.path = percent_encode(rest, EncodeSet::c0);
    }
    return url;
}

// Takes the query without its question mark. Pairs keep their order and repeated names, and empty
// pieces are skipped: "a=1&&b" gives a with "1" and b with an empty value.
std::vector<std::pair<std::string, std::string>> form_pairs_of(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        // Splitting comes before decoding, so an escaped "&" or "=" stays inside its name or
        // value. The first "=" divides, so "a=b=c" has the value "b=c".
        const auto eq = piece.find('=');
        const std::string_view name = piece.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        pairs.emplace_back(form_decode(name), form_decode(value));
    }
    return pairs;
}

}  // namespace quorvel::engine::protocol::http
