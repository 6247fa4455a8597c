/*
 * Resolves "#/a/b" references within one JSON tree, caching answers by reference text; the tree
 * must stay unchanged, since the caches hold pointers into it.
 */
#include "json_access.hpp"
#include "quorvel/engine/spec/spec_resolution.hpp"

namespace quorvel::engine::spec {

LocalRefs::LocalRefs(const Json& root)
    : root_(root), members_(std::make_unique<MemberIndex<const Json*>>()) {}

LocalRefs::~LocalRefs() = default;

const Json* LocalRefs::find(std::string_view ref) const {
    if (auto known = found_.find(ref); known != found_.end()) return known->second;
    const Json* at = follow_local_ref(&root_, ref, [this](const Json& value, std::string_view key) {
        return member(value, key, *members_);
    });
    // A failed lookup is stored as null too, so repeating it skips the walk.
    found_.emplace(std::string(ref), at);
    return at;
}

}  // namespace quorvel::engine::spec
