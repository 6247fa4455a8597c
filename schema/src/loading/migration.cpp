// Migrations of older files, on the value tree only. Only the overlay file
// changes shape between versions; the other kinds rewrite just the version.
#include <fmt/format.h>

#include "quorvel/schema/loading/loading.hpp"

namespace quorvel::schema {
namespace {

// Gives `formatVersion` the current version: an existing entry keeps its
// place, a missing one is appended. A top level that is not a plain mapping
// is left alone; the record read that follows reports it.
void set_version(YamlValue& tree, std::uint32_t current) {
    if (!tree.is(YamlValue::Kind::mapping)) return;
    for (YamlEntry& e : tree.entries()) {
        const YamlValue& k = e.key.untagged();
        if (k.is(YamlValue::Kind::text) && k.str() == "formatVersion") {
            // The new number takes over the old value's mark, so an error on it still points at
            // the place in the file. The whole value node is replaced, including any tag on it.
            e.value = YamlValue::unsigned_integer(current, e.value.mark());
            return;
        }
    }
    tree.entries().push_back(
        {YamlValue::text("formatVersion"), YamlValue::unsigned_integer(current)});
}

// What differs between the kinds that only change their version number. `down` is a format string
// with one placeholder for the declared version; `no_path` is shown exactly as written.
struct Texts {
    std::uint32_t current;
    const char* down;  // {from}
    const char* no_path;
};

// Versions 1 up to the current one succeed, and one equal to the current is simply written again.
// Both refusals come before the tree is touched, so a failed call leaves it unchanged.
MigrationResult migrate_version_only(YamlValue& tree, std::uint32_t from, const Texts& t) {
    if (from > t.current)
        return std::unexpected(YamlError::message(fmt::format(fmt::runtime(t.down), from)));
    if (from == 0) return std::unexpected(YamlError::message(t.no_path));
    set_version(tree, t.current);
    return {};
}

}  // namespace

MigrationResult migrate_chain(YamlValue& tree, std::uint32_t from) {
    return migrate_version_only(
        tree, from,
        {3, "cannot migrate a chain *down* from formatVersion {} to 3",
         "no migration path from chain formatVersion 0 (this build understands 3)"});
}

MigrationResult migrate_collection(YamlValue& tree, std::uint32_t from) {
    return migrate_version_only(
        tree, from,
        {2, "cannot migrate a collection *down* from formatVersion {} to 2",
         "no migration path from collection formatVersion 0 (this build understands 2); the file "
         "may predate the released format"});
}

// The loader assumes version 1 when a file has no readable `formatVersion`, so such a file arrives
// here with `from` 1 and gains the key if it lacked one.
MigrationResult migrate_api_provider(YamlValue& tree, std::uint32_t from) {
    return migrate_version_only(
        tree, from,
        {2, "cannot migrate an API provider *down* from formatVersion {} to 2",
         "no migration path from API-provider formatVersion 0 (this build understands 2)"});
}

MigrationResult migrate_overlays(YamlValue& tree, std::uint32_t from) {
    if (from > 2) {
        return std::unexpected(YamlError::message(
            fmt::format("cannot migrate an overlay file *down* from formatVersion {} to 2", from)));
    }
    if (from == 0) {
        return std::unexpected(YamlError::message(
            "no migration path from overlay-file formatVersion 0 (this build understands 2)"));
    }
    // Version 1 has the endpoint ids at the top level, version 2 has them under `overlays`. A file
    // holding just `ep1: {...}` becomes `overlays: {ep1: {...}}` followed by `formatVersion: 2`.
    if (from == 1) {
        if (!tree.is(YamlValue::Kind::mapping)) {
            std::string_view what = tree.is(YamlValue::Kind::null)       ? "an empty document"
                                    : tree.is(YamlValue::Kind::sequence) ? "a list"
                                                                         : "a scalar";
            return std::unexpected(YamlError::message(fmt::format(
                "this overlay file is not a mapping of endpoint ids (found {}); a v1 overlay file "
                "maps each endpoint id to its recorded edit",
                what)));
        }
        // Copied before the tree is moved into its own wrapper, so the new top-level mapping keeps
        // the old one's position.
        TextMark mark = tree.mark();
        std::vector<YamlEntry> wrapped;
        wrapped.push_back({YamlValue::text("overlays"), std::move(tree)});
        tree = YamlValue::mapping(std::move(wrapped), mark);
    }
    // Must follow the wrapping, so that the version lands beside `overlays` and not among the
    // endpoint ids.
    set_version(tree, 2);
    return {};
}

}  // namespace quorvel::schema
