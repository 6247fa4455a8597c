/*
 * Compares two parsed documents and names the first mismatch. An empty result means that no
 * difference was found. The flags come first, then the events in pairs and the counts last, so
 * lists of 5 and 7 events give "event count 5 vs 7" only if the first five match.
 */
#include <algorithm>
#include <string>

#include "yaml/yaml_readers.hpp"

namespace quorvel::schema::detail {
namespace {

std::string describe(const TextMark& m) {
    return std::to_string(m.line) + ":" + std::to_string(m.column) + "@" + std::to_string(m.index);
}

}  // namespace

std::string first_difference(const YamlDocument& want, const YamlDocument& got) {
    // Only the presence of an error is compared, not its text or position.
    if (want.pending_error.has_value() != got.pending_error.has_value()) return "pending error";
    if (want.has_second_document != got.has_second_document) return "second document";
    const std::size_t n = std::min(want.events.size(), got.events.size());
    for (std::size_t i = 0; i < n; ++i) {
        const YamlEvent& a = want.events[i];
        const YamlEvent& b = got.events[i];
        const std::string at = "event " + std::to_string(i) + ": ";
        if (a.type != b.type) return at + "type";
        if (a.style != b.style) return at + "style";
        // An absent tag and an empty one can both give an empty view, so the flag is compared too.
        if (a.has_tag != b.has_tag || a.tag() != b.tag()) return at + "tag";
        if (a.mark != b.mark) return at + "mark " + describe(a.mark) + " vs " + describe(b.mark);
        if (a.text() != b.text()) {
            return at + "text '" + std::string(a.text()) + "' vs '" + std::string(b.text()) + "'";
        }
        if (a.target() != b.target()) return at + "target";
    }
    if (want.events.size() != got.events.size()) {
        return "event count " + std::to_string(want.events.size()) + " vs " +
               std::to_string(got.events.size());
    }
    return {};
}

}  // namespace quorvel::schema::detail
