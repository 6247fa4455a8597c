#pragma once
// Pulling a description's external $ref documents into it: every reference
// to another file or URL is followed, the part it names is copied into a
// section of `components` under a new name, and the reference rewritten to
// that local name. Parts placed bring their own references along, which
// later passes follow. Bundling never fails: what cannot be followed becomes
// a warning and stays in the document.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/spec/description_loading.hpp"

namespace quorvel::engine::spec {

inline constexpr std::size_t kMaxBundlePasses = 16;
inline constexpr std::size_t kMaxReferencedDocuments = 256;
// The most the bundled description may hold (as compact JSON text), the
// size of the largest document a fetch or a read takes: bundling stops,
// with a warning, before a part would take it past that.
inline constexpr std::size_t kMaxBundledBytes = kMaxDocumentBytes;

// Where referenced documents may come from.
struct BundleSources {
    const protocol::http::PlainClient& client;
    // Files are read only inside this folder (symbolic links resolved);
    // unset: anywhere. Whatever it says, a description fetched from a URL,
    // and every document fetched from one, may reference only URLs: a remote
    // document must not make the runner read local files.
    std::optional<std::filesystem::path> files_root;
};

// Changes the document in place; `base` is the location it was loaded from.
// Returns the warnings in the order they arose.
std::vector<std::string> bundle(Json& document, std::string_view base,
                                const BundleSources& sources);

// The text before the first "#" (all of it without one), and the text after
// it (absent without one or with nothing after it).
std::string_view location_of(std::string_view ref);
std::optional<std::string_view> fragment_of(std::string_view ref);

// The reference made absolute against the base location: URL reference
// resolution for a URL base, a normalised path join onto the base's folder
// for a file base. A local reference ("#...") becomes base + ref only with
// `include_local`; it and an http(s) reference otherwise stay (nothing).
std::optional<std::string> absolutize_ref(std::string_view base, std::string_view ref,
                                          bool include_local);

// Replaces every reference in the value by absolutize_ref's form of it.
void absolutize_refs_with(Json& value, std::string_view base, bool include_local);

// The external (not "#"-prefixed) references inside the value, each once.
std::set<std::string> collect_external_refs(const Json& value);

// Whether the tree holds an external reference (bundling has work to do).
bool has_external_refs(const text::JsonTree& tree);

// Whether the JSON text plainly holds an external reference: a "$ref" key,
// written without escapes, whose string value starts with neither "#" nor
// an escape. A yes is one has_external_refs gives on the text's tree too
// (when the text is JSON at all), so a reader can skip building that tree;
// a no proves nothing.
bool text_shows_external_ref(std::string_view text);

// Replaces every reference that is a key of the map by its value.
void apply_rewrites(Json& value, const std::map<std::string, std::string>& rewrites);

// The value a fragment names (leading and empty pieces skipped, "~1" and
// "~0" unescaped, objects only), or null.
const Json* pointer_lookup(const Json& document, std::string_view fragment);

// A component name: every character but A-Z, a-z, 0-9, "-", "." and "_"
// becomes one "_"; an empty result is "External".
std::string sanitize_name(std::string_view text);

}  // namespace quorvel::engine::spec
