#include "json_access.hpp"
#include "quorvel/engine/spec/spec_resolution.hpp"

namespace quorvel::engine::spec {

const Json* LocalRefs::find(std::string_view ref) const {
    if (auto known = found_.find(ref); known != found_.end()) return known->second;
    const Json* at = nullptr;
    if (ref.starts_with("#/")) {
        at = &root_;
        std::string_view rest = ref.substr(2);
        while (at) {
            const std::size_t slash = rest.find('/');
            at = member(*at, unescape_pointer_segment(rest.substr(0, slash)));
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    found_.emplace(std::string(ref), at);
    return at;
}

}  // namespace quorvel::engine::spec
