#pragma once
// The two ways a text becomes a YamlDocument. parse_document tries the
// simple reader first and hands the text to libyaml when it declines; both
// are exposed so tests can hold one against the other.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/yaml/yaml_events.hpp"

namespace quorvel::schema::detail {

// The full reader: every construct, every error text and position.
YamlDocument read_with_libyaml(std::string_view text);

// A reader for the subset workspace files are written in (block and flow
// collections, one-line plain and quoted scalars, comments, a leading
// "---"). It gives exactly the document libyaml would, or nothing at all the
// moment the text holds anything else, errors included.
std::optional<YamlDocument> read_simple_yaml(std::string_view text,
                                             TextLifetime lifetime = TextLifetime::copied);

// Appends `e` to a list first sized for one event per eight bytes of text.
// A denser text (flow style has about one per five) outgrows that; the list
// is then sized again from the density of the `read` bytes of `total` read
// so far, instead of doubling: doubling left up to half the list unused, and
// trimming it afterwards held both copies at once, the largest moment of a
// large file's loading.
void reserve_events_by_density(std::vector<YamlEvent>& events, std::size_t read, std::size_t total);

// Maps in, in one call, the pages that will hold events [from, to) of the
// list's room: a page faulted in on its first write costs several times
// more, most of all on a virtual machine. A span under 16 pages is left to
// fault in as it is written.
void prefault_events(std::vector<YamlEvent>& events, std::size_t from, std::size_t to);
// The list is mapped in this many events ahead of its end (256 KiB), so a
// room sized too large for a sparse text costs no more than that.
inline constexpr std::size_t kPrefaultStep = 8192;

inline void push_event(std::vector<YamlEvent>& events, const YamlEvent& e, std::size_t read,
                       std::size_t total) {
    if (events.size() == events.capacity()) [[unlikely]] {
        reserve_events_by_density(events, read, total);
    }
    if (events.size() % kPrefaultStep == 0) [[unlikely]] {
        prefault_events(events, events.size(), events.size() + kPrefaultStep);
    }
    events.push_back(e);
}

// Empty when the two documents agree event for event and field for field,
// else a description of the first difference. For the tests and the fuzzer
// that hold the readers against each other.
std::string first_difference(const YamlDocument& want, const YamlDocument& got);

}  // namespace quorvel::schema::detail
