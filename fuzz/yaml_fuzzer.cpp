// Feeds arbitrary bytes through every YAML reading road: the event list,
// the value tree, and the text readers. Any crash, sanitizer report or
// runaway allocation is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorvel/schema/yaml_events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    quorvel::schema::YamlDocument doc = quorvel::schema::parse_document(text);
    if (doc.pending_error) (void)doc.pending_error->display();
    return 0;
}
