// The bundling passes: collect the external references, follow each one
// not yet placed (document cache, fragment lookup), place the parts into
// `components`, and rewrite the references, until none is left, nothing
// was rewritten, or the pass limit is reached.

#include "quorvel/engine/spec/bundling.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "json_access.hpp"

namespace quorvel::engine::spec {
namespace {

// The sections a part may be filed under by the name of its parent in the fragment; section_for
// sends the rest to "schemas".
constexpr std::array<std::string_view, 5> kNamedSections{"headers", "examples", "responses",
                                                         "parameters", "requestBodies"};

// Calls on_ref with every reference (a "$ref" member holding a string) in
// the value, mutable or not as the value is; a reference is not descended.
template <typename JsonT, typename OnRef>
void for_each_ref(JsonT& value, OnRef&& on_ref) {
    using Object = std::conditional_t<std::is_const_v<JsonT>, const Json::object_t, Json::object_t>;
    if (value.is_array()) {
        for (auto& item : value)
            for_each_ref(item, on_ref);
    } else if (value.is_object()) {
        // The siblings of a "$ref" are still visited. The callback may replace the string it is
        // given but must not add or remove members, since this loop is walking them.
        for (auto& [name, child] : value.template get_ref<Object&>()) {
            // As a view, so that a key of another length costs no comparison.
            if (std::string_view(name) == "$ref" && child.is_string()) {
                on_ref(
                    child.template get_ref<std::conditional_t<std::is_const_v<JsonT>,
                                                              const std::string&, std::string&>>());
            } else {
                // A "$ref" that holds no string, such as a property that happens to have that
                // name, is descended like any other member.
                for_each_ref(child, on_ref);
            }
        }
    }
}

// Empty pieces are kept: "/a/b" gives "", "a", "b", and an empty text gives one empty piece. The
// pieces are views into the text.
std::vector<std::string_view> split_all(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find('/');
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

// The piece before the last one decides: "/components/parameters/Limit" goes to "parameters",
// while "/definitions/Pet" and an empty fragment go to "schemas". The view returned is of a
// constant, not of the fragment, so it may outlive its argument.
std::string_view section_for(std::string_view fragment) {
    const auto pieces = split_all(fragment);
    if (pieces.size() >= 2) {
        const std::string_view chooser = pieces[pieces.size() - 2];
        for (std::string_view named : kNamedSections) {
            if (chooser == named) return named;
        }
    }
    return "schemas";
}

// The final "/"-component of the location without its last extension; a
// name whose only "." leads stays whole, and ".." has none.
std::optional<std::string> file_stem(std::string_view location) {
    // Without a "/", rfind gives npos and adding 1 wraps to 0, so the whole location is taken.
    // "specs/pet.v1.yaml" gives "pet.v1".
    std::string_view last = location.substr(location.rfind('/') + 1);
    if (last.empty() || last == "..") return std::nullopt;
    const std::size_t dot = last.rfind('.');
    if (dot != std::string_view::npos && dot > 0) last = last.substr(0, dot);
    return std::string(last);
}

// The last piece of the fragment that is not empty gives the name, so "/definitions/Pet/" still
// gives "Pet". A fragment with no such piece falls back to the file's stem, and a location without
// one to "External".
std::string name_for(std::string_view location, std::optional<std::string_view> fragment) {
    if (fragment) {
        const auto pieces = split_all(*fragment);
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            if (!it->empty()) return sanitize_name(*it);
        }
    }
    return sanitize_name(file_stem(location).value_or("External"));
}

// The length of the value's compact JSON text, near enough to bound the
// bundled document: strings and keys count their bytes and quotes (escapes
// aside), numbers their digits. The depth is the reader's depth budget.
std::size_t text_size(const Json& value) {
    // Containers count two brackets and the commas between entries, and each member adds 3 for its
    // quotes and colon. {"a":1,"b":true} is 2 + 1, then 1 + 3 + 1 for a and 1 + 3 + 4 for b: 16.
    switch (value.type()) {
        case Json::value_t::object: {
            const auto& members = value.get_ref<const Json::object_t&>();
            std::size_t size = 2 + (members.empty() ? 0 : members.size() - 1);
            for (const auto& [name, child] : members)
                size += name.size() + 3 + text_size(child);
            return size;
        }
        case Json::value_t::array: {
            const auto& items = value.get_ref<const Json::array_t&>();
            std::size_t size = 2 + (items.empty() ? 0 : items.size() - 1);
            for (const Json& item : items)
                size += text_size(item);
            return size;
        }
        case Json::value_t::string:
            return value.get_ref<const std::string&>().size() + 2;
        case Json::value_t::boolean:
            return value.get<bool>() ? 4 : 5;
        case Json::value_t::number_integer:
            return fmt::formatted_size("{}", value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::formatted_size("{}", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::formatted_size("{}", value.get<double>());
        case Json::value_t::binary:
            return value.get_binary().size();
        case Json::value_t::null:
        case Json::value_t::discarded:
            return 4;
    }
    return 0;
}

// Places parts into the root's `components`, keeping the names each section
// holds so that a collision is found without scanning the section.
class Placer {
  public:
    // Keeps a reference to the root, which must outlive the placer and keep its sections free of
    // names added by others.
    explicit Placer(Json& root) : root_(root) {}

    // Returns the new "#/components/..." reference, or why there is no place for the part. The
    // root, `components` and the section must each be an object; a missing or null `components` or
    // section is made an empty one.
    [[nodiscard]] std::expected<std::string, std::string> place(std::string_view ref, Json part) {
        if (!root_.is_object()) return std::unexpected("the description is not an object");
        Json& components = root_["components"];
        if (components.is_null()) components = Json::object();
        if (!components.is_object()) return std::unexpected("its `components` is not an object");
        const std::optional<std::string_view> fragment = fragment_of(ref);
        const std::string section_name(section_for(fragment.value_or("")));
        Json& section = components[section_name];
        if (section.is_null()) section = Json::object();
        if (!section.is_object())
            return std::unexpected(fmt::format("`components.{}` is not an object", section_name));
        std::unordered_set<std::string>& taken = names(section_name, section);
        const std::string wanted = name_for(location_of(ref), fragment);
        std::string name = wanted;
        // Suffixes start at 2: with "Pet" and "Pet_2" taken, the next part called "Pet" becomes
        // "Pet_3".
        for (std::size_t n = 2; taken.contains(name); ++n)
            name = fmt::format("{}_{}", wanted, n);
        taken.insert(name);
        // emplace_back appends without looking for an equal key, so it is the `taken` set alone
        // that keeps the section's keys unique.
        section.get_ref<Json::object_t&>().emplace_back(name, std::move(part));
        return fmt::format("#/components/{}/{}", section_name, name);
    }

  private:
    std::unordered_set<std::string>& names(const std::string& section_name, const Json& section) {
        // The set is filled from the section on first use and afterwards grows only through
        // place(). Names put into the section another way after that would go unnoticed and could
        // be given twice.
        auto [at, fresh] = taken_.try_emplace(section_name);
        if (fresh) {
            for (const auto& entry : section.get_ref<const Json::object_t&>())
                at->second.insert(entry.first);
        }
        return at->second;
    }

    Json& root_;
    std::unordered_map<std::string, std::unordered_set<std::string>> taken_;
};

// One bundling call: it owns the documents loaded, the record of what was placed and the warnings.
// run() moves the warnings out and leaves the rest filled, so a Bundler serves one run.
class Bundler {
  public:
    Bundler(Json& document, std::string_view base, const BundleSources& sources)
        : document_(document), sources_(sources), placer_(document), from_url_(is_url(base)) {}

    std::vector<std::string> run(std::string_view base) {
        // Relative references must be resolved before the first pass, because from then on parts
        // of other documents, with bases of their own, are mixed into this one. The document's
        // local references already point where they should.
        absolutize_refs_with(document_, base, false);
        size_ = text_size(document_);
        // A pass places what the document refers to now, and the copies bring in references for
        // the next pass. If the root names A and A names B, pass 1 places A, pass 2 places B, and
        // pass 3 finds nothing left.
        for (std::size_t pass = 1; pass <= kMaxBundlePasses; ++pass) {
            const std::set<std::string> refs = collect_external_refs(document_);
            if (refs.empty()) break;
            std::map<std::string, std::string> rewrites;
            for (const std::string& ref : refs) {
                // A reference met in an earlier pass reuses its result, so two parts that name
                // each other are each placed once. An empty result marks a failure: the reference
                // stays external, without a second attempt or a second warning.
                if (auto known = placed_.find(ref); known != placed_.end()) {
                    if (!known->second.empty()) rewrites.emplace(ref, known->second);
                    continue;
                }
                auto local = follow(ref);
                // Must come before the error test: when the size limit is hit, follow() has
                // already added the warning and returns an empty error, which would otherwise be
                // listed too. The rewrites gathered so far are still applied below.
                if (full_) break;
                if (!local) {
                    warnings_.push_back(std::move(local.error()));
                    placed_.emplace(ref, "");
                    continue;
                }
                placed_.emplace(ref, *local);
                rewrites.emplace(ref, std::move(*local));
            }
            // What is left are references that failed, and another pass would find the same ones.
            if (rewrites.empty()) break;
            apply_rewrites(document_, rewrites);
            if (full_) break;
            if (pass == kMaxBundlePasses) {
                warnings_.push_back(
                    fmt::format("stopped resolving $refs after {} rounds — the document may have a "
                                "reference cycle",
                                kMaxBundlePasses));
            }
        }
        return std::move(warnings_);
    }

  private:
    // The new local reference of the part the reference names, or the warning.
    [[nodiscard]] std::expected<std::string, std::string> follow(const std::string& ref) {
        // The location is the cache key and the base for the part's own references, while the
        // fragment selects the part inside that document.
        const std::string location(location_of(ref));
        auto document = document_at(ref, location);
        if (!document) return std::unexpected(std::move(document.error()));
        const std::optional<std::string_view> fragment = fragment_of(ref);
        // Without a fragment the whole document is the part. The pointer leads into the cached
        // document, and that address is what identifies the part in placed_parts_.
        const Json* part = fragment ? pointer_lookup(**document, *fragment, members_) : *document;
        if (!part)
            return std::unexpected(fmt::format(
                "$ref '{}': '#{}' not found in the referenced document", ref, *fragment));
        // References spelled differently (`#/x`, `#//x`, `#/x/`) that lead to
        // one part of one document share the part placed for the first.
        if (auto same = placed_parts_.find(part); same != placed_parts_.end()) return same->second;
        // The first test keeps the subtraction in the second from wrapping below zero. With a
        // limit of 100 and 75 in use, a part of 30 is refused because 75 > 70. Parts already
        // placed returned earlier, so sharing them uses up no size.
        const std::size_t part_size = text_size(*part);
        if (part_size > kMaxBundledBytes || size_ > kMaxBundledBytes - part_size) {
            full_ = true;
            warnings_.push_back(
                fmt::format("stopped bundling at $ref '{}': placing it would make the description "
                            "larger than {} MiB, the most a fetched document may hold; it and the "
                            "references not yet followed stay external",
                            ref, kMaxBundledBytes >> 20));
            // The empty text is never shown: run() looks at full_ before it looks at the error.
            return std::unexpected(std::string());
        }
        // The copy is changed, not the cached document, whose other parts may still be looked up
        // and whose addresses serve as keys.
        Json copy = *part;
        // A "#/..." reference inside the part means the document it came from. Moved unchanged
        // into the root, it would point at the root's own content, so local references are
        // included here, unlike in run().
        absolutize_refs_with(copy, location, true);
        // Comes after the references are made absolute, so that the locations noted are spelled as
        // load_text() will later be asked for them.
        if (is_url(location)) note_files_named_by_url_documents(copy);
        auto local = placer_.place(ref, std::move(copy));
        if (!local)
            return std::unexpected(
                fmt::format("$ref '{}': cannot place it: {}", ref, local.error()));
        size_ += part_size;
        placed_parts_.emplace(part, *local);
        return local;
    }

    // A reference that a fetched document makes to something other than a
    // URL (a file: scheme, say) must never be read from the local disk.
    void note_files_named_by_url_documents(const Json& part) {
        // The set only grows: once noted, a location is refused by load_text() whichever document
        // names it next.
        for_each_ref(part, [this](const std::string& ref) {
            if (!ref.starts_with('#') && !is_url(location_of(ref)))
                url_named_files_.emplace(location_of(ref));
        });
    }

    [[nodiscard]] std::expected<const Json*, std::string> document_at(const std::string& ref,
                                                                      const std::string& location) {
        // The pointers handed out stay valid while more documents are loaded, since a std::map
        // does not move its nodes. A container that relocates its elements would break follow()
        // and placed_parts_.
        if (auto cached = cache_.find(location); cached != cache_.end()) return &cached->second;
        if (cache_.size() >= kMaxReferencedDocuments)
            return std::unexpected(
                fmt::format("$ref '{}': refused to load more than {} referenced documents", ref,
                            kMaxReferencedDocuments));
        // A document enters the cache only after it was both read and parsed; a failure becomes a
        // warning that names the reference.
        auto text = load_text(location);
        if (!text)
            return std::unexpected(fmt::format("$ref '{}': {}", ref, text.error().display()));
        auto parsed = parse_document_text(*text);
        if (!parsed)
            return std::unexpected(fmt::format(
                "$ref '{}': referenced document is not valid JSON/YAML: {}", ref, parsed.error()));
        return &cache_.emplace(location, std::move(*parsed)).first->second;
    }

    // The order of the tests matters: URLs go to the client, then files named by fetched
    // descriptions are refused, then files outside the root, and only what passes all of these is
    // read from disk.
    [[nodiscard]] std::expected<std::string, EngineError> load_text(const std::string& location) {
        if (is_url(location)) return fetch_text(sources_.client, location);
        if (from_url_ || url_named_files_.contains(location))
            return std::unexpected(EngineError::spec_resolution(
                fmt::format("refusing {}: a description fetched from a URL may reference only "
                            "http(s) documents",
                            location)));
        if (auto refusal = outside_files_root(location))
            return std::unexpected(std::move(*refusal));
        return read_text(location);
    }

    // None means the file may be read, which is also the answer when no root is set. If either
    // path cannot be resolved, the file is refused.
    std::optional<EngineError> outside_files_root(const std::string& location) const {
        if (!sources_.files_root) return std::nullopt;
        std::error_code error;
        const auto root = std::filesystem::weakly_canonical(*sources_.files_root, error);
        if (error)
            return EngineError::spec_resolution(
                fmt::format("reading {}: {}", location, error.message()));
        // Resolving both paths removes ".." and follows symbolic links in the part that exists, so
        // the comparison is between real places and not spellings.
        const auto file = std::filesystem::weakly_canonical(location, error);
        if (error)
            return EngineError::spec_resolution(
                fmt::format("reading {}: {}", location, error.message()));
        auto [root_end, file_at] =
            std::mismatch(root.begin(), root.end(), file.begin(), file.end());
        if (root_end == root.end()) return std::nullopt;
        return EngineError::spec_resolution(
            fmt::format("refusing {}: it lies outside the workspace folder", location));
    }

    Json& document_;
    const BundleSources& sources_;
    Placer placer_;
    // Whether the root description itself came from a URL; if so, no local file is read during the
    // whole run.
    const bool from_url_;
    std::map<std::string, Json> cache_;
    // From the absolute reference to its new local one, or to an empty text when following it
    // failed.
    std::map<std::string, std::string> placed_;
    // The local reference of each part placed, by where it lies in its
    // cached document (which the cache keeps in place until the call ends).
    std::unordered_map<const Json*, std::string> placed_parts_;
    // The members of the cached documents' large objects, which fragments
    // name one after another.
    MemberIndex<const Json*> members_;
    std::size_t size_ = 0;  // the bundled document's size so far (text_size)
    bool full_ = false;     // a part did not fit: bundling has stopped
    // Locations that are not URLs but were named by parts of fetched documents. They matter when
    // the root is a local file, where from_url_ alone would let them be read.
    std::set<std::string, std::less<>> url_named_files_;
    std::vector<std::string> warnings_;
};

}  // namespace

void absolutize_refs_with(Json& value, std::string_view base, bool include_local) {
    // A reference for which absolutize_ref gives nothing keeps its text.
    for_each_ref(value, [&](std::string& ref) {
        if (auto absolute = absolutize_ref(base, ref, include_local)) ref = std::move(*absolute);
    });
}

// The set holds copies, so the document may be rewritten while the caller goes through it. Its
// order is that of the texts, not of the document, which fixes the order in which parts are placed
// and numbered. An empty reference counts as external.
std::set<std::string> collect_external_refs(const Json& value) {
    std::set<std::string> out;
    for_each_ref(value, [&out](const std::string& ref) {
        if (!ref.starts_with('#')) out.insert(ref);
    });
    return out;
}

bool has_external_refs(const text::JsonTree& tree) {
    bool found = false;
    // Each visit overwrites `found`, so the walk has to stop at the first match; going on would
    // let a later value reset it.
    tree.root().for_each_in_order([&found](const text::JsonTree::Value& at) {
        found = at.is_string() && at.key() == "$ref" && !at.string().starts_with('#');
        return !found;
    });
    return found;
}

// Looks for an external reference in the raw text, without parsing it. In {"$ref" : "pets.yaml"}
// the key is found at 2, the colon at 8 and the value's quote at 10, and the "p" after it gives
// true.
bool text_shows_external_ref(std::string_view text) {
    // The opening quote is left out because the character before it has to be checked as well; the
    // closing quote keeps "$refs" from matching.
    constexpr std::string_view kKey = "$ref\"";
    const auto skip_space = [text](std::size_t at) {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
        return at;
    };
    for (std::size_t at = text.find(kKey); at != std::string_view::npos;
         at = text.find(kKey, at + 1)) {
        // An opening quote: one a backslash precedes may sit inside a string.
        if (at < 1 || text[at - 1] != '"' || (at >= 2 && text[at - 2] == '\\')) continue;
        std::size_t next = skip_space(at + kKey.size());
        if (next >= text.size() || text[next] != ':') continue;
        next = skip_space(next + 1);
        if (next + 1 >= text.size() || text[next] != '"') continue;
        // "#" starts a local reference. A backslash starts an escape, which could stand for "#"
        // and is not decoded here, so it does not count and the search goes on.
        if (text[next + 1] != '#' && text[next + 1] != '\\') return true;
    }
    return false;
}

void apply_rewrites(Json& value, const std::map<std::string, std::string>& rewrites) {
    // Each reference is looked up once by its exact text, and the replacement is not looked up
    // again, so rewrites do not chain.
    for_each_ref(value, [&rewrites](std::string& ref) {
        if (auto found = rewrites.find(ref); found != rewrites.end()) ref = found->second;
    });
}

// Changes the document in place and returns the warnings; references that could not be followed
// stay in it as external ones. The cache and all records last for this one call.
std::vector<std::string> bundle(Json& document, std::string_view base,
                                const BundleSources& sources) {
    return Bundler(document, base, sources).run(base);
}

}  // namespace quorvel::engine::spec
