// What one $ref text names and how it is made absolute: against a URL by
// URL reference resolution, against a file by a lexical join onto the
// file's folder.

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "json_access.hpp"
#include "quorvel/engine/spec/bundling.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::spec {
namespace {

// Deleter for the handle join_url holds in a unique_ptr, so each of its early returns releases the
// handle as well.
struct UrlHandleFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The relative location resolved against the base URL, or none when either
// does not parse.
std::optional<std::string> join_url(std::string_view base, std::string_view location) {
    // An empty location names the base document itself, so the base comes back exactly as given,
    // without a pass through curl that could rewrite it.
    if (location.empty()) return std::string(base);
    std::unique_ptr<CURLU, UrlHandleFree> url(curl_url());
    if (!url) return std::nullopt;
    // The base has to go in first: it is what the second set call resolves against, and on a fresh
    // handle a relative location alone would be refused.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Setting a relative URL on a handle that already holds one resolves it against that one. With
    // a base path of "/a/b.json", the location "../c.json" gives the path "/c.json".
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* joined = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK) return std::nullopt;
    std::string out(joined);
    // The text from curl_url_get belongs to the caller and must go back through curl_free, so it
    // is copied into `out` first.
    curl_free(joined);
    return out;
}

// The pieces are views into `text` and must not outlive it. There is one more piece than there are
// separators, so "/a" gives "" and "a", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

// "." and empty components dropped, ".." taking the one before it away
// where there is one to take; a leading "/" kept.
std::string normalize_path(std::string_view path) {
    std::vector<std::string_view> kept;
    for (std::string_view piece : split(path, '/')) {
        if (piece.empty() || piece == ".") continue;
        // A ".." with nothing before it, or with another ".." before it, is kept, since a relative
        // path may climb above its start: "a/../../b" becomes "../b".
        if (piece == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        kept.push_back(piece);
    }
    // The split turned the leading "/" into an empty piece that the loop dropped, so it is put
    // back here. A relative path whose components all cancel, such as "a/..", comes out empty.
    std::string out = path.starts_with('/') ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out;
}

// The base without its final component; "." for an empty base or a bare root.
std::string base_folder(std::string_view base) {
    // "specs/api.json" gives "specs" and "/api.json" gives "/". A plain "api.json" gives an empty
    // folder, which join_path takes as nothing to put in front.
    const std::size_t slash = base.rfind('/');
    if (slash == std::string_view::npos) return base.empty() ? "." : "";
    if (base.find_first_not_of('/') == std::string_view::npos) return ".";
    return std::string(base.substr(0, slash == 0 ? 1 : slash));
}

std::string join_path(std::string_view base, std::string_view location) {
    if (location.starts_with('/')) return normalize_path(location);
    const std::string folder = base_folder(base);
    if (folder.empty()) return normalize_path(location);
    // With the folder "/" this builds "//b.json"; normalize_path drops the empty component,
    // leaving "/b.json".
    return normalize_path(folder + "/" + std::string(location));
}

// The value the fragment's pieces name, each found by `member`.
template <typename Member>
const Json* lookup_pieces(const Json& document, std::string_view fragment, Member&& member) {
    // Walks down one value per piece and stops with null at the first name not found. Empty pieces
    // take no step, so the leading "/" of "/components/schemas/Pet" is harmless and an empty
    // fragment gives the document itself.
    const Json* at = &document;
    for (std::string_view piece : split(fragment, '/')) {
        if (piece.empty()) continue;
        // Unescaping comes after the split, so an escaped slash inside a name is not mistaken for
        // a separator.
        at = member(*at, unescape_pointer_segment(piece));
        if (!at) return nullptr;
    }
    return at;
}

}  // namespace

// Without a "#" the find gives npos and the whole text is the location; a ref that starts with "#"
// has an empty one.
std::string_view location_of(std::string_view ref) {
    return ref.substr(0, ref.find('#'));
}

// A bare trailing "#" counts as no fragment, so "a.json#" and "a.json" are treated alike.
std::optional<std::string_view> fragment_of(std::string_view ref) {
    const std::size_t hash = ref.find('#');
    if (hash == std::string_view::npos || hash + 1 == ref.size()) return std::nullopt;
    return ref.substr(hash + 1);
}

// Gives none where the ref needs no rewriting: it is already a URL, or it is local and
// `include_local` is off. With the base "specs/api.json", the ref "../common.json#/Pet" becomes
// "common.json#/Pet".
std::optional<std::string> absolutize_ref(std::string_view base, std::string_view ref,
                                          bool include_local) {
    if (ref.starts_with('#')) {
        if (!include_local) return std::nullopt;
        return std::string(base) + std::string(ref);
    }
    if (is_url(ref)) return std::nullopt;
    const std::string_view location = location_of(ref);
    std::string out;
    if (is_url(base)) {
        // When the URLs do not join, the location is used as written rather than the ref being
        // dropped.
        out = join_url(base, location).value_or(std::string(location));
    } else {
        out = join_path(base, location);
    }
    // The fragment was cut off before the join, so the path rules never touch its slashes; it is
    // put back unchanged.
    if (auto fragment = fragment_of(ref)) {
        out += '#';
        out += *fragment;
    }
    return out;
}

const Json* pointer_lookup(const Json& document, std::string_view fragment) {
    return lookup_pieces(document, fragment, [](const Json& value, std::string_view key) {
        return member(value, key);
    });
}

const Json* pointer_lookup(const Json& document, std::string_view fragment,
                           MemberIndex<const Json*>& index) {
    // The index is captured by reference, so the whole walk, and later calls given the same index,
    // work on one object.
    return lookup_pieces(document, fragment, [&index](const Json& value, std::string_view key) {
        return member(value, key, index);
    });
}

// Different names can come out equal: "a b" and "a/b" both give "a_b". A caller that needs unique
// names has to tell them apart itself.
std::string sanitize_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (kept) {
            out += c;
            ++i;
            continue;
        }
        out += '_';
        // A character of several bytes becomes one underscore, not one per byte. The length from
        // decode_at must be at least 1, or the loop would not move on.
        i += static_cast<unsigned char>(c) < 0x80 ? 1 : text::decode_at(name, i).length;
    }
    return out.empty() ? "External" : out;
}

}  // namespace quorvel::engine::spec
